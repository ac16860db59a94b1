/*
 * HifiChip rendering. A block is rendered in chunks of up to kChunk samples:
 *  1. any level change left by register writes or effect starts is stepped in at time 0;
 *  2. the event loop takes, in time order, the ticks of every generator that can change a
 *     voice's amplitude in this chunk (a tone whose mixer gate is in use, the noise when a
 *     voice listens to it, the envelope when a voice follows it and its level still moves,
 *     running drums and SIDs), applies each tick and steps in the changed voice levels at the
 *     tick's time;
 *  3. every other generator is moved past the chunk in one go (tone parity, envelope column,
 *     noise-register clocks, drum byte, SID switch parity);
 *  4. the step additions are summed into the output and every time is moved back by the
 *     chunk length.
 * skip() moves every generator in one go to kSkipTail samples before the end, settles the
 * running sum on the levels found there and renders the last kSkipTail samples: every step
 * before that point has been fully summed by the end, so the result is the same as
 * rendering everything. advance() moves the generators alone (no output); settle()
 * then puts the running sum on the levels of the moment, after which every sample from
 * kSettleSamples on equals an uninterrupted render.
 */
#include <algorithm>
#include <cstring>

#include "chip/ChipTables.h"
#include "chip/HifiChip.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace tarnwhistle {

namespace {

// Adds a step of `delta` output LSBs at `time` (32.32 samples, >= 0) to the pending cells:
// the row of the time's phase plus its slope times the next 8 bits of the fraction. The
// additions sum to exactly delta * 2^16 (mod 2^32), whatever the rounding of `nudge`.
inline void addStep(uint32_t* cells, const StepTable& table, int64_t time, int32_t delta) {
    const uint64_t t = static_cast<uint64_t>(time);
    const uint32_t fraction = static_cast<uint32_t>(t);
    const StepRow& row = table.rows[fraction >> (32 - kStepPhaseBits)];
    const int32_t between = static_cast<int32_t>((fraction >> (32 - 2 * kStepPhaseBits)) & 0xFF);
    const uint32_t d = static_cast<uint32_t>(delta);
    const uint32_t nudge = static_cast<uint32_t>((delta * between) >> 8);  // floor division
    uint32_t* c = cells + (t >> 32) + 1;
    for (int j = 0; j < kStepTaps; ++j) {
        // Wraps mod 2^32 on purpose: only the final sums matter, and they fit.
        c[j] +=
            d * static_cast<uint32_t>(row.base[j]) + nudge * static_cast<uint32_t>(row.slope[j]);
    }
}

#if defined(__wasm_simd128__)
// addStep with the packed table: four taps a pass in one 16-bit pair multiply-add each,
// then d * 2^16 at the one or two taps whose base did not fit 16 bits. The same sums mod
// 2^32 as addStep. `delta` must lie within -32768 .. 32767 (then so does the nudge).
inline void addStepPacked(uint32_t* cells, const PackedStepTable& table, int64_t time,
                          int32_t delta) {
    const uint64_t t = static_cast<uint64_t>(time);
    const uint32_t fraction = static_cast<uint32_t>(t);
    const PackedStepRow& row = table.rows[fraction >> (32 - kStepPhaseBits)];
    const int32_t between = static_cast<int32_t>((fraction >> (32 - 2 * kStepPhaseBits)) & 0xFF);
    const int32_t nudge = (delta * between) >> 8;  // floor division
    // Lanes of 16-bit pairs (delta, nudge), low half first.
    const v128_t factors = wasm_i32x4_splat(static_cast<int32_t>(
        (static_cast<uint32_t>(delta) & 0xFFFFu) | (static_cast<uint32_t>(nudge) << 16)));
    uint32_t* c = cells + (t >> 32) + 1;
    for (int j = 0; j < kStepTaps; j += 4) {
        const v128_t add = wasm_i32x4_dot_i16x8(wasm_v128_load(row.pairs + 2 * j), factors);
        wasm_v128_store(c + j, wasm_i32x4_add(wasm_v128_load(c + j), add));  // wraps
    }
    const uint32_t high = static_cast<uint32_t>(delta) << 16;  // d * 2^16, mod 2^32
    for (uint32_t wrapped = row.wrapped; wrapped != 0; wrapped &= wrapped - 1) {
        c[__builtin_ctz(wrapped)] += high;
    }
}
#endif

}  // namespace

