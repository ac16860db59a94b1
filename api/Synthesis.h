/*
 * The synthesis of one tw_tune: what turns the frames its player applies into samples. One
 * role, three implementations (Syntheses.h): the exact chip model, the band-limited (hi-fi)
 * chip, and the tracker voices. Each keeps its own checkpoints for seeks, of its own type
 * (CheckpointedSynthesis below).
 *
 * The stream's timing is not here: the tune's TunePlayer (frame-aligned timing) says which
 * sequence frame comes next and at which sample; the caller applies frames at those samples
 * (applyFrame) and renders the pieces between them (renderPiece), a block of at most kBlock
 * sample frames at a time, then finishBlock. Samples are signed 16-bit, interleaved when
 * stereo.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "api/Checkpoints.h"
#include "tarnwhistle/tarnwhistle.h"

namespace tarnwhistle {
class TunePlayer;
}

namespace tarnwhistle::api {

class Synthesis {
  public:
    static constexpr int32_t kBlock = 1024;  // sample frames per block at most

    virtual ~Synthesis() = default;

    // Keeps the state as the load left it: the start of sequence frame 0.
    virtual void markStart() = 0;
    // Checkpoints every `spacing` sequence frames (>= 1); drops those kept.
    virtual void configureCheckpoints(int64_t spacing) = 0;
    // Goes back to the latest checkpoint at or before sequence frame `frame`, or to the
    // start; returns the sequence frame it holds (the next to apply).
    virtual int64_t restoreBefore(int64_t frame) = 0;

    // Applies the player's next sequence frame, keeping a checkpoint first when one is due.
    virtual void applyFrame() = 0;
    // Renders k sample frames of the frame playing at sample frame `offset` of the block
    // that finishBlock will hand over at `out`.
    virtual void renderPiece(int16_t* out, int32_t offset, int32_t k) = 0;
    // Completes the block of n sample frames at `out` (post-processing, interleaving).
    virtual void finishBlock(int16_t* out, int32_t n) = 0;
    // Moves on by `samples` (within one frame) without output.
    virtual void moveOn(int32_t samples) = 0;

    // The DC filter is on: the stream starts at the first frame's level rather than rising
    // to it from silence (called once the first frame is applied).
    virtual void primeSmoothing() = 0;
    // Clears the filter histories (a seek replays what they need).
    virtual void clearHistory() = 0;
    // Sample frames a seek renders before its target so that every history equals that of
    // an uninterrupted render.
    virtual int64_t settleSamples() const = 0;
    // After a seek moved on without output: the output starts on the levels of the moment.
    virtual void settleAfterMoving() {}

    // Chip register r (0..13) as the chip played holds it; 0 when there is no chip.
    virtual int32_t getRegister(int32_t r) const = 0;
};

// A Synthesis whose checkpoints are values of type `Checkpoint` (a `frame` field, the
// sequence frame applied next, and whatever the implementation restores). The implementation
// says how to take one (capture) and how to put one back (restore).
template <class Checkpoint>
class CheckpointedSynthesis : public Synthesis {
  public:
    void markStart() override { start.emplace(capture(0)); }
    void configureCheckpoints(int64_t spacing) override { checkpoints.configure(spacing); }
    int64_t restoreBefore(int64_t frame) override {
        const Checkpoint* kept = checkpoints.atOrBefore(frame);
        restore(kept != nullptr ? *kept : *start);
        return kept != nullptr ? kept->frame : 0;
    }

  protected:
    // The state at the start of sequence frame `frame`, as a checkpoint.
    virtual Checkpoint capture(int64_t frame) const = 0;
    virtual void restore(const Checkpoint& checkpoint) = 0;
    // Keeps a checkpoint when one is due at sequence frame `frame`.
    void offerCheckpoint(int64_t frame) {
        if (checkpoints.wants(frame)) checkpoints.keep(capture(frame));
    }

  private:
    CheckpointStore<Checkpoint> checkpoints;
    std::optional<Checkpoint> start;  // the state as the load left it
};

// The synthesis for the tune `player` plays, under `settings`: hi-fi (register dumps in
// quality 1), exact (register dumps in quality 0) or tracker voices; null for a MIX1 tune
// (nothing to synthesise) or when memory cannot be had (*noMemory then set).
std::unique_ptr<Synthesis> makeSynthesis(TunePlayer& player, const tw_settings& settings,
                                         bool* noMemory);

}  // namespace tarnwhistle::api
