/*
 * Choosing the synthesis of a tw_tune, and the stereo placement of the chip's voices.
 */
#include "api/Synthesis.h"

#include <new>

#include "api/Syntheses.h"

namespace tarnwhistle::api {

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

std::unique_ptr<Synthesis> makeSynthesis(TunePlayer& player, const tw_settings& settings,
                                         bool* noMemory) {
    *noMemory = false;
    const int32_t songType = player.tune.songType;
    int32_t weights[2][3];
    layoutWeights(settings.layout, settings.separation, weights);
    std::unique_ptr<Synthesis> made;
    if (isRegisterDumpType(songType) && settings.quality == 1) {
        made.reset(new (std::nothrow) HifiSynthesis(player, settings.sample_rate, settings.channels,
                                                    weights, settings.mute));
    } else if (isRegisterDumpType(songType)) {
        made.reset(new (std::nothrow)
                       ExactSynthesis(player, settings.channels, weights, settings.mute));
    } else if (isTrackerType(songType)) {
        made.reset(new (std::nothrow) TrackerSynthesis(player, settings.channels));
    } else {
        return nullptr;  // MIX1: nothing to synthesise
    }
    if (!made) *noMemory = true;
    return made;
}

}  // namespace tarnwhistle::api
