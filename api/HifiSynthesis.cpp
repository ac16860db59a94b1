/*
 * HifiSynthesis (Syntheses.h): register dumps through the band-limited chip.
 */
#include "api/OutputStage.h"
#include "api/Syntheses.h"

namespace tarnwhistle::api {

HifiSynthesis::HifiSynthesis(MusicPlayer& player, int32_t sampleRateHz, int32_t channelCount,
                             const int32_t weights[2][3])
    : music(player), channels(channelCount), chip(player.tune.masterClock, 1, sampleRateHz) {
    // The headroom belongs to the band-limited chip: tracker tunes sound as in exact mode.
    chip.setOutputScale(kHifiHeadroomQ16);
    const int32_t mono[2][3] = {{100, 100, 100}, {100, 100, 100}};
    chip.setOutput(channels, channels == 2 ? weights : mono);
}

void HifiSynthesis::applyFrame() {
    offerCheckpoint(music.playback.nextFrame());
    music.playback.applySequenceFrame(chip);
}

void HifiSynthesis::restore(const HifiCheckpoint& c) {
    PlaybackState& state = music.playback.state;
    state.currentFrame = c.currentFrame;
    state.finished = 0;
    chip = c.chip;
}

}  // namespace tarnwhistle::api
