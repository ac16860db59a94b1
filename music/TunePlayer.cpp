/*
 * TunePlayer: starting and stopping play, the playback state as a value, and the call-size
 * render loop. Frame application is in FrameApply.h, tracker mode in Tracker.cpp.
 */
#include "music/TunePlayer.h"

#include <cstring>

namespace tarnwhistle {

namespace {
constexpr uint32_t kChipPredivisor = 1;
}  // namespace

TunePlayer::TunePlayer(const LoadedTune& loaded, uint32_t masterClockHz, int32_t sampleRateHz)
    : tune(loaded),
      state{ChipEmulator(masterClockHz, kChipPredivisor, sampleRateHz), 0, {}, 0, 0, 0, -1},
      sampleRate(sampleRateHz) {}

void TunePlayer::start() {
    state.chip.setMasterClock(tune.masterClock);
    if (isTrackerType(tune.songType)) resetTrackerVoices();
    state.chip.reset();
    state.finished = 0;
    state.currentFrame = 0;
    state.currentMixBlock = -1;
}

void TunePlayer::stop() {
    state.finished = 0;
    // A drum voice may still be reading a sample about to be released: end every drum voice.
    state.chip.stopDrums();
    for (TrackerVoice& voice : state.voices) {
        voice.active = 0;
        voice.data = nullptr;
    }
}

void TunePlayer::restorePlayback(const PlaybackState& saved) {
    state = saved;
    state.finished = 0;
    state.currentMixBlock = -1;
}

void TunePlayer::renderCalls(int16_t* buffer, int32_t count) {
    if (isMixType(tune.songType)) return;  // no synthesis: the caller's samples stay
    if (isTrackerType(tune.songType)) {
        renderTracker(buffer, count);
        return;
    }
    // Samples per frame; a frame rate outside 1..sampleRate is taken as the nearest limit so
    // that every frame lasts at least one sample.
    const int32_t rate = std::max<int32_t>(sampleRate, 1);
    const int32_t spf = rate / std::clamp<int32_t>(tune.frameRate, 1, rate);
    // A frame period already overrun (after a tune with a lower frame rate) ends now: the
    // next frame is applied at once and the loop never produces more than count.
    state.sampleInFrame = std::clamp<int32_t>(state.sampleInFrame, 0, spf);
    int16_t* p = buffer;
    int32_t left = count;
    while (left > 0) {
        const int32_t n = std::min(spf - state.sampleInFrame, left);
        state.sampleInFrame += n;
        if (state.sampleInFrame >= spf) {
            playFrame();
            state.sampleInFrame -= spf;
        }
        if (n > 0) {
            state.chip.generate(p, n);
            p += n;
        }
        left -= n;
    }
}

void TunePlayer::useFrameAlignedTiming(const FrameClock& frameClock) {
    timing = Timing::kFrameAligned;
    clock = frameClock;
    setNextFrame(0);
    streamAt = 0;
}

void TunePlayer::renderFrameAligned(int16_t* buffer, int32_t count) {
    if (isMixType(tune.songType)) return;  // no synthesis: the caller's samples stay
    const bool tracker = isTrackerType(tune.songType);
    int32_t done = 0;
    while (done < count) {
        while (streamAt >= sequenceFrameAt) {
            if (tracker) {
                applySequenceRow();
            } else {
                applySequenceFrame(state.chip);
            }
        }
        const int32_t k =
            static_cast<int32_t>(std::min<int64_t>(sequenceFrameAt - streamAt, count - done));
        if (tracker) {
            std::memset(buffer + done, 0, sizeof(int16_t) * static_cast<size_t>(k));
            mixTrackerVoices(buffer + done, k);
        } else {
            state.chip.generate(buffer + done, k);
        }
        done += k;
        streamAt += k;
    }
}

}  // namespace tarnwhistle
