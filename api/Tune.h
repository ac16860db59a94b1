/*
 * The state behind one tw_tune: the loaded tune in a MusicPlayer (whose chip is the exact
 * model and whose post-processing stage serves the mono or left channel), a second
 * post-processing stage for the right channel, the chip as the load left it (the start
 * point of seeks), and the stream position with the output stages (DC filter, fade).
 *
 * In hi-fi quality a register-dump tune plays through a HifiChip instead (band-limited, no
 * smoothing filters, no post-processing); the exact chip then stands still.
 *
 * Timing is frame-aligned: frame n of the played sequence (register frames or tracker rows,
 * loops unrolled) applies at sample frame floor(n * rate / frames per second), in exact
 * integer arithmetic, whatever sizes the caller's calls have (TunePlayback.cpp).
 */
#pragma once

#include <cstdint>
#include <memory>

#include "api/AtariText.h"
#include "api/Checkpoints.h"
#include "api/OutputStage.h"
#include "api/Saturating.h"
#include "chip/ChipEmulator.h"
#include "chip/HifiChip.h"
#include "music/MusicPlayer.h"
#include "music/PostProcessor.h"
#include "tarnwhistle/tarnwhistle.h"

using namespace tarnwhistle;  // the engine's names

namespace tarnwhistle::api {

// A checkpoint: the playback state at the start of sequence frame `frame`, and the
// band-limited chip's in hi-fi quality.
struct Checkpoint {
    int64_t frame;       // sequence frame (or tracker row) applied next
    PlaybackState play;  // the player's position, exact chip and tracker voices
};
struct HifiCheckpoint {
    int64_t frame;
    PlaybackState play;
    HifiChip hifi;
};

}  // namespace tarnwhistle::api

struct tw_tune {
    explicit tw_tune(const tw_settings& chosen);

    tw_settings settings;
    MusicPlayer player;            // the tune; chip = exact model, post = mono/left post stage
    PostProcessor rightPost;       // right channel's post-processing stage
    PlaybackState start;           // the playback state as the load left it
    int32_t weights[2][3] = {};    // stereo: per channel and voice, percent (0..200)
    std::unique_ptr<HifiChip> hifi;       // hi-fi quality, register dumps: the chip played
    std::unique_ptr<HifiChip> hifiStart;  // hifi as the load left it

    tarnwhistle::api::FrameClock clock;  // sequence frame -> first sample
    int64_t sequenceFrames = 0;    // frames of the played sequence (pass + repeats); -1 endless
    int64_t passFrames = 0;        // sample frames of the first pass
    int64_t loopFrames = 0;        // sample frames of the first pass through the loop section
    int64_t foldSpan = 0;          // sample frames after which the timing of the loop repeats
                                   // exactly (a whole number of loop passes); seeks into an
                                   // endless tune fold the synthesis back by whole spans
    int64_t foldFrames = 0;        // sequence frames of foldSpan
    int64_t fadeFrames = 0;        // sample frames of the fade
    int64_t length = 0;            // sample frames in all, saturating at INT64_MAX; -1 without end
    int64_t position = 0;          // sample frames rendered (or seeked to), saturating at
                                   // INT64_MAX
    int64_t synthAt = 0;           // the synthesis's own sample position: position less the
                                   // whole fold spans a seek skipped (see seek)
    int64_t nextFrame = 0;         // sequence frame applied next, on the synthesis's timeline
    int64_t nextFrameAt = 0;       // synthesis sample position at which it applies
    int32_t mode = 0;              // 0 unused, 1 streaming (tw_render), 2 chunks (intro timing)

    tarnwhistle::api::OutputStage stages;  // gain, DC filter, fade
    tarnwhistle::api::EndShape endShape;   // the fade or ramp before end_frame
    int32_t chunkLoopSet = 0;      // flag: tw_render_chunk has set the player's looping
    bool primePending = true;      // primeSmoothing is due after the first frame is applied

    // Renders n <= kBlock sample frames of the synthesis (no DC filter or fade) into `out`,
    // interleaved; advances position.
    static constexpr int32_t kBlock = 1024;
    void synthesise(int16_t* out, int32_t n);
    // Renders up to `frames` sample frames with every output stage; returns how many.
    // int16_t output is clamped to 16 bits; float output (full scale 1.0) is not.
    template <class Sample>
    size_t render(Sample* out, size_t frames);
    // Renders n <= kBlock sample frames with the output stages (not the end shape).
    template <class Sample>
    void renderBlock(Sample* block, int32_t n);
    // With the DC filter on, the stream starts at the first frame's level rather than
    // rising to it from silence: the exact model's smoothing filters start from the first
    // sample's level, the band-limited chip settles on it. The DC filter, settled on that
    // first sample, then starts at 0 with no step.
    void primeSmoothing();
    // Puts the stream at sample frame `frame` exactly (see tw_seek).
    void seek(int64_t frame);
    // Lengths and timing of the loaded tune under the settings; sets the stream to its start.
    void computeTiming();

    // Creates the hi-fi chip for a loaded register-dump tune in hi-fi quality; false when
    // memory cannot be had.
    bool prepareHifi();

    int32_t memberCount = 1;       // tunes in the archive the tune came from (1 when bare)
    tarnwhistle::api::TuneTexts texts;  // tw_get_text's texts, UTF-8, converted at open

    bool isRegisterDump() const;
    // True for formats that carry their own title, author and comment.
    bool textsFromFile() const;
    bool isTracker() const;

  private:
    tarnwhistle::api::CheckpointStore<tarnwhistle::api::Checkpoint> checkpoints;
    tarnwhistle::api::CheckpointStore<tarnwhistle::api::HifiCheckpoint> hifiCheckpoints;

    // Keeps a checkpoint when one is due at nextFrame.
    void offerCheckpoint();
    // Goes back to the latest checkpoint at or before sequence frame `frame` (or the start).
    void restoreBefore(int64_t frame);
    // Applies sequence frame nextFrame to the chip or the tracker voices.
    void applyNextFrame();
    // Moves the synthesis on by `samples` (within one frame) without output.
    void moveOn(int32_t samples);
    // Renders `k` samples of the current frame at `left`/`right` (exact, tracker) or `out`
    // (hi-fi, interleaved).
    void renderPiece(int16_t* out, int16_t* left, int16_t* right, int32_t k);
    // Samples rendered before a seek target so that filter histories equal an uninterrupted
    // render's.
    int64_t settleSamples() const;
};
