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
#include <type_traits>

#include "music/FrameApply.h"

namespace {

constexpr uint32_t kClockHz = 2000000;   // the player's chip clock before a load sets one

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

// Stores stage output: clamped to 16 bits, or as float with full scale 1.0, unclamped.
inline void store(int16_t& out, int32_t v) {
    out = static_cast<int16_t>(std::clamp(v, -32768, 32767));
}
inline void store(float& out, int32_t v) {
    out = static_cast<float>(v) * (1.0f / 32768.0f);
}

}  // namespace


tw_tune::tw_tune(const tw_settings& chosen)
    : settings(chosen),
      player(chosen.sample_rate),
      startChip(kClockHz, 1, chosen.sample_rate) {
    layoutWeights(settings.layout, settings.separation, weights);
}

void tw_tune::primeSmoothing() {
    if (settings.dc_filter != 1 || !isRegisterDump()) return;
    if (hifi) {
        hifi->settle();  // the band-limited chip starts at the first frame's level
        return;
    }
    // A copy of the chip renders the first sample; its history then holds that sample
    // unfiltered, the level both smoothing filters start from.
    ChipEmulator probe = player.chip;
    int16_t first[2];
    if (settings.channels == 1) {
        probe.generate(first, 1);
    } else {
        probe.generateStereo(first, first + 1, 1, weights);
    }
    for (int c = 0; c < settings.channels; ++c) {
        const int16_t level = probe.filterHistory[c][1];
        player.chip.filterHistory[c][0] = player.chip.filterHistory[c][1] = level;
        PostProcessor& post = c == 0 ? static_cast<PostProcessor&>(player) : rightPost;
        post.lowPassHistory[0] = post.lowPassHistory[1] = level;
    }
}

bool tw_tune::prepareHifi() {
    // The headroom belongs to the band-limited chip: tracker tunes sound as in exact mode.
    stages.configure(settings.sample_rate, settings.gain_db, settings.quality == 1 && isRegisterDump(),
                     settings.dc_filter == 1);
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
            if (frameOffset == 0) {
                player.playFrameOn(*hifi);
                if (primePending) primeSmoothing();
                primePending = false;
            }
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
            if (frameOffset == 0) {
                player.playFrame();
                if (primePending) primeSmoothing();
                primePending = false;
            }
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

template <class Sample>
size_t tw_tune::render(Sample* out, size_t frames) {
    const int32_t channels = settings.channels;
    int64_t want = static_cast<int64_t>(std::min<uint64_t>(frames, INT64_MAX / 4));
    if (length >= 0) want = std::min(want, length - position);
    if (want <= 0) return 0;
    int16_t synthesis[kBlock * 2];
    int32_t staged[kBlock * 2];
    int64_t done = 0;
    while (done < want) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(kBlock, want - done));
        const int32_t samples = n * channels;
        Sample* block = out + done * channels;
        const int64_t at = position;
        if constexpr (std::is_same_v<Sample, int16_t>) {
            if (stages.passes(at, n) || stages.onlyDc(at, n)) {
                // 16-bit output with at most the DC filter: straight into the caller's buffer.
                synthesise(block, n);
                if (!stages.passes(at, n)) stages.runDc(block, n, channels);
                done += n;
                continue;
            }
        }
        synthesise(synthesis, n);
        for (int32_t i = 0; i < samples; ++i) staged[i] = synthesis[i];
        stages.run(staged, n, channels, at);
        for (int32_t i = 0; i < samples; ++i) store(block[i], staged[i]);
        done += n;
    }
    return static_cast<size_t>(done);
}

template size_t tw_tune::render<int16_t>(int16_t*, size_t);
template size_t tw_tune::render<float>(float*, size_t);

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
        primePending = skipFrames == 0;
    } else if (isRegisterDump()) {
        player.chip = startChip;
        constexpr int64_t kFilterReach = 4;
        const int64_t skipFrames = frame >= kFilterReach ? (frame - kFilterReach) / samplesPerFrame : 0;
        for (int64_t f = 0; f < skipFrames; ++f) {
            player.playFrame();
            player.chip.advance(static_cast<int32_t>(samplesPerFrame));
        }
        position = skipFrames * samplesPerFrame;
        primePending = skipFrames == 0;
    } else if (isTracker()) {
        std::memcpy(player.voices, startVoices, sizeof startVoices);
        player.trackerSamplesLeft = 0;
    }
    int16_t scratch[kBlock * 2];
    while (position < frame) {
        synthesise(scratch, static_cast<int32_t>(std::min<int64_t>(kBlock, frame - position)));
    }
    stages.restartDc();
}
