/*
 * ExactSynthesis (Syntheses.h): register dumps through the exact chip model, then the
 * post-processing stages.
 */
#include <cstring>

#include "api/Syntheses.h"

namespace tarnwhistle::api {

namespace {
// The chip's and the post-processing stage's 1-2-1 low-passes each look two samples back,
// so four rendered samples give both the histories of an uninterrupted render. (The echo
// and the feedback delay, which would need their whole history, are never switched on by
// the library.)
constexpr int64_t kLowPassReach = 4;
}  // namespace

ExactSynthesis::ExactSynthesis(TunePlayer& tunePlayer, int32_t channelCount,
                               const int32_t placement[2][3], int32_t mute)
    : player(tunePlayer), channels(channelCount) {
    std::memcpy(weights, placement, sizeof weights);
    // The chip leaves muted voices out of its mix (their digidrums and SIDs too); part of
    // its state, so every checkpoint carries it.
    player.state.chip.mutedVoices = mute;
}

void ExactSynthesis::applyFrame() {
    offerCheckpoint(player.nextFrame());
    player.applySequenceFrame(player.state.chip);
}

void ExactSynthesis::renderPiece(int16_t* out, int32_t offset, int32_t k) {
    ChipEmulator& chip = player.state.chip;
    if (channels == 1) {
        chip.generate(out + offset, k);  // mono: straight into the block
    } else {
        chip.generateStereo(left + offset, right + offset, k, weights);
    }
}

void ExactSynthesis::finishBlock(int16_t* out, int32_t n) {
    if (channels == 1) {
        post.postProcess(out, n);
        return;
    }
    post.postProcess(left, n);
    rightPost.postProcess(right, n);
    for (int32_t i = 0; i < n; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

void ExactSynthesis::primeSmoothing() {
    // A copy of the chip renders the first sample; its history then holds that sample
    // unfiltered, the level both smoothing filters start from.
    ChipEmulator& chip = player.state.chip;
    ChipEmulator probe = chip;
    int16_t first[2];
    if (channels == 1) {
        probe.generate(first, 1);
    } else {
        probe.generateStereo(first, first + 1, 1, weights);
    }
    for (int c = 0; c < channels; ++c) {
        const int16_t level = probe.filterHistory[c][1];
        chip.filterHistory[c][0] = chip.filterHistory[c][1] = level;
        PostProcessor& stage = c == 0 ? post : rightPost;
        stage.lowPassHistory[0] = stage.lowPassHistory[1] = level;
    }
}

void ExactSynthesis::clearHistory() {
    post.clearHistory();
    rightPost.clearHistory();
}

int64_t ExactSynthesis::settleSamples() const {
    return kLowPassReach;
}

}  // namespace tarnwhistle::api
