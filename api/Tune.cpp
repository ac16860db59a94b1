/*
 * Rendering, seeking and the output stages of one tune.
 *
 * The synthesis, its timing and seeks are in TunePlayback.cpp. After the synthesis: the DC
 * filter, then the fade, at the output rate.
 */
#include "api/Tune.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "music/FrameApply.h"

namespace {

constexpr uint32_t kClockHz = 2000000;   // the player's chip clock before a load sets one
constexpr double kDcCornerHz = 10.0;      // DC filter corner
constexpr int kQ = 24;                    // DC filter fixed point: Q24

// Stereo weights (percent) of the left channel for voices placed left, centre, right.
void layoutWeights(tw_layout layout, int32_t separation, int32_t weights[2][3]) {
    // Position of voices A, B, C: 0 left, 1 centre, 2 right.
    static const int32_t kPlaces[6][3] = {
        {0, 1, 2},  // ABC
        {0, 2, 1},  // ACB
        {1, 0, 2},  // BAC
        {2, 0, 1},  // BCA
        {1, 2, 0},  // CAB
        {2, 1, 0},  // CBA
    };
    const int32_t* place = kPlaces[static_cast<int>(layout)];
    for (int voice = 0; voice < 3; ++voice) {
        const int32_t side = place[voice] == 0 ? 1 : place[voice] == 2 ? -1 : 0;
        weights[0][voice] = 100 + side * separation;
        weights[1][voice] = 100 - side * separation;
    }
}

// Clamps a wider sample to 16 bits.
inline int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

}  // namespace

namespace tarnwhistle_api {

void DcFilter::configure(int32_t sampleRate) {
    // Share of the difference per sample for a one-pole low-pass with the corner frequency:
    // 1 - exp(-2 pi fc / rate), in Q24.
    const double share = 1.0 - std::exp(-2.0 * 3.14159265358979323846 * kDcCornerHz / sampleRate);
    coefficient = static_cast<int64_t>(std::llround(share * (int64_t{1} << kQ)));
    settled = false;
}

void DcFilter::run(int16_t* samples, int64_t frames, int32_t channels) {
    if (frames <= 0) return;
    if (!settled) {
        for (int32_t c = 0; c < channels; ++c) level[c] = int64_t{samples[c]} << kQ;
        settled = true;
    }
    for (int32_t c = 0; c < channels; ++c) {
        int64_t l = level[c];
        const int64_t k = coefficient;
        int16_t* p = samples + c;
        for (int64_t i = 0; i < frames; ++i, p += channels) {
            const int64_t x = int64_t{*p} << kQ;
            // |x - l| < 2^41 and k < 2^24: the product stays within 64 bits.
            l += ((x - l) * k) >> kQ;
            *p = clamp16((x - l + (int64_t{1} << (kQ - 1))) >> kQ);
        }
        level[c] = l;
    }
}

}  // namespace tarnwhistle_api

tw_tune::tw_tune(const tw_settings& chosen)
    : settings(chosen),
      player(chosen.sample_rate),
      startChip(kClockHz, 1, chosen.sample_rate) {
    layoutWeights(settings.layout, settings.separation, weights);
    dc.configure(settings.sample_rate);
}

bool tw_tune::prepareHifi() {
    if (settings.quality != 1 || !isRegisterDump()) return true;
    hifi.reset(new (std::nothrow) HifiChip(player.masterClock, 1, settings.sample_rate));
    if (!hifi) return false;
    const int32_t mono[2][3] = {{100, 100, 100}, {100, 100, 100}};
    hifi->setOutput(settings.channels, settings.channels == 2 ? weights : mono);
    hifiStart.reset(new (std::nothrow) HifiChip(*hifi));
    return hifiStart != nullptr;
}

bool tw_tune::isRegisterDump() const {
    return player.songType == kSongYm2 || player.songType == kSongYm3 ||
           player.songType == kSongYm5 || player.songType == kSongYm6;
}

bool tw_tune::textsFromFile() const {
    return player.songType != kSongYm2 && player.songType != kSongYm3;
}

bool tw_tune::isTracker() const {
    return player.songType == kSongTracker || player.songType == kSongTracker + 1;
}

size_t tw_tune::render(int16_t* out, size_t frames) {
    const int32_t channels = settings.channels;
    int64_t want = static_cast<int64_t>(std::min<uint64_t>(frames, INT64_MAX / 4));
    if (length >= 0) want = std::min(want, length - position);
    if (want <= 0) return 0;
    const int64_t fadeStart = length >= 0 ? length - fadeFrames : INT64_MAX;
    int64_t done = 0;
    while (done < want) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(kBlock, want - done));
        int16_t* block = out + done * channels;
        const int64_t at = position;
        synthesise(block, n);
        if (settings.dc_filter) dc.run(block, n, channels);
        if (at + n > fadeStart) {
            // Gain (fadeFrames - i) / fadeFrames for the i-th sample frame of the fade.
            for (int32_t i = 0; i < n; ++i) {
                const int64_t into = at + i - fadeStart;
                if (into < 0) continue;
                const int64_t gain = fadeFrames - into;
                for (int32_t c = 0; c < channels; ++c) {
                    int16_t& s = block[i * channels + c];
                    s = static_cast<int16_t>(int64_t{s} * gain / fadeFrames);
                }
            }
        }
        done += n;
    }
    return static_cast<size_t>(done);
}
