/*
 * The three syntheses of a tw_tune (the Synthesis interface, Synthesis.h), each with its own
 * checkpoint type:
 *  - ExactSynthesis: register dumps through the engine's exact chip model (the player's),
 *    then the post-processing stages (one per channel).
 *  - HifiSynthesis: register dumps through the band-limited chip (HifiChip) at the chip's
 *    own timing, with its headroom; no smoothing filters, no post-processing.
 *  - TrackerSynthesis: tracker tunes, the player's sample voices mixed and post-processed
 *    (stereo gets the mono mix on both channels).
 * Each plays through the tune's TunePlayer (frame-aligned timing), which it does not own.
 * Samples are signed 16-bit; stereo weights are percent per channel and voice (0..200).
 */
#pragma once

#include <cstdint>

#include "api/Synthesis.h"
#include "chip/HifiChip.h"
#include "music/PostProcessor.h"
#include "music/TunePlayer.h"

namespace tarnwhistle::api {

// Stereo weights (percent) per channel and voice for voices placed as `layout` says.
void layoutWeights(tw_layout layout, int32_t separation, int32_t weights[2][3]);

struct ExactCheckpoint {
    int64_t frame;       // sequence frame applied next
    PlaybackState play;  // the player's position, exact chip and voices
};

class ExactSynthesis final : public CheckpointedSynthesis<ExactCheckpoint> {
  public:
    // channels: 1 or 2; weights: stereo placement (layoutWeights); mute: voices left out of
    // the mix (bit 0 voice A, bit 1 B, bit 2 C).
    ExactSynthesis(TunePlayer& player, int32_t channels, const int32_t weights[2][3], int32_t mute);

    void applyFrame() override;
    void renderPiece(int16_t* out, int32_t offset, int32_t k) override;
    void finishBlock(int16_t* out, int32_t n) override;
    void moveOn(int32_t samples) override { player.state.chip.advance(samples); }
    void primeSmoothing() override;
    void clearHistory() override;
    int64_t settleSamples() const override;
    int32_t getRegister(int32_t r) const override { return player.state.chip.getRegister(r); }

  private:
    ExactCheckpoint capture(int64_t frame) const override {
        return {frame, player.playbackState()};
    }
    void restore(const ExactCheckpoint& c) override { player.restorePlayback(c.play); }

    TunePlayer& player;       // the tune's player; its chip is the exact model played
    PostProcessor post;       // the mono or left channel's post-processing stage
    PostProcessor rightPost;  // the right channel's post-processing stage
    int32_t channels = 1;
    int32_t weights[2][3] = {};
    int16_t left[kBlock] = {};  // stereo: the channels of a block before interleaving
    int16_t right[kBlock] = {};
};

struct HifiCheckpoint {
    int64_t frame;         // sequence frame applied next
    int32_t currentFrame;  // the player's next register frame
    HifiChip chip;         // the band-limited chip's whole state
};

class HifiSynthesis final : public CheckpointedSynthesis<HifiCheckpoint> {
  public:
    // As ExactSynthesis; muted voices are weighed 0.
    HifiSynthesis(TunePlayer& player, int32_t sampleRateHz, int32_t channels,
                  const int32_t weights[2][3], int32_t mute);

    void applyFrame() override;
    void renderPiece(int16_t* out, int32_t offset, int32_t k) override {
        chip.generate(out + static_cast<ptrdiff_t>(offset) * channels, k);
    }
    void finishBlock(int16_t*, int32_t) override {}  // nothing after the chip
    void moveOn(int32_t samples) override { chip.advance(samples); }
    void primeSmoothing() override { chip.settle(); }
    void clearHistory() override {}  // the band-limited chip keeps no filter history
    int64_t settleSamples() const override { return HifiChip::kSettleSamples; }
    void settleAfterMoving() override { chip.settle(); }
    int32_t getRegister(int32_t r) const override { return chip.getRegister(r); }

  private:
    HifiCheckpoint capture(int64_t frame) const override {
        return {frame, player.state.currentFrame, chip};
    }
    void restore(const HifiCheckpoint& c) override;

    TunePlayer& player;  // the tune's player
    int32_t channels = 1;
    HifiChip chip;  // the chip played
};

struct TrackerCheckpoint {
    int64_t frame;                                   // sequence row applied next
    int32_t currentFrame;                            // the player's next row
    TrackerVoice voices[PlaybackState::kMaxVoices];  // positions point into the samples
};

class TrackerSynthesis final : public CheckpointedSynthesis<TrackerCheckpoint> {
  public:
    TrackerSynthesis(TunePlayer& player, int32_t channels);

    void applyFrame() override;
    void renderPiece(int16_t* out, int32_t offset, int32_t k) override;
    void finishBlock(int16_t* out, int32_t n) override;
    void moveOn(int32_t samples) override { player.advanceTrackerVoices(samples); }
    void primeSmoothing() override {}  // the mix starts at 0 by itself
    void clearHistory() override { post.clearHistory(); }
    int64_t settleSamples() const override;
    int32_t getRegister(int32_t) const override { return 0; }  // no chip plays

  private:
    TrackerCheckpoint capture(int64_t frame) const override;
    void restore(const TrackerCheckpoint& c) override;

    TunePlayer& player;  // the tune's player; its voices are mixed
    PostProcessor post;  // the post-processing stage of the mix
    int32_t channels = 1;
    int16_t mono[kBlock] = {};  // stereo: the mix of a block before it goes to both channels
};

}  // namespace tarnwhistle::api