int32_t HifiChip::amplitude(int voice) const {
    const bool toneGate = toneOff[voice] || toneHigh[voice];
    const bool noiseGate = noiseOff[voice] || noiseOpen;
    if (!(toneGate && noiseGate)) return 0;
    return envMode[voice] ? envelopeLevel() : fixedLevel[voice];
}

int32_t HifiChip::channelLevel(int channel, int voice, int32_t amp) const {
    return (weights[channel][voice] * amp + 50) / 100;  // nearest; exact for weight 100
}

void HifiChip::applyEffects() {
    for (int v = 0; v < kVoiceCount; ++v) {
        const Sid& s = sids[v];
        const Drum& d = drums[v];
        if (s.active) {
            // The SID writes the volume register (fixed volume); a drum here waits.
            const int32_t volume = s.on ? s.volume : 0;
            regs[8 + v] = volume;
            fixedLevel[v] = volumeTable[volume];
            envMode[v] = false;
        } else if (d.active) {
            // A drum holds both gates open and plays through the fixed volume.
            toneOff[v] = true;
            noiseOff[v] = true;
            envMode[v] = false;
            fixedLevel[v] = drumLevel(d.data[d.index]);
        }
    }
}

// The step additions are 32-bit multiply-adds over 32 cells: with AVX2 a few instructions,
// without it an emulation of 32-bit multiplies. Both builds give the same integers; the one
// for the processor at hand is chosen when the program starts.
// (Not under the sanitizers: their runtimes are not ready when the choice is made.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void HifiChip::updateVoice(int voice, int64_t time) {
    const int32_t amp = amplitude(voice);
    if (amp == steppedAmplitude[voice]) return;
    steppedAmplitude[voice] = amp;
    for (int c = 0; c < channelCount; ++c) {
        const int32_t level = channelLevel(c, voice, amp);
        const int32_t delta = level - emitted[c][voice];
        if (delta == 0) continue;
#if defined(__wasm_simd128__)
        if (packed != nullptr && delta >= -32768 && delta <= 32767) {
            addStepPacked(cells[c], *packed, time, delta);
        } else {
            addStep(cells[c], *table, time, delta);
        }
#else
        addStep(cells[c], *table, time, delta);
#endif
        emitted[c][voice] = level;
    }
}

void HifiChip::settleLevels() {
    for (int c = 0; c < channelCount; ++c) {
        uint32_t sum = 0;
        for (int v = 0; v < kVoiceCount; ++v) {
            steppedAmplitude[v] = amplitude(v);
            emitted[c][v] = channelLevel(c, v, steppedAmplitude[v]);
            sum += static_cast<uint32_t>(emitted[c][v]);
        }
        integrator[c] = (sum - kOutputOffset) << kStepScaleBits;  // wraps mod 2^32
        std::fill(cells[c], cells[c] + kChunk + kStepTaps, 0u);
    }
}

void HifiChip::clockNoise() {
    if (shiftNoise(noiseLfsr) == 0) noiseOpen = !noiseOpen;  // toggles on a 0 feedback bit
}

void HifiChip::stepEnvelope(int64_t steps) {
    if (steps <= 0) return;
    const int64_t column = envColumn + steps;
    if (column >= 32) envRepeat = 1;  // the first pass is over
    envColumn = static_cast<int32_t>(column % 32);
}

