/*
 * Rendering, seeking and the output stages of one tune.
 *
 * The synthesis, its timing and seeks are in TunePlayback.cpp. After the synthesis: the
 * output stages (OutputStage.cpp).
 */
#include "api/Tune.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

using namespace tarnwhistle;  // the engine's names

namespace {

// Stereo weights (percent) of the left channel for voices placed left, centre, right.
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

// Stores stage output: clamped to 16 bits, or as float with full scale 1.0, unclamped.
inline void store(int16_t& out, int32_t v) {
    out = static_cast<int16_t>(std::clamp(v, -32768, 32767));
}
inline void store(float& out, int32_t v) {
    out = static_cast<float>(v) * (1.0f / 32768.0f);
}

}  // namespace

tw_tune::tw_tune(const tw_settings& chosen)
    : settings(chosen),
      player(chosen.sample_rate),
      start{ChipEmulator(kDefaultMasterClockHz, 1, chosen.sample_rate), 0, {}, 0, 0} {
    layoutWeights(settings.layout, settings.separation, weights);
}

void tw_tune::primeSmoothing() {
    if (settings.dc_filter != 1 || !isRegisterDump()) return;
    if (hifi) {
        hifi->settle();  // the band-limited chip starts at the first frame's level
        return;
    }
    // A copy of the chip renders the first sample; its history then holds that sample
    // unfiltered, the level both smoothing filters start from.
    ChipEmulator probe = player.chip;
    int16_t first[2];
    if (settings.channels == 1) {
        probe.generate(first, 1);
    } else {
        probe.generateStereo(first, first + 1, 1, weights);
    }
    for (int c = 0; c < settings.channels; ++c) {
        const int16_t level = probe.filterHistory[c][1];
        player.chip.filterHistory[c][0] = player.chip.filterHistory[c][1] = level;
        PostProcessor& post = c == 0 ? player.post : rightPost;
        post.lowPassHistory[0] = post.lowPassHistory[1] = level;
    }
}

bool tw_tune::prepareHifi() {
    stages.configure(settings.sample_rate, settings.gain_db, settings.dc_filter == 1);
    // Muted voices: the exact chip leaves them out of its mix; the band-limited one weighs
    // them 0. Tracker tunes have no chip voices to mute.
    player.chip.mutedVoices = settings.mute;
    if (settings.quality != 1 || !isRegisterDump()) return true;
    hifi.reset(new (std::nothrow) HifiChip(player.masterClock, 1, settings.sample_rate));
    if (!hifi) return false;
    // The headroom belongs to the band-limited chip: tracker tunes sound as in exact mode.
    hifi->setOutputScale(tarnwhistle::api::kHifiHeadroomQ16);
    int32_t heard[2][3] = {{100, 100, 100}, {100, 100, 100}};
    if (settings.channels == 2) std::memcpy(heard, weights, sizeof heard);
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < 3; ++v) {
            if ((settings.mute >> v & 1) != 0) heard[c][v] = 0;
        }
    }
    hifi->setOutput(settings.channels, heard);
    hifiStart.reset(new (std::nothrow) HifiChip(*hifi));
    return hifiStart != nullptr;
}

bool tw_tune::isRegisterDump() const {
    return isRegisterDumpType(player.songType);
}

bool tw_tune::textsFromFile() const {
    return player.songType != kSongYm2 && player.songType != kSongYm3;
}

bool tw_tune::isTracker() const {
    return isTrackerType(player.songType);
}

template <class Sample>
size_t tw_tune::render(Sample* out, size_t frames) {
    const int32_t channels = settings.channels;
    int64_t want = static_cast<int64_t>(std::min<uint64_t>(frames, INT64_MAX / 4));
    if (length >= 0) want = std::min(want, length - position);
    if (want <= 0) return 0;
    int64_t done = 0;
    while (done < want) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(kBlock, want - done));
        Sample* block = out + done * channels;
        const int64_t at = position;
        renderBlock(block, n);
        // Before end_frame: the fade or ramp on the finished samples.
        if (endShape.touches(at, n)) endShape.run(block, n, channels, at);
        done += n;
    }
    return static_cast<size_t>(done);
}

template <class Sample>
void tw_tune::renderBlock(Sample* block, int32_t n) {
    const int32_t channels = settings.channels;
    const int32_t samples = n * channels;
    const int64_t at = position;
    int16_t synthesis[kBlock * 2];
    int32_t staged[kBlock * 2];
    if constexpr (std::is_same_v<Sample, int16_t>) {
        if (stages.passes(at, n) || stages.onlyDc(at, n)) {
            // 16-bit output with at most the DC filter: straight into the caller's buffer.
            synthesise(block, n);
            if (!stages.passes(at, n)) stages.runDc(block, n, channels);
            return;
        }
    }
    synthesise(synthesis, n);
    if (stages.passes(at, n)) {  // float output, nothing to apply: straight across
        for (int32_t i = 0; i < samples; ++i) store(block[i], synthesis[i]);
        return;
    }
    for (int32_t i = 0; i < samples; ++i) staged[i] = synthesis[i];
    stages.run(staged, n, channels, at);
    for (int32_t i = 0; i < samples; ++i) store(block[i], staged[i]);
}

template size_t tw_tune::render<int16_t>(int16_t*, size_t);
template size_t tw_tune::render<float>(float*, size_t);
