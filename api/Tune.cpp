/*
 * Rendering, seeking and the output stages of one tune.
 *
 * Register-dump tunes: at the first sample of each frame period the next frame is applied
 * (MusicPlayer::playFrame, the player always in loop mode), then the chip renders up to the
 * end of the period and the post-processing stage runs over what it rendered. Block sizes
 * change nothing: the chip and the post-processing stage carry their state across calls.
 * Tracker tunes are mixed by the player itself (rows every 20 ms), stereo gets the mono mix
 * on both channels. MIX1 tunes have no synthesis: length 0.
 *
 * Hi-fi quality (register dumps): frames are applied to the band-limited chip, which renders
 * the output channels itself; no smoothing filter or post-processing runs.
 *
 * After the synthesis: the DC filter, then the fade, at the output rate.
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

void tw_tune::synthesise(int16_t* out, int32_t n) {
    const int32_t channels = settings.channels;
    if (hifi) {
        int32_t done = 0;
        while (done < n) {
            if (frameOffset == 0) player.playFrameOn(*hifi);
            const int32_t k =
                static_cast<int32_t>(std::min<int64_t>(samplesPerFrame - frameOffset, n - done));
            hifi->generate(out + static_cast<ptrdiff_t>(done) * channels, k);
            frameOffset += k;
            if (frameOffset == samplesPerFrame) frameOffset = 0;
            done += k;
        }
        position += n;
        return;
    }
    // Mono renders straight into `out`; stereo into two channel blocks, interleaved after.
    int16_t leftBlock[kBlock];
    int16_t right[kBlock];
    int16_t* left = channels == 1 ? out : leftBlock;
    if (isRegisterDump()) {
        int32_t done = 0;
        while (done < n) {
            if (frameOffset == 0) player.playFrame();
            const int32_t k =
                static_cast<int32_t>(std::min<int64_t>(samplesPerFrame - frameOffset, n - done));
            if (channels == 1) {
                player.chip.generate(left + done, k);
            } else {
                player.chip.generateStereo(left + done, right + done, k, weights);
            }
            frameOffset += k;
            if (frameOffset == samplesPerFrame) frameOffset = 0;
            done += k;
        }
        player.postProcess(left, n);
        if (channels == 2) rightPost.postProcess(right, n);
    } else {
        player.renderSamples(left, n);  // tracker: rows at their own pace, post-processed
        if (channels == 2) std::memcpy(right, left, sizeof(int16_t) * static_cast<size_t>(n));
    }
    if (channels == 2) {
        for (int32_t i = 0; i < n; ++i) {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
    }
    position += n;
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

// Register dumps: back to the chip the load left, then frame by frame to a frame start at
// least four samples before the target with the chip moving on without rendering (the
// generators' state after a frame does not depend on its samples), then rendering the rest:
// the chip's and the post-processing stage's 1-2-1 filters each look two samples back, so
// four rendered samples make their histories those of an uninterrupted render.
void tw_tune::seek(int64_t frame) {
    frame = std::max<int64_t>(frame, 0);
    if (length >= 0) frame = std::min(frame, length);
    player.clearHistory();
    rightPost.clearHistory();
    player.restart();
    player.finished = 0;
    position = 0;
    frameOffset = 0;
    if (hifi) {
        // The band-limited chip moves on exactly, output pending included.
        // A skip still renders its last few dozen samples; frames shorter than a few times
        // that are cheaper rendered outright.
        *hifi = *hifiStart;
        constexpr int64_t kShortFrame = 256;
        int16_t discard[kShortFrame * 2];
        const int64_t skipFrames = frame / samplesPerFrame;
        for (int64_t f = 0; f < skipFrames; ++f) {
            player.playFrameOn(*hifi);
            if (samplesPerFrame < kShortFrame) {
                hifi->generate(discard, static_cast<int32_t>(samplesPerFrame));
            } else {
                hifi->skip(static_cast<int32_t>(samplesPerFrame));
            }
        }
        position = skipFrames * samplesPerFrame;
    } else if (isRegisterDump()) {
        player.chip = startChip;
        constexpr int64_t kFilterReach = 4;
        const int64_t skipFrames = frame >= kFilterReach ? (frame - kFilterReach) / samplesPerFrame : 0;
        for (int64_t f = 0; f < skipFrames; ++f) {
            player.playFrame();
            player.chip.advance(static_cast<int32_t>(samplesPerFrame));
        }
        position = skipFrames * samplesPerFrame;
    } else if (isTracker()) {
        std::memcpy(player.voices, startVoices, sizeof startVoices);
        player.trackerSamplesLeft = 0;
    }
    int16_t scratch[kBlock * 2];
    while (position < frame) {
        synthesise(scratch, static_cast<int32_t>(std::min<int64_t>(kBlock, frame - position)));
    }
    dc.settled = false;
}