void HifiChip::runEvents(int64_t limit) {
    uint32_t noiseVoices = 0, envVoices = 0;
    for (int v = 0; v < kVoiceCount; ++v) {
        if (!noiseOff[v]) noiseVoices |= 1u << v;
        if (envMode[v]) envVoices |= 1u << v;
    }
    const bool envMoves = !(envRepeat && envRepeatConstant[envShape]);
    // The generators that can tick in this chunk, in source order (ties go to the lower
    // source, as they must: the order of two steps at one time decides their rounding).
    // Only these are scanned for the next tick; a drum that ends leaves the list.
    struct Pending {
        int64_t time;    // next tick, 32.32 samples from the chunk start
        int32_t source;  // kTone + v, kNoise, kEnvelope, kDrum + v or kSid + v
    };
    Pending pending[kSources];
    int32_t count = 0;
    auto add = [&](int32_t source, bool runs, int64_t time) {
        if (runs) pending[count++] = {time, source};
    };
    for (int v = 0; v < kVoiceCount; ++v)
        add(kTone + v, tone[v].period && !toneOff[v], tone[v].next);
    add(kNoise, noise.period && noiseVoices, noise.next);
    add(kEnvelope, envelope.period && envVoices && envMoves, envelope.next);
    for (int v = 0; v < kVoiceCount; ++v) {
        add(kDrum + v, drums[v].active && !sids[v].active && drums[v].timer.period,
            drums[v].timer.next);
    }
    for (int v = 0; v < kVoiceCount; ++v) {
        add(kSid + v, sids[v].active && sids[v].timer.period, sids[v].timer.next);
    }

    while (count > 0) {
        int32_t first = 0;
        int64_t time = pending[0].time;
        for (int32_t i = 1; i < count; ++i) {
            if (pending[i].time < time) {
                time = pending[i].time;
                first = i;
            }
        }
        if (time >= limit) break;
        const int source = pending[first].source;
        int64_t& due = pending[first].time;
        uint32_t changed = 0;  // voices whose amplitude may have changed
        if (source < kNoise) {
            const int v = source - kTone;
            tone[v].next += static_cast<int64_t>(tone[v].period);
            due = tone[v].next;
            toneHigh[v] = !toneHigh[v];
            changed = 1u << v;
        } else if (source == kNoise) {
            noise.next += static_cast<int64_t>(noise.period);
            due = noise.next;
            const bool before = noiseOpen;
            clockNoise();
            changed = noiseOpen != before ? noiseVoices : 0;
        } else if (source == kEnvelope) {
            envelope.next += static_cast<int64_t>(envelope.period);
            due = envelope.next;
            const int32_t before = envelopeLevel();
            stepEnvelope(1);
            changed = envelopeLevel() != before ? envVoices : 0;
        } else if (source < kSid) {
            const int v = source - kDrum;
            Drum& d = drums[v];
            d.timer.next += static_cast<int64_t>(d.timer.period);
            due = d.timer.next;
            if (++d.index >= d.size) {
                d.active = false;  // the last level, open gates and fixed volume stay
                std::copy(pending + first + 1, pending + count,
                          pending + first);  // leaves the list
                --count;
            } else {
                fixedLevel[v] = drumLevel(d.data[d.index]);
                changed = 1u << v;
            }
        } else {
            const int v = source - kSid;
            Sid& s = sids[v];
            s.timer.next += static_cast<int64_t>(s.timer.period);
            due = s.timer.next;
            s.on = !s.on;
            regs[8 + v] = s.on ? s.volume : 0;
            fixedLevel[v] = volumeTable[regs[8 + v]];
            changed = 1u << v;
        }
        for (int v = 0; v < kVoiceCount; ++v) {
            if (changed & (1u << v)) updateVoice(v, time);
        }
    }
}

void HifiChip::advanceAll(int64_t limit) {
    for (int v = 0; v < kVoiceCount; ++v) {
        if (tone[v].ticksBefore(limit) & 1) toneHigh[v] = !toneHigh[v];
    }
    const int64_t clocks = noise.ticksBefore(limit);
    if (clocks > 0 && jumpNoise(noiseLfsr, static_cast<uint64_t>(clocks)) != 0) {
        noiseOpen = !noiseOpen;  // an odd number of 0 feedback bits
    }
    stepEnvelope(envelope.ticksBefore(limit));
    for (int v = 0; v < kVoiceCount; ++v) {
        Drum& d = drums[v];
        if (d.active && !sids[v].active) {
            const int64_t bytes = d.timer.ticksBefore(limit);
            if (bytes >= int64_t{d.size} - d.index) {
                d.index = d.size;  // ended, as in the event loop: the last level stays
                d.active = false;
                fixedLevel[v] = drumLevel(d.data[d.size - 1]);
            } else {
                d.index += static_cast<uint32_t>(bytes);
                fixedLevel[v] = drumLevel(d.data[d.index]);
            }
        }
        Sid& s = sids[v];
        if (s.timer.ticksBefore(limit) & 1) s.on = !s.on;
        if (s.active) {
            regs[8 + v] = s.on ? s.volume : 0;
            fixedLevel[v] = volumeTable[regs[8 + v]];
        }
    }
}

