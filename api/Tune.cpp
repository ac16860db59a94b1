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

// Stores stage output: clamped to 16 bits, or as float with full scale 1.0, unclamped.
inline void store(int16_t& out, int32_t v) {
    out = static_cast<int16_t>(std::clamp(v, -32768, 32767));
}
inline void store(float& out, int32_t v) {
    out = static_cast<float>(v) * (1.0f / 32768.0f);
}

}  // namespace

tw_tune::tw_tune(const tw_settings& chosen)
    : settings(chosen), playback(tune, kDefaultMasterClockHz, chosen.sample_rate) {}

bool tw_tune::load(const void* image, uint32_t size, int32_t member, int32_t* tuneCount,
                   const char** why) {
    if (tune.load(image, size, member, tuneCount, settings.sample_rate) == 0) {
        *why = tune.lastError;
        return false;
    }
    playback.start();
    playback.setLooping(1);
    return true;
}

bool tw_tune::prepareSynthesis() {
    stages.configure(settings.sample_rate, settings.gain_db, settings.dc_filter == 1);
    bool noMemory = false;
    synthesis = tarnwhistle::api::makeSynthesis(playback, settings, &noMemory);
    return !noMemory;
}

bool tw_tune::isRegisterDump() const {
    return isRegisterDumpType(tune.songType);
}

bool tw_tune::textsFromFile() const {
    return tune.songType != kSongYm2 && tune.songType != kSongYm3;
}

bool tw_tune::isTracker() const {
    return isTrackerType(tune.songType);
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
