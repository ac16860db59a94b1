/*
 * Tracker mode (YMT1/YMT2 tunes): the volume table a load builds (LoadedTune) and the
 * TunePlayer's own mix of up to 8 sample voices, without the chip.
 *
 * A row gives per voice: byte 0 sample number (0xFF keeps the current sample and position),
 * byte 1 volume in bits 0..5 and the loop flag 0x40, bytes 2..3 the frequency (big-endian,
 * 0 silences the voice). A row lasts 20 ms: sampleRate / 50 output samples (882 at 44100 Hz).
 * Sample bytes are unsigned 8-bit with 128 as the zero line; trackerVolumeTable[volume][byte] is
 * the signed value a voice adds. Voice positions are 16.16 fixed point (byte index = position >>
 * 16) and wrap mod 2^32; the mix is a 16-bit addition that wraps.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "music/LoaderMessages.h"
#include "music/TunePlayer.h"

namespace tarnwhistle {

namespace {

constexpr int32_t kRowBytesPerVoice = 4;
constexpr uint8_t kKeepSample = 0xFF;
constexpr int32_t kMaxSampleBytes = 0xFFFF;  // sample sizes are 16-bit in the file

int32_t voicesInRow(int32_t voiceCount) {
    return std::clamp<int32_t>(voiceCount, 0, LoadedTune::kMaxVoices);
}

}  // namespace

int LoadedTune::buildTrackerVolumeTable(int32_t percent) {
    // Per-voice share of full level in 1/256 units, so that all voices together stay within
    // 16 bits: 256 / voiceCount at 100 %.
    const int64_t divisor = static_cast<int64_t>(std::max<int32_t>(voiceCount, 1)) * 100;
    const int32_t step = static_cast<int32_t>(static_cast<int64_t>(percent) * 256 / divisor);
    for (int32_t v = 0; v < 64; ++v) {
        for (int32_t s = 0; s < 256; ++s) {
            // Truncating division toward zero.
            trackerVolumeTable[v][s] = static_cast<int16_t>(v * step * (s - 128) / 64);
        }
    }
    return trackerDeInterleave();
}

int LoadedTune::trackerDeInterleave() {
    if ((attributes & kAttrInterleaved) == 0) return 1;
    const size_t rows = static_cast<size_t>(std::max<int32_t>(frameCount, 0));
    const size_t columns = static_cast<size_t>(voicesInRow(voiceCount)) * kRowBytesPerVoice;
    const size_t bytes = rows * columns;
    if (bytes > 0 && frameData != nullptr) {
        uint8_t* rowOrder = new (std::nothrow) uint8_t[bytes];
        if (rowOrder == nullptr) {
            lastError = kMsgMallocTrackerDeInterleave;
            return 0;
        }
        const uint8_t* stored = frameData;
        for (size_t c = 0; c < columns; ++c) {
            for (size_t r = 0; r < rows; ++r) rowOrder[r * columns + c] = *stored++;
        }
        std::memcpy(frameData, rowOrder, bytes);
        delete[] rowOrder;
    }
    attributes &= ~kAttrInterleaved;
    return 1;
}

void TunePlayer::updateTrackerVoices() {
    if (state.currentFrame < 0 || state.currentFrame >= tune.frameCount) state.currentFrame = 0;
    const int32_t count = voicesInRow();
    if (tune.frameData != nullptr && tune.frameCount > 0) {
        const uint8_t* row = tune.row(state.currentFrame);
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t* b = row + k * kRowBytesPerVoice;
            TrackerVoice& voice = state.voices[k];
            voice.frequency = b[2] * 256 + b[3];
            if (voice.frequency == 0) {
                voice.active = 0;  // volume and loop keep their values
                continue;
            }
            voice.volume = b[1] & 0x3F;
            voice.loop = b[1] & 0x40;
            if (b[0] == kKeepSample) continue;
            // A sample number past the table, or an empty sample, leaves the voice silent.
            const bool playable = b[0] < tune.drumCount && tune.drums != nullptr &&
                                  tune.drums[b[0]].data != nullptr && tune.drums[b[0]].size > 0;
            if (!playable) {
                voice.active = 0;
                continue;
            }
            const DrumSample& sample = tune.drums[b[0]];
            voice.active = 1;
            voice.data = sample.data;
            voice.size = static_cast<int32_t>(std::min<uint32_t>(sample.size, kMaxSampleBytes));
            voice.repeatLength = static_cast<int32_t>(std::min(sample.repeatLength, sample.size));
            voice.position = 0;
        }
    }
    ++state.currentFrame;
    if (state.currentFrame >= tune.frameCount) {
        if (loopEnabled == 0) state.finished = 1;
        state.currentFrame = 0;
    }
}

// Mixes in runs: within a run no step reaches the end of the sample, so the inner loop only
// reads and adds. A run ends at the step that reaches the end (or at n); that step's 64-bit
// position is reduced mod 2^32 exactly as a wrapping 32-bit position would be.
void TunePlayer::mixTrackerVoice(TrackerVoice& voice, int16_t* buffer, int32_t n) const {
    if (voice.active == 0) return;
    if (voice.data == nullptr || voice.size <= 0) {
        voice.active = 0;
        return;
    }
    const int16_t* level = tune.trackerVolumeTable[voice.volume & 0x3F];
    const uint8_t* data = voice.data;
    // Bytes per second * 2^shift as a 16.16 step per output sample, truncated, mod 2^32.
    const uint64_t scaled = (static_cast<uint64_t>(static_cast<uint32_t>(voice.frequency))
                             << (tune.trackerFreqShift & 15))
                            << 16;
    const uint32_t inc =
        static_cast<uint32_t>(scaled / static_cast<uint64_t>(std::max<int32_t>(sampleRate, 1)));
    const int32_t size = std::min<int32_t>(voice.size, kMaxSampleBytes);
    const uint32_t end = static_cast<uint32_t>(size) << 16;
    const uint32_t back = static_cast<uint32_t>(std::clamp<int32_t>(voice.repeatLength, 0, size))
                          << 16;
    const uint32_t loopStart = end - back;

    uint32_t pos = voice.position;
    if (pos >= end) {  // cannot happen for a voice started by a row; never read past the data
        voice.active = 0;
        return;
    }
    int32_t i = 0;
    while (i < n) {
        // Steps until the position reaches the end: ceil((end - pos) / inc).
        const uint64_t stepsToEnd =
            inc != 0 ? (static_cast<uint64_t>(end - pos) + inc - 1) / inc : UINT64_MAX;
        const int32_t run = static_cast<int32_t>(std::min<uint64_t>(stepsToEnd, n - i));
        int16_t* out = buffer + i;
        uint32_t p = pos;
        for (int32_t j = 0; j < run - 1; ++j) {
            out[j] = static_cast<int16_t>(static_cast<uint16_t>(out[j]) +
                                          static_cast<uint16_t>(level[data[p >> 16]]));  // wraps
            p += inc;
        }
        out[run - 1] = static_cast<int16_t>(static_cast<uint16_t>(out[run - 1]) +
                                            static_cast<uint16_t>(level[data[p >> 16]]));
        const uint64_t next = static_cast<uint64_t>(p) + inc;
        pos = static_cast<uint32_t>(next);  // wraps mod 2^32
        i += run;
        if (pos >= end) {
            if (voice.loop == 0 || back == 0) {
                // The sample ends (a loop without a tail cannot repeat); position not stored.
                voice.active = 0;
                return;
            }
            pos -= back;
            // A step longer than the tail passes the end by more than one subtraction covers:
            // take the position modulo the tail, as repeated subtraction would.
            if (pos >= end) pos = loopStart + (pos - loopStart) % back;
        }
    }
    voice.position = pos;
}

void TunePlayer::mixTrackerVoices(int16_t* buffer, int32_t n) {
    const int32_t voiceTotal = voicesInRow();
    for (int32_t k = 0; k < voiceTotal; ++k) mixTrackerVoice(state.voices[k], buffer, n);
}

void TunePlayer::renderTracker(int16_t* buffer, int32_t count) {
    if (count < 0) count = 0;
    if (count > 0) std::memset(buffer, 0, static_cast<size_t>(count) * sizeof(int16_t));
    if (state.finished != 0) return;
    if (state.trackerSamplesLeft < 0) state.trackerSamplesLeft = 0;
    const int32_t rowSamples = std::max<int32_t>(sampleRate / LoadedTune::kTrackerRowsPerSecond, 1);
    int16_t* p = buffer;
    int32_t left = count;
    do {
        if (state.trackerSamplesLeft == 0) {
            updateTrackerVoices();
            if (state.finished != 0) return;
            state.trackerSamplesLeft = rowSamples;
        }
        const int32_t n = std::min(state.trackerSamplesLeft, left);
        state.trackerSamplesLeft -= n;
        if (n > 0) {
            mixTrackerVoices(p, n);
            p += n;
        }
        left -= n;
    } while (left > 0);
}

}  // namespace tarnwhistle