void HifiChip::rebase(int64_t samples) {
    const int64_t shift = samples << 32;
    for (HifiTimer& t : tone) {
        if (t.period) t.next -= shift;
    }
    if (noise.period) noise.next -= shift;
    if (envelope.period) envelope.next -= shift;
    for (int v = 0; v < kVoiceCount; ++v) {
        // A drum stands still while its voice's SID runs.
        if (drums[v].active && !sids[v].active && drums[v].timer.period) {
            drums[v].timer.next -= shift;
        }
        if (sids[v].timer.period) sids[v].timer.next -= shift;
    }
}

#if defined(__wasm_simd128__)
namespace {

// Four output samples from four cells: the running sum's prefix over them (wrapping, as the
// scalar loop) and the nearest output step, as in writeOutput's scalar loops. `sum` holds
// the running sum before the four in every lane and is moved past them.
inline v128_t outputQuad(const uint32_t* cell, v128_t& sum, bool unity, v128_t scale) {
    const v128_t zero = wasm_i32x4_const_splat(0);
    v128_t x = wasm_v128_load(cell);
    x = wasm_i32x4_add(x, wasm_i32x4_shuffle(x, zero, 4, 0, 1, 2));  // wraps mod 2^32
    x = wasm_i32x4_add(x, wasm_i32x4_shuffle(x, zero, 4, 5, 0, 1));
    x = wasm_i32x4_add(x, sum);
    sum = wasm_i32x4_shuffle(x, x, 3, 3, 3, 3);
    if (unity) {
        // (sum + 2^15) / 2^16 rounding down (arithmetic shift).
        return wasm_i32x4_shr(wasm_i32x4_add(x, wasm_i32x4_const_splat(0x8000)), kStepScaleBits);
    }
    // The level s times the Q16 scale q (0..2^16), 2^32 per output step, nearest:
    // floor((s q + 2^31) / 2^32) in 32-bit lanes (a 64-bit vector multiply has no
    // instruction of its own here). With s = hi 2^16 + lo (hi = s >> 16, lo = 0..65535):
    // A = hi q fits 32 signed bits, B = lo q 32 unsigned bits, and the result is
    // floor((A + floor(B / 2^16) + 2^15) / 2^16), taken in two halves so that nothing
    // overflows. The same integers as the scalar loop's, for every s.
    const v128_t a = wasm_i32x4_mul(wasm_i32x4_shr(x, 16), scale);
    const v128_t b = wasm_i32x4_mul(wasm_v128_and(x, wasm_i32x4_const_splat(0xFFFF)), scale);
    const v128_t c = wasm_i32x4_add(wasm_u32x4_shr(b, 16), wasm_i32x4_const_splat(0x8000));
    const v128_t low = wasm_i32x4_add(wasm_v128_and(a, wasm_i32x4_const_splat(0xFFFF)), c);
    return wasm_i32x4_add(wasm_i32x4_shr(a, 16), wasm_i32x4_shr(low, 16));
}

}  // namespace
#endif

