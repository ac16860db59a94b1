/*
 * The synthesis of one tune, its timing and its seeks.
 *
 * Timing: the played sequence is the first pass (frames 0 .. F-1), then the loop section
 * (L frames from the loop frame) again and again; sequence frame n applies at sample
 * floor(n * rate / fps), fps being the tune's frame rate (register dumps) or 50 rows a second
 * (tracker tunes). The division is exact, so the tempo is exact at every rate; where fps
 * divides the rate every frame lasts rate / fps samples (882 at 44100 Hz and 50 Hz).
 *
 * Synthesis: register dumps apply each frame to the exact chip (then the post-processing
 * stage runs over the block) or, in hi-fi quality, to the band-limited chip. Tracker tunes
 * read a row into the voices and mix them (post-processed; stereo gets the mono mix on both
 * channels). MIX1 tunes have no synthesis: length 0.
 *
 * Seeks: the playback state (chip, voices, the player's position) is restored from the
 * latest checkpoint before the target, the frames in between are applied with the
 * generators moved on arithmetically (no samples synthesised), and the last few samples
 * before the target are rendered so that every filter history equals that of an
 * uninterrupted render. An endless tune folds the target into its loop first.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "api/Tune.h"
#include "music/FrameApply.h"

using namespace tarnwhistle;  // the engine's names

using tarnwhistle::api::Checkpoint;
using tarnwhistle::api::saturatingAdd;
using tarnwhistle::api::saturatingMul;

namespace {

constexpr int64_t kTrackerRowsPerSecond = MusicPlayer::kTrackerRowsPerSecond;
// Checkpoints: at least this many frames apart (one with a hi-fi chip is about 11 KB).
constexpr int64_t kMinCheckpointSpacing = 32;
// Exact model and tracker: the chip's and the post-processing stage's 1-2-1 low-passes each
// look two samples back, so four rendered samples give both the histories of an
// uninterrupted render. (The echo and the feedback delay, which would need their whole
// history, are never switched on by the library.)
constexpr int64_t kLowPassReach = 4;
// Seeks replay at most about this many frames past the first pass exactly (about 5.8 hours
// at 50 frames a second, 0.2 s of replay); a seek deeper into a tune repeated that long, and
// any seek into an endless tune past its first loop passes, plays on from the same point of
// the first loop passes: the same frames at the same times, the free-running generators
// (tone, noise, envelope phases) as those passes left them.
constexpr int64_t kExactSeekFrames = int64_t{1} << 20;

}  // namespace

void tw_tune::computeTiming() {
    const MusicPlayer& p = player;
    const int64_t rate = settings.sample_rate;
    int64_t fps = 0, first = 0, loop = 0;
    if (isRegisterDump()) {
        fps = p.frameRate;  // the loader keeps it within 1..rate
        first = p.frameCount;
        loop = p.frameCount - p.loopStartFrame();
    } else if (isTracker()) {
        fps = kTrackerRowsPerSecond;
        first = p.frameCount;
        loop = p.frameCount;  // a tracker tune loops from its first row
    }
    if (fps <= 0 || fps > rate || first <= 0 || loop <= 0) {
        clock = {};
        sequenceFrames = passFrames = loopFrames = foldSpan = foldFrames = fadeFrames = length = 0;
        position = synthAt = nextFrame = nextFrameAt = 0;
        return;
    }
    clock = tarnwhistle::api::FrameClock{rate, fps};
    passFrames = clock.startOf(first);
    loopFrames = clock.startOf(first + loop) - passFrames;
    // The loop's timing repeats after m passes, m the least with m * loop * rate a multiple
    // of fps: m = fps / gcd(loop * rate mod fps, fps) (<= fps, so m * loop < 2^49).
    const int64_t phase = (loop % fps) * (rate % fps) % fps;
    const int64_t passesToRepeat = fps / std::gcd(phase, fps);
    foldFrames = passesToRepeat * loop;
    foldSpan = clock.startOf(first + foldFrames) - passFrames;
    // fade_seconds <= 3600 and rate <= 192000: below 2^30 sample frames.
    fadeFrames = std::llround(settings.fade_seconds * static_cast<double>(rate));
    int64_t reachable = 0;  // sequence frames a seek can reach
    if (settings.repeat < 0) {
        sequenceFrames = -1;
        length = -1;
        fadeFrames = 0;
        reachable = first + passesToRepeat * loop;
    } else {
        sequenceFrames = saturatingAdd(first, saturatingMul(settings.repeat, loop));
        length = saturatingAdd(clock.startOf(sequenceFrames), fadeFrames);
        // The fade plays on through the loop: frames up to the end of the stream.
        reachable = saturatingAdd(sequenceFrames, clock.frameAt(fadeFrames) + 1);
    }
    endShape.set(0, 0);
    if (settings.end_frame > 0) {
        // The stream ends at end_frame, the tune looping up to it whatever repeat says (the
        // player loops for ever; only lengths end it). fade_seconds is then the fade before
        // that end (floor, in sample frames); without a fade, a ramp of 5 ms (ceil) ends it
        // when the DC filter has put the signal's rest at 0.
        length = settings.end_frame;
        fadeFrames = 0;  // no fade after the passes
        int64_t shape = 0;
        if (settings.fade_seconds > 0) {
            shape =
                static_cast<int64_t>(std::floor(settings.fade_seconds * static_cast<double>(rate)));
        } else if (settings.dc_filter == 1) {
            shape = static_cast<int64_t>(
                std::ceil(tarnwhistle::api::EndShape::kRampSeconds * static_cast<double>(rate)));
        }
        endShape.set(length, std::min(shape, length));
        reachable = clock.frameAt(length) + 1;
    }
    // Seeks fold targets deeper than kExactSeekFrames into the loop (see seek): they replay
    // no frame past the first pass plus that depth or one fold span, whichever is larger.
    reachable = std::min(reachable, first + std::max(kExactSeekFrames, foldFrames) + 1);
    const int64_t spacing =
        std::max(kMinCheckpointSpacing,
                 reachable / tarnwhistle::api::CheckpointStore<Checkpoint>::kMaxCount + 1);
    checkpoints.configure(spacing);
    hifiCheckpoints.configure(spacing);
    position = synthAt = nextFrame = nextFrameAt = 0;
}

void tw_tune::offerCheckpoint() {
    const int64_t n = nextFrame;
    if (hifi) {
        if (hifiCheckpoints.wants(n)) hifiCheckpoints.keep({n, player.playbackState(), *hifi});
    } else if (checkpoints.wants(n)) {
        checkpoints.keep({n, player.playbackState()});
    }
}

void tw_tune::restoreBefore(int64_t frame) {
    int64_t from = 0;
    if (hifi) {
        const auto* c = hifiCheckpoints.atOrBefore(frame);
        player.restorePlayback(c != nullptr ? c->play : start);
        *hifi = c != nullptr ? c->hifi : *hifiStart;
        if (c != nullptr) from = c->frame;
    } else {
        const auto* c = checkpoints.atOrBefore(frame);
        player.restorePlayback(c != nullptr ? c->play : start);
        if (c != nullptr) from = c->frame;
    }
    nextFrame = from;
    nextFrameAt = clock.startOf(from);
}

void tw_tune::applyNextFrame() {
    offerCheckpoint();
    if (hifi) {
        player.playFrameOn(*hifi);
    } else if (isRegisterDump()) {
        player.playFrame();
    } else {
        player.updateTrackerVoices();
    }
    if (primePending) primeSmoothing();
    primePending = false;
    ++nextFrame;
    nextFrameAt = clock.startOf(nextFrame);
}

void tw_tune::moveOn(int32_t samples) {
    if (samples <= 0) return;
    if (hifi) {
        hifi->advance(samples);
    } else if (isRegisterDump()) {
        player.chip.advance(samples);
    } else {
        const int32_t voices = std::clamp<int32_t>(player.voiceCount, 0, MusicPlayer::kMaxVoices);
        for (int32_t v = 0; v < voices; ++v) player.advanceTrackerVoice(player.voices[v], samples);
    }
}

void tw_tune::renderPiece(int16_t* out, int16_t* left, int16_t* right, int32_t k) {
    if (hifi) {
        hifi->generate(out, k);
    } else if (isRegisterDump()) {
        if (settings.channels == 1) {
            player.chip.generate(left, k);
        } else {
            player.chip.generateStereo(left, right, k, weights);
        }
    } else {
        std::memset(left, 0, sizeof(int16_t) * static_cast<size_t>(k));
        const int32_t voices = std::clamp<int32_t>(player.voiceCount, 0, MusicPlayer::kMaxVoices);
        for (int32_t v = 0; v < voices; ++v) player.mixTrackerVoice(player.voices[v], left, k);
    }
}

void tw_tune::synthesise(int16_t* out, int32_t n) {
    const int32_t channels = settings.channels;
    // Mono renders straight into `out`; stereo into two channel blocks, interleaved after.
    int16_t leftBlock[kBlock];
    int16_t right[kBlock];
    int16_t* left = channels == 1 ? out : leftBlock;
    int32_t done = 0;
    while (done < n) {
        const int64_t at = synthAt + done;
        while (at >= nextFrameAt) applyNextFrame();
        const int32_t k = static_cast<int32_t>(std::min<int64_t>(nextFrameAt - at, n - done));
        renderPiece(out + static_cast<ptrdiff_t>(done) * channels, left + done, right + done, k);
        done += k;
    }
    if (!hifi) {
        player.postProcess(left, n);
        if (channels == 2) {
            if (isRegisterDump()) {
                rightPost.postProcess(right, n);
            } else {
                std::memcpy(right, left, sizeof(int16_t) * static_cast<size_t>(n));
            }
            for (int32_t i = 0; i < n; ++i) {
                out[2 * i] = left[i];
                out[2 * i + 1] = right[i];
            }
        }
    }
    synthAt += n;  // stays far below 2^63: a seek folds it back, rendering adds 2^63 in eons
    position = saturatingAdd(position, n);
}

int64_t tw_tune::settleSamples() const {
    return hifi ? HifiChip::kSettleSamples : kLowPassReach;
}

// Back to the latest checkpoint before the target, frames applied with the generators moved
// on without output up to settleSamples() before the target, then those samples rendered.
void tw_tune::seek(int64_t frame) {
    frame = std::max<int64_t>(frame, 0);
    if (length >= 0) frame = std::min(frame, length);
    stages.restartDc();  // the filter settles on the first sample rendered after the seek
    if (frame == length) {
        position = frame;  // nothing follows the end: no state to restore
        return;
    }
    // An endless tune, or deep into many repeats: the synthesis goes to the same point of the
    // first loop passes, whole spans back (the same frames at the same times); the stream
    // position stays the target. Frame n + foldFrames starts foldSpan samples after frame n,
    // so the target's frame lies k spans past the loop's start exactly when the target lies
    // k foldSpans past the first pass.
    int64_t spansBack = 0;
    const int64_t depth = clock.frameAt(frame) - player.frameCount;  // frames into the loops
    if (depth >= foldFrames && (length < 0 || depth > kExactSeekFrames)) {
        spansBack = depth / foldFrames;
    }
    const int64_t folded = frame - spansBack * foldSpan;  // >= passFrames
    const int64_t from = std::max<int64_t>(folded - settleSamples(), 0);
    const int64_t target = clock.frameAt(from);  // the frame playing at `from`
    restoreBefore(target);
    player.clearHistory();
    rightPost.clearHistory();
    primePending = nextFrame == 0;  // a replay from the very start primes as a render does
    while (nextFrame <= target) {
        const int64_t start = nextFrameAt;
        applyNextFrame();
        // Frames last at most rate / 1 samples: the stretch fits 32 bits.
        moveOn(static_cast<int32_t>(std::min(nextFrameAt, from) - start));
    }
    // The synthesis goes on from the folded point; the stream position is the true one (the
    // fade counts from it).
    synthAt = from;
    position = from + spansBack * foldSpan;  // <= the target: no overflow
    // Moved on: the band-limited chip's output starts on the levels of the moment. (From the
    // very start nothing has moved and the start state is exact as it is.)
    if (hifi && from > 0) hifi->settle();
    int16_t scratch[kBlock * 2];
    while (position < frame) {
        synthesise(scratch, static_cast<int32_t>(std::min<int64_t>(kBlock, frame - position)));
    }
}
