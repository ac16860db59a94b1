/*
 * TrackerSynthesis (Syntheses.h): the player's tracker voices, mixed and post-processed.
 */
#include <cstring>

#include "api/Syntheses.h"

namespace tarnwhistle::api {

namespace {
// The post-processing stage's 1-2-1 low-pass looks two samples back (see ExactSynthesis).
constexpr int64_t kLowPassReach = 4;
}  // namespace

TrackerSynthesis::TrackerSynthesis(TunePlayer& tunePlayer, int32_t channelCount)
    : player(tunePlayer), channels(channelCount) {}

void TrackerSynthesis::applyFrame() {
    // The checkpoint is offered before the row is applied, so it holds the state at the start of
    // that sequence frame.
    offerCheckpoint(player.nextFrame());
    player.applySequenceRow();
}

void TrackerSynthesis::renderPiece(int16_t* out, int32_t offset, int32_t k) {
    // Mono mixes straight into the caller's block at `offset`; stereo mixes into the mono buffer
    // at the same offset and is copied out in finishBlock.
    int16_t* mix = (channels == 1 ? out : mono) + offset;
    // The piece is cleared before the voices are mixed into it.
    std::memset(mix, 0, sizeof(int16_t) * static_cast<size_t>(k));
    player.mixTrackerVoices(mix, k);
}

void TrackerSynthesis::finishBlock(int16_t* out, int32_t n) {
    int16_t* mix = channels == 1 ? out : mono;
    // Post-processing runs once over the whole block, after every piece, so its low-pass history
    // carries across piece boundaries.
    post.postProcess(mix, n);
    if (channels == 2) {
        // Both stereo channels take the post-processed mono sample: out[0] and out[1] get mono[0],
        // out[2] and out[3] get mono[1].
        for (int32_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = mono[i];
    }
}

int64_t TrackerSynthesis::settleSamples() const {
    return kLowPassReach;
}

TrackerCheckpoint TrackerSynthesis::capture(int64_t frame) const {
    TrackerCheckpoint c{frame, player.state.currentFrame, {}};
    std::memcpy(c.voices, player.state.voices, sizeof c.voices);
    return c;
}

void TrackerSynthesis::restore(const TrackerCheckpoint& c) {
    PlaybackState& state = player.state;
    state.currentFrame = c.currentFrame;
    // Clearing `finished` lets a seek back from the end play on from the checkpoint.
    state.finished = 0;
    std::memcpy(state.voices, c.voices, sizeof c.voices);
}

}  // namespace tarnwhistle::api