void HifiChip::writeOutput(int16_t* out, int32_t len) {
    int32_t done = 0;  // samples per channel written by the vector loop
#if defined(__wasm_simd128__)
    // WebAssembly SIMD: four samples per channel a pass, clamped to 16 bits by the
    // saturating narrowing; the scalar loops below finish the last few and give the same
    // integers.
    {
        const bool unity = outputScaleQ16 == (1 << 16);
        const v128_t scale = wasm_i32x4_splat(outputScaleQ16);
        const int32_t quads = len / 4 * 4;
        if (channelCount == 1) {
            v128_t sum = wasm_i32x4_splat(static_cast<int32_t>(integrator[0]));
            for (; done < quads; done += 4) {
                const v128_t v = outputQuad(cells[0] + done, sum, unity, scale);
                wasm_v128_store64_lane(out + done, wasm_i16x8_narrow_i32x4(v, v), 0);
            }
            integrator[0] = static_cast<uint32_t>(wasm_i32x4_extract_lane(sum, 0));
        } else {
            v128_t sumLeft = wasm_i32x4_splat(static_cast<int32_t>(integrator[0]));
            v128_t sumRight = wasm_i32x4_splat(static_cast<int32_t>(integrator[1]));
            for (; done < quads; done += 4) {
                const v128_t l = outputQuad(cells[0] + done, sumLeft, unity, scale);
                const v128_t r = outputQuad(cells[1] + done, sumRight, unity, scale);
                const v128_t first = wasm_i32x4_shuffle(l, r, 0, 4, 1, 5);
                const v128_t second = wasm_i32x4_shuffle(l, r, 2, 6, 3, 7);
                wasm_v128_store(out + 2 * done, wasm_i16x8_narrow_i32x4(first, second));
            }
            integrator[0] = static_cast<uint32_t>(wasm_i32x4_extract_lane(sumLeft, 0));
            integrator[1] = static_cast<uint32_t>(wasm_i32x4_extract_lane(sumRight, 0));
        }
    }
#endif
    for (int c = 0; c < channelCount; ++c) {
        uint32_t sum = integrator[c];
        uint32_t* cell = cells[c];
        int16_t* o = out + done * channelCount + c;
        if (outputScaleQ16 == (1 << 16)) {
            for (int32_t n = done; n < len; ++n, o += channelCount) {
                sum += cell[n];  // wraps mod 2^32
                // Nearest output step: (sum + 2^15) / 2^16 rounding down (arithmetic shift).
                const int32_t value = static_cast<int32_t>(sum + 0x8000u) >> kStepScaleBits;
                *o = static_cast<int16_t>(std::clamp(value, -32768, 32767));
            }
        } else {
            const int64_t scale = outputScaleQ16;
            for (int32_t n = done; n < len; ++n, o += channelCount) {
                sum += cell[n];  // wraps mod 2^32
                // The level (2^16 per step, its true value within 32 signed bits) times the
                // Q16 scale: 2^32 per output step, nearest (arithmetic shift).
                const int64_t scaled = int64_t{static_cast<int32_t>(sum)} * scale;
                const int32_t value = static_cast<int32_t>((scaled + (int64_t{1} << 31)) >> 32);
                *o = static_cast<int16_t>(std::clamp(value, -32768, 32767));
            }
        }
        integrator[c] = sum;
        // The steps still reaching past the chunk move to the front; the rest is cleared.
        std::memmove(cell, cell + len, sizeof(uint32_t) * kStepTaps);
        std::fill(cell + kStepTaps, cell + kStepTaps + len, 0u);
    }
}

void HifiChip::setOutputScale(int32_t q16) {
    outputScaleQ16 = std::clamp(q16, 0, 1 << 16);
}

void HifiChip::renderChunk(int16_t* out, int32_t len) {
    const int64_t limit = int64_t{len} << 32;
    // Changes from register writes, effect starts or new weights, at time 0.
    for (int v = 0; v < kVoiceCount; ++v) {
        steppedAmplitude[v] = -1;
        updateVoice(v, 0);
    }
    runEvents(limit);
    advanceAll(limit);
    writeOutput(out, len);
    rebase(len);
}

void HifiChip::generate(int16_t* out, int32_t frames) {
    if (frames <= 0 || out == nullptr) return;
    applyEffects();
    while (frames > 0) {
        const int32_t len = std::min(frames, kChunk);
        renderChunk(out, len);
        out += len * channelCount;
        frames -= len;
    }
}

void HifiChip::advance(int32_t frames) {
    if (frames <= 0) return;
    applyEffects();
    for (int64_t ahead = frames; ahead > 0;) {
        const int64_t step = std::min<int64_t>(ahead, int64_t{1} << 30);
        advanceAll(step << 32);
        rebase(step);
        ahead -= step;
    }
}

void HifiChip::skip(int32_t frames) {
    if (frames <= 0) return;
    if (frames > kSkipTail) {
        advance(frames - kSkipTail);
        settleLevels();
        frames = kSkipTail;
    }
    int16_t scratch[kSkipTail * kMaxChannels];
    generate(scratch, frames);
}

}  // namespace tarnwhistle
