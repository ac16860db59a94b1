/*
 * Tracker voices moved on without mixing: the positions mixTrackerVoice (Tracker.cpp) leaves
 * after n samples, computed in runs rather than sample by sample, so that a seek can replay
 * rows cheaply and still continue bit for bit.
 *
 * Positions are 16.16 fixed point (byte index = position >> 16) and wrap mod 2^32, as in the
 * mix. A run ends at the step that reaches the sample's end; then a looping voice goes back
 * by the tail's length (modulo the tail when one step is longer than the tail). Inside the
 * tail, with no step able to wrap past 2^32, a position x bytes into the tail after m more
 * steps is (x + m * step) mod tail: one division instead of a run per pass.
 */
#include <algorithm>

#include "music/TunePlayer.h"

namespace tarnwhistle {

namespace {
constexpr int32_t kMaxSampleBytes = 0xFFFF;  // as in Tracker.cpp: sample sizes are 16-bit
}  // namespace

uint32_t TunePlayer::trackerStep(const TrackerVoice& voice) const {
    // Bytes per second * 2^shift as a 16.16 step per output sample, truncated, mod 2^32.
    const uint64_t scaled = (static_cast<uint64_t>(static_cast<uint32_t>(voice.frequency))
                             << (tune.trackerFreqShift & 15))
                            << 16;
    return static_cast<uint32_t>(scaled /
                                 static_cast<uint64_t>(std::max<int32_t>(sampleRate, 1)));
}

void TunePlayer::advanceTrackerVoices(int32_t n) {
    const int32_t voiceTotal = voicesInRow();
    for (int32_t v = 0; v < voiceTotal; ++v) advanceTrackerVoice(state.voices[v], n);
}

void TunePlayer::advanceTrackerVoice(TrackerVoice& voice, int32_t n) const {
    if (voice.active == 0 || n <= 0) return;
    if (voice.data == nullptr || voice.size <= 0) {
        voice.active = 0;
        return;
    }
    const uint32_t inc = trackerStep(voice);
    const int32_t size = std::min<int32_t>(voice.size, kMaxSampleBytes);
    const uint32_t end = static_cast<uint32_t>(size) << 16;
    const uint32_t back = static_cast<uint32_t>(std::clamp<int32_t>(voice.repeatLength, 0, size))
                          << 16;
    const uint32_t loopStart = end - back;
    // No step from below `end` can pass 2^32: end <= 0xFFFF0000, so end - 1 + inc < 2^32.
    const bool noWrap = uint64_t{end} - 1 + inc < (uint64_t{1} << 32);

    uint32_t pos = voice.position;
    if (pos >= end) {
        voice.active = 0;
        return;
    }
    int64_t left = n;
    while (left > 0) {
        if (noWrap && voice.loop != 0 && back != 0 && pos >= loopStart) {
            // Inside the tail for good: (x + left * inc) < 2^31 * 2^32 + 2^32 fits 64 bits.
            const uint64_t x = uint64_t{pos - loopStart} + static_cast<uint64_t>(left) * inc;
            pos = loopStart + static_cast<uint32_t>(x % back);
            break;
        }
        // Steps until the position reaches the end: ceil((end - pos) / inc).
        const uint64_t stepsToEnd =
            inc != 0 ? (static_cast<uint64_t>(end - pos) + inc - 1) / inc : UINT64_MAX;
        const int64_t run = static_cast<int64_t>(std::min<uint64_t>(stepsToEnd, static_cast<uint64_t>(left)));
        // The run's last position is below `end`; the step after it is taken in 64 bits.
        const uint64_t next = uint64_t{pos} + static_cast<uint64_t>(run) * inc;
        pos = static_cast<uint32_t>(next);  // wraps mod 2^32
        left -= run;
        if (pos >= end) {
            if (voice.loop == 0 || back == 0) {
                voice.active = 0;  // the sample ends; position not stored, as in the mix
                return;
            }
            pos -= back;
            if (pos >= end) pos = loopStart + (pos - loopStart) % back;
        }
    }
    voice.position = pos;
}

}  // namespace tarnwhistle
