/*
 * The synthesis of one tune, its timing and its seeks.
 *
 * Timing: the played sequence is the first pass (frames 0 .. F-1), then the loop section
 * (L frames from the loop frame) again and again; sequence frame n applies at sample
 * floor(n * rate / fps), fps being the tune's frame rate (register dumps) or 50 rows a second
 * (tracker tunes). The division is exact, so the tempo is exact at every rate; where fps
 * divides the rate every frame lasts rate / fps samples (882 at 44100 Hz and 50 Hz).
 *
 * The player (the tune's TunePlayer, in frame-aligned timing) says which sequence
 * frame comes next and at which sample; the synthesis (Synthesis.h: exact, hi-fi or tracker)
 * applies it and renders the samples between frames. MIX1 tunes have no synthesis: length 0.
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

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr int64_t kTrackerRowsPerSecond = LoadedTune::kTrackerRowsPerSecond;
constexpr int64_t kMaxCheckpoints = tarnwhistle::api::kMaxCheckpoints;
// Checkpoints: at least this many frames apart (one with a hi-fi chip is about 11 KB).
constexpr int64_t kMinCheckpointSpacing = 32;
// Seeks replay at most about this many frames past the first pass exactly (about 5.8 hours
// at 50 frames a second, 0.2 s of replay); a seek deeper into a tune repeated that long, and
// any seek into an endless tune past its first loop passes, plays on from the same point of
// the first loop passes: the same frames at the same times, the free-running generators
// (tone, noise, envelope phases) as those passes left them.
constexpr int64_t kExactSeekFrames = int64_t{1} << 20;

}  // namespace

void tw_tune::computeTiming() {
    const int64_t rate = settings.sample_rate;
    int64_t fps = 0, first = 0, loop = 0;
    if (isRegisterDump()) {
        fps = tune.frameRate;  // the loader keeps it within 1..rate
        first = tune.frameCount;
        loop = tune.frameCount - tune.loopStartFrame();
    } else if (isTracker()) {
        fps = kTrackerRowsPerSecond;
        first = tune.frameCount;
        loop = tune.frameCount;  // a tracker tune loops from its first row
    }
    if (fps <= 0 || fps > rate || first <= 0 || loop <= 0 || !synthesis) {
        sequenceFrames = passFrames = loopFrames = foldSpan = foldFrames = fadeFrames = length = 0;
        position = synthAt = 0;
        return;
    }
    const FrameClock clock{rate, fps};
    playback.useFrameAlignedTiming(clock);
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
    synthesis->configureCheckpoints(
        std::max(kMinCheckpointSpacing, reachable / kMaxCheckpoints + 1));
    synthesis->markStart();
    position = synthAt = 0;
}

void tw_tune::applyNextFrame() {
    synthesis->applyFrame();
    // With the DC filter on, the stream starts at the first frame's level rather than rising
    // to it from silence; the filter, settled on that first sample, then starts at 0.
    if (primePending && settings.dc_filter == 1) synthesis->primeSmoothing();
    primePending = false;
}

void tw_tune::synthesise(int16_t* out, int32_t n) {
    int32_t done = 0;
    while (done < n) {
        const int64_t at = synthAt + done;
        while (at >= playback.nextFrameAt()) applyNextFrame();
        const int32_t k =
            static_cast<int32_t>(std::min<int64_t>(playback.nextFrameAt() - at, n - done));
        synthesis->renderPiece(out, done, k);
        done += k;
    }
    synthesis->finishBlock(out, n);
    synthAt += n;  // stays far below 2^63: a seek folds it back, rendering adds 2^63 in eons
    position = saturatingAdd(position, n);
}

// Back to the latest checkpoint before the target, frames applied with the generators moved
// on without output up to the synthesis's settleSamples() before the target, then those
// samples rendered.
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
    const FrameClock& clock = playback.frameClock();
    const int64_t depth = clock.frameAt(frame) - tune.frameCount;  // frames into the loops
    if (depth >= foldFrames && (length < 0 || depth > kExactSeekFrames)) {
        spansBack = depth / foldFrames;
    }
    const int64_t folded = frame - spansBack * foldSpan;  // >= passFrames
    const int64_t from = std::max<int64_t>(folded - synthesis->settleSamples(), 0);
    const int64_t target = clock.frameAt(from);  // the frame playing at `from`
    playback.setNextFrame(synthesis->restoreBefore(target));
    synthesis->clearHistory();
    // A replay from the very start primes as a render does.
    primePending = playback.nextFrame() == 0;
    while (playback.nextFrame() <= target) {
        const int64_t start = playback.nextFrameAt();
        applyNextFrame();
        // Frames last at most rate / 1 samples: the stretch fits 32 bits.
        const int32_t samples =
            static_cast<int32_t>(std::min(playback.nextFrameAt(), from) - start);
        if (samples > 0) synthesis->moveOn(samples);
    }
    // The synthesis goes on from the folded point; the stream position is the true one (the
    // fade counts from it).
    synthAt = from;
    position = from + spansBack * foldSpan;  // <= the target: no overflow
    // Moved on: the band-limited chip's output starts on the levels of the moment. (From the
    // very start nothing has moved and the start state is exact as it is.)
    if (from > 0) synthesis->settleAfterMoving();
    int16_t scratch[kBlock * 2];
    while (position < frame) {
        synthesise(scratch, static_cast<int32_t>(std::min<int64_t>(kBlock, frame - position)));
    }
}
