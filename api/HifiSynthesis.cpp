/*
 * HifiSynthesis (Syntheses.h): register dumps through the band-limited chip.
 */
#include <cstring>

#include "api/OutputStage.h"
#include "api/Syntheses.h"

namespace tarnwhistle::api {

HifiSynthesis::HifiSynthesis(TunePlayer& tunePlayer, int32_t sampleRateHz, int32_t channelCount,
                             const int32_t weights[2][3], int32_t mute)
    : player(tunePlayer),
      channels(channelCount),
      chip(tunePlayer.tune.masterClock, 1, sampleRateHz) {
    // The headroom belongs to the band-limited chip: tracker tunes sound as in exact mode.
    chip.setOutputScale(kHifiHeadroomQ16);
    // Percent per channel and voice; muted voices weigh 0.
    int32_t heard[2][3] = {{100, 100, 100}, {100, 100, 100}};
    if (channels == 2) std::memcpy(heard, weights, sizeof heard);
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < 3; ++v) {
            if (((mute >> v) & 1) != 0) heard[c][v] = 0;
        }
    }
    chip.setOutput(channels, heard);
}

void HifiSynthesis::applyFrame() {
    offerCheckpoint(player.nextFrame());
    player.applySequenceFrame(chip);
}

void HifiSynthesis::restore(const HifiCheckpoint& c) {
    PlaybackState& state = player.state;
    state.currentFrame = c.currentFrame;
    state.finished = 0;
    chip = c.chip;
}

}  // namespace tarnwhistle::api
