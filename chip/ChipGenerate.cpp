/*
 * ChipEmulator sample loop. Per output sample, in this order: at most one noise clock, the
 * envelope level, the drum/SID step of each voice, the mix of the three voices through their
 * tone and noise gates, then the advance of every phase (all mod 2^32). The raw sample is the
 * voice sum - 16384 (range -16384..16382); the block is low-passed afterwards.
 *
 * A drum or SID touches only its own voice's volume register, fixed volume, volume source and
 * gate masks, and the noise gate and envelope level do not depend on any voice. The block is
 * therefore rendered in chunks of up to kChunk samples, one pass at a time: first the noise
 * gate and envelope amplitude of every sample (the only serial recurrence), then each voice's
 * gated amplitude added into a mix buffer (a plain tone voice is a branch-free loop the
 * compiler vectorises; a SID voice likewise; a drum voice runs sample by sample until its
 * sample ends), then the sum is written out. Tone and SID phases advance by len * step per
 * chunk, the same sum mod 2^32. The samples are identical to the sample-by-sample order.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "chip/ChipEmulator.h"
#include "chip/ChipTables.h"

namespace tarnwhistle {

namespace {
constexpr int32_t kGateOpen = 0xFFFF;
constexpr int32_t kOutputOffset = 16384;  // subtracted from the voice sum

// 0xFFFFFFFF while bit 31 of the tone phase is set, else 0 (arithmetic shift of the phase).
inline int32_t squareWave(uint32_t phase) {
    return static_cast<int32_t>(phase) >> 31;
}

// One voice's share of the mix: the amplitude when both gates are open, else 0.
inline int32_t gatedAmplitude(uint32_t phase, int32_t toneOff, int32_t noiseGate,
                              int32_t amplitude) {
    return (squareWave(phase) | toneOff) & noiseGate & amplitude;
}

// The noise clock of one sample: at most one shift-register clock, whole clocks beyond it
// dropped with the integer part of the 16.16 phase. The gate toggles when the feedback is 0.
inline void clockNoiseIfDue(uint32_t& pos, uint32_t& lfsr, int32_t& gate) {
    if (pos >= 0x10000) {
        gate ^= static_cast<int32_t>((shiftNoise(lfsr) - 1) & 0xFFFF);
        pos &= 0xFFFF;
    }
}

// Phase after `samples` further steps (wraps mod 2^32).
inline uint32_t advanced(uint32_t phase, uint32_t step, int32_t samples) {
    return phase + step * static_cast<uint32_t>(samples);
}

// Samples a forward-moving drum still plays from `pos`: the first sample after which the
// position reaches size * 32768 or wraps past 2^32 is its last (ceil((limit - pos) / step)).
inline uint32_t drumSamplesLeft(uint32_t pos, uint32_t step, uint32_t size) {
    const uint64_t limit = std::min<uint64_t>(uint64_t{size} << 15, uint64_t{1} << 32);
    return static_cast<uint32_t>((limit - pos + step - 1) / step);
}
}  // namespace

uint32_t ChipEmulator::clockNoise() {
    return shiftNoise(noiseLfsr) ? 0u : static_cast<uint32_t>(kGateOpen);
}

void ChipEmulator::stepSpecialVoice(int voice, int32_t& cell) {
    SpecialVoice& v = voices[voice];
    if (v.sidActive) {
        // A volume-register write of sidVolume or 0 (bit 4 clear: fixed volume); a drum on
        // this voice stands still meanwhile.
        const int32_t volume = v.sidPos < 0 ? v.sidVolume : 0;
        regs[8 + voice] = volume;
        fixedVolume[voice] = volumeTable[volume];
        volumeSource[voice] = VolumeSource::kFixedVolume;
        return;
    }
    if (!v.drumActive) return;
    cell = drumLevel(v.drumData[v.drumPos >> 15]);
    volumeSource[voice] = VolumeSource::kFixedVolume;
    toneOff[voice] = kGateOpen;
    noiseOff[voice] = kGateOpen;
    const uint32_t previous = v.drumPos;
    v.drumPos += static_cast<uint32_t>(v.drumStep);  // wraps mod 2^32
    // Past the end, or a position that wrapped (a drum of 131072 bytes or more, or a negative
    // step): the drum ends instead of replaying its start.
    const bool wrapped = v.drumStep >= 0 ? v.drumPos < previous : v.drumPos > previous;
    if ((v.drumPos >> 15) >= v.drumSize || wrapped) v.drumActive = 0;
}

void ChipEmulator::renderNoiseAndEnvelope(int32_t* noiseGate, int32_t* envAmplitude, int32_t len) {
    uint32_t nPos = noisePos, lfsr = noiseLfsr;
    int32_t gate = noiseOut;
    const uint32_t nStep = noiseStep;
    uint32_t ePos = envPos;
    const uint32_t eStep = envStep;
    // Columns 0..31 of the shape's row in the first pass, 32..63 once envPos has wrapped.
    const uint16_t* repeatPass = envAmplitudes[envShape] + 32;
    const uint16_t* pass = envFirstPassDone ? repeatPass : envAmplitudes[envShape];
    for (int32_t n = 0; n < len; ++n) {
        clockNoiseIfDue(nPos, lfsr, gate);
        noiseGate[n] = gate;
        envAmplitude[n] = pass[ePos >> 27];
        nPos += nStep;                        // wraps mod 2^32
        ePos += eStep;                        // wraps mod 2^32
        if (ePos < eStep) pass = repeatPass;  // the addition carried past 2^32
    }
    noisePos = nPos;
    noiseLfsr = lfsr;
    noiseOut = gate;
    envPos = ePos;
    envFirstPassDone = pass == repeatPass ? 1 : 0;
    envelopeVolume = envAmplitude[len - 1];
}

int32_t ChipEmulator::renderDrum(int voice, int32_t* mix, int32_t len) {
    SpecialVoice& v = voices[voice];
    if (!v.drumActive) return 0;
    int32_t n = 0;
    int32_t level = 0;
    if (v.drumStep > 0) {
        // The end is known in advance: play min(len, samples left) samples without tests.
        const uint8_t* data = v.drumData;
        const uint32_t step = static_cast<uint32_t>(v.drumStep);
        uint32_t pos = v.drumPos;
        const uint32_t left = drumSamplesLeft(pos, step, v.drumSize);
        const int32_t samples =
            left < static_cast<uint32_t>(len) ? static_cast<int32_t>(left) : len;
        for (; n < samples; ++n) {
            // Both gates are open while a drum plays: the level is added as it is.
            level = drumLevel(data[pos >> 15]);
            mix[n] += level;
            pos += step;  // stays below 2^32 (no wrap) within the samples left
        }
        v.drumPos = pos;
        if (static_cast<uint32_t>(samples) == left) v.drumActive = 0;
        fixedVolume[voice] = level;
        volumeSource[voice] = VolumeSource::kFixedVolume;
        toneOff[voice] = kGateOpen;
        noiseOff[voice] = kGateOpen;
    } else {
        // A standing or backward drum: the general step, sample by sample.
        while (n < len && v.drumActive) {
            stepSpecialVoice(voice, fixedVolume[voice]);
            mix[n++] += fixedVolume[voice];
        }
    }
    return n;
}

void ChipEmulator::renderSid(int voice, const int32_t* noiseGate, int32_t* mix, int32_t len) {
    const SpecialVoice& v = voices[voice];
    const int32_t on = volumeTable[v.sidVolume];
    const int32_t off = volumeTable[0];
    const uint32_t sidStep = static_cast<uint32_t>(v.sidStep);
    uint32_t sid = static_cast<uint32_t>(v.sidPos);
    const uint32_t step = toneStep[voice];
    uint32_t pos = tonePos[voice];
    const int32_t toneGate = toneOff[voice], noiseMask = noiseOff[voice];
    for (int32_t n = 0; n < len; ++n) {
        const int32_t amplitude = static_cast<int32_t>(sid) < 0 ? on : off;
        mix[n] += gatedAmplitude(pos, toneGate, noiseMask | noiseGate[n], amplitude);
        pos += step;     // wraps mod 2^32
        sid += sidStep;  // wraps mod 2^32
    }
    // What the last sample's volume-register write left behind.
    const bool lastOn =
        static_cast<int32_t>(advanced(static_cast<uint32_t>(v.sidPos), sidStep, len - 1)) < 0;
    regs[8 + voice] = lastOn ? v.sidVolume : 0;
    fixedVolume[voice] = lastOn ? on : off;
    volumeSource[voice] = VolumeSource::kFixedVolume;
}

void ChipEmulator::renderTone(int voice, const int32_t* noiseGate, const int32_t* envAmplitude,
                              int32_t* mix, int32_t from, int32_t len) {
    const uint32_t step = toneStep[voice];
    uint32_t pos = advanced(tonePos[voice], step, from);
    const int32_t toneGate = toneOff[voice], noiseMask = noiseOff[voice];
    if (volumeSource[voice] == VolumeSource::kEnvelopeVolume) {
        for (int32_t n = from; n < len; ++n) {
            mix[n] += gatedAmplitude(pos, toneGate, noiseMask | noiseGate[n], envAmplitude[n]);
            pos += step;  // wraps mod 2^32
        }
    } else {
        const int32_t amplitude = fixedVolume[voice];
        for (int32_t n = from; n < len; ++n) {
            mix[n] += gatedAmplitude(pos, toneGate, noiseMask | noiseGate[n], amplitude);
            pos += step;  // wraps mod 2^32
        }
    }
}

void ChipEmulator::renderVoice(int voice, const int32_t* noiseGate, const int32_t* envAmplitude,
                               int32_t* mix, int32_t len) {
    if (voices[voice].sidActive) {
        renderSid(voice, noiseGate, mix, len);  // a drum on the voice waits
        return;
    }
    const int32_t drumSamples = renderDrum(voice, mix, len);
    if (drumSamples < len) renderTone(voice, noiseGate, envAmplitude, mix, drumSamples, len);
}

// One chunk of one voice added into mix, and the voice's phases moved past the chunk.
void ChipEmulator::renderChunkVoice(int voice, const int32_t* noiseGate,
                                    const int32_t* envAmplitude, int32_t* mix, int32_t len) {
    if ((mutedVoices >> voice & 1) != 0) {
        // Left out of the mix: the voice runs on (drum and SID included) into a scratch mix.
        int32_t unheard[kChunk];
        std::fill(unheard, unheard + len, 0);
        renderVoice(voice, noiseGate, envAmplitude, unheard, len);
    } else {
        renderVoice(voice, noiseGate, envAmplitude, mix, len);
    }
    tonePos[voice] = advanced(tonePos[voice], toneStep[voice], len);
    SpecialVoice& v = voices[voice];
    v.sidPos = static_cast<int32_t>(
        advanced(static_cast<uint32_t>(v.sidPos), static_cast<uint32_t>(v.sidStep), len));
}

void ChipEmulator::generate(int16_t* out, int32_t count) {
    if (count <= 0) return;
    int32_t noiseGate[kChunk];
    int32_t envAmplitude[kChunk];
    int32_t mix[kChunk];
    for (int32_t done = 0; done < count;) {
        const int32_t len = std::min(kChunk, count - done);
        renderNoiseAndEnvelope(noiseGate, envAmplitude, len);
        std::fill(mix, mix + len, -kOutputOffset);
        for (int voice = 0; voice < kVoiceCount; ++voice) {
            renderChunkVoice(voice, noiseGate, envAmplitude, mix, len);
        }
        for (int32_t n = 0; n < len; ++n) out[done + n] = static_cast<int16_t>(mix[n]);
        done += len;
    }
    chipLowPass(out, count, 0);
}

void ChipEmulator::generateStereo(int16_t* left, int16_t* right, int32_t count,
                                  const int32_t weights[2][kVoiceCount]) {
    if (count <= 0) return;
    int32_t noiseGate[kChunk];
    int32_t envAmplitude[kChunk];
    int32_t voiceMix[kVoiceCount][kChunk];
    for (int32_t done = 0; done < count;) {
        const int32_t len = std::min(kChunk, count - done);
        renderNoiseAndEnvelope(noiseGate, envAmplitude, len);
        for (int voice = 0; voice < kVoiceCount; ++voice) {
            std::fill(voiceMix[voice], voiceMix[voice] + len, 0);
            renderChunkVoice(voice, noiseGate, envAmplitude, voiceMix[voice], len);
        }
        int16_t* channels[2] = {left + done, right + done};
        for (int c = 0; c < 2; ++c) {
            const int32_t wa = weights[c][0], wb = weights[c][1], wc = weights[c][2];
            int16_t* o = channels[c];
            // Amplitudes are 0..10922 and weights 0..200: the weighted sum stays below 2^23,
            // and a sum of weights of at most 300 keeps the result within -16384..16382.
            for (int32_t n = 0; n < len; ++n) {
                const int32_t sum =
                    wa * voiceMix[0][n] + wb * voiceMix[1][n] + wc * voiceMix[2][n];
                o[n] = static_cast<int16_t>(sum / 100 - kOutputOffset);
            }
        }
        done += len;
    }
    chipLowPass(left, count, 0);
    chipLowPass(right, count, 1);
}

// The noise generator after `n` samples of the sample loop (at most one shift-register clock
// per sample, checked before the phase moves on). After the first sample the 16.16 phase is
// below 0x10000 + noiseStep. A step below 0x10000 then makes the phase a plain accumulator:
// every carry past 0x10000 is one clock, so the clocks are floor((pos + (n-1) step) / 0x10000).
// A step of 0x10000 or more clocks at every sample. Either way the phase keeps the low 16 bits
// of pos + (n-1) step plus one step. The sums stay below 2^63 (n < 2^31, step < 2^32). Only a
// step so large that the phase would wrap past 2^32 is walked sample by sample.
void ChipEmulator::advanceNoise(uint32_t n) {
    if (n == 0) return;
    clockNoiseIfDue(noisePos, noiseLfsr, noiseOut);
    noisePos += noiseStep;  // wraps mod 2^32
    if (--n == 0) return;
    const uint64_t step = noiseStep;
    if (step + 0xFFFF >= (uint64_t{1} << 32)) {
        for (uint32_t k = 0; k < n; ++k) {
            clockNoiseIfDue(noisePos, noiseLfsr, noiseOut);
            noisePos += noiseStep;  // wraps mod 2^32
        }
        return;
    }
    const uint64_t reach = uint64_t{noisePos} + (n - 1) * step;
    const uint64_t clocks = step < 0x10000 ? reach >> 16 : n;
    if (jumpNoise(noiseLfsr, clocks) != 0) noiseOut ^= kGateOpen;
    noisePos = static_cast<uint32_t>((reach & 0xFFFF) + step);
}

// The state generate(count) leaves, computed without the samples: tone and SID phases and
// the envelope position move in one step each (sums mod 2^32), the noise register jumps by
// its clock count (advanceNoise), drums jump to their last position.
void ChipEmulator::advance(int32_t count) {
    if (count <= 0) return;
    const uint32_t n = static_cast<uint32_t>(count);

    advanceNoise(n);

    // Envelope: the pass switches to the repeating one once the position carries past 2^32;
    // the amplitude left behind is that of the last sample.
    {
        const uint64_t lastSum = uint64_t{envPos} + uint64_t{envStep} * (n - 1);
        const uint64_t endSum = lastSum + envStep;
        const int32_t lastInRepeat = envFirstPassDone || lastSum >= (uint64_t{1} << 32) ? 1 : 0;
        const uint16_t* pass = envAmplitudes[envShape] + (lastInRepeat ? 32 : 0);
        envelopeVolume = pass[static_cast<uint32_t>(lastSum) >> 27];
        if (endSum >= (uint64_t{1} << 32)) envFirstPassDone = 1;
        envPos = static_cast<uint32_t>(endSum);
    }

    for (int voice = 0; voice < kVoiceCount; ++voice) {
        SpecialVoice& v = voices[voice];
        if (v.sidActive) {
            // What the last sample's volume-register write left behind.
            const bool lastOn =
                static_cast<int32_t>(advanced(static_cast<uint32_t>(v.sidPos),
                                              static_cast<uint32_t>(v.sidStep), count - 1)) < 0;
            regs[8 + voice] = lastOn ? v.sidVolume : 0;
            fixedVolume[voice] = volumeTable[lastOn ? v.sidVolume : 0];
            volumeSource[voice] = VolumeSource::kFixedVolume;
        } else if (v.drumActive) {
            if (v.drumStep > 0) {
                const uint32_t step = static_cast<uint32_t>(v.drumStep);
                const uint32_t left = drumSamplesLeft(v.drumPos, step, v.drumSize);
                const uint32_t samples = std::min(left, n);
                if (samples > 0) {
                    const uint32_t last = v.drumPos + step * (samples - 1);  // below 2^32
                    fixedVolume[voice] = drumLevel(v.drumData[last >> 15]);
                    v.drumPos = last + step;
                } else {
                    fixedVolume[voice] = 0;  // nothing left to play: the level renderDrum leaves
                }
                if (samples == left) v.drumActive = 0;
                volumeSource[voice] = VolumeSource::kFixedVolume;
                toneOff[voice] = kGateOpen;
                noiseOff[voice] = kGateOpen;
            } else {
                for (uint32_t k = 0; k < n && v.drumActive; ++k) {
                    stepSpecialVoice(voice, fixedVolume[voice]);
                }
            }
        }
        tonePos[voice] = advanced(tonePos[voice], toneStep[voice], count);
        v.sidPos = static_cast<int32_t>(
            advanced(static_cast<uint32_t>(v.sidPos), static_cast<uint32_t>(v.sidStep), count));
    }
}

}  // namespace tarnwhistle
