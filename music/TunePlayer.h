/*
 * TunePlayer: plays one LoadedTune. It owns the one playback state (the exact chip, the next
 * frame or row, the tracker voices, the position in the frame period) and the one timing
 * model that decides where frames apply; the loaded tune itself it only reads.
 *
 * Two timings, an option of the player:
 *  - call-size (the intro's): a buffer of n samples is cut at frame periods of
 *    sampleRate / frameRate samples (integer division; 882 at 44100 Hz and 50 Hz), counted
 *    by sampleInFrame across calls; a frame applies at the start of the piece of a call that
 *    completes its period, so frame starts move with the call sizes. Tracker rows come every
 *    sampleRate / 50 samples, counted by trackerSamplesLeft.
 *  - frame-aligned (the library's): sequence frame n (register frames or tracker rows, loops
 *    unrolled) applies at sample floor(n x rate / fps) of the stream (FrameClock), exactly,
 *    whatever sizes the calls have.
 * Samples are signed 16-bit mono; tracker voices mix by 16-bit wrapping addition.
 */
#pragma once

#include <algorithm>
#include <cstdint>

#include "chip/ChipEmulator.h"
#include "chip/ChipModel.h"
#include "music/LoadedTune.h"
#include "music/Saturating.h"

namespace tarnwhistle {

// One tracker voice (mixed by the player itself, not by the chip).
struct TrackerVoice {
    const uint8_t* data = nullptr;  // into a DrumSample, not owned
    int32_t size = 0;               // bytes
    uint32_t position = 0;          // 16.16 fixed point read position; wraps mod 2^32
    int32_t repeatLength = 0;       // bytes
    int32_t volume = 0;             // 0..63
    int32_t frequency = 0;          // 0..65535, bytes per second at shift 0
    int32_t loop = 0;               // 0 or 0x40
    int32_t active = 0;             // flag
};

// Where a tune is in its playing, apart from what was loaded: a plain value, copied for seek
// checkpoints and put back by TunePlayer::restorePlayback.
struct PlaybackState {
    static constexpr int32_t kMaxVoices = LoadedTune::kMaxVoices;
    ChipEmulator chip;                // the exact chip model's whole state
    int32_t currentFrame = 0;         // next register frame or tracker row
    TrackerVoice voices[kMaxVoices];  // tracker voices (positions point into the samples)
    int32_t sampleInFrame = 0;        // call-size timing: samples produced in the frame period
    int32_t trackerSamplesLeft = 0;   // call-size timing: samples before the next tracker row
    int32_t finished = 0;             // flag: a non-looping song ran past its last frame
    int32_t currentMixBlock = -1;     // MIX1 block index; -1 after restart and load
};

enum class Timing : int32_t {
    kCallSize,      // the intro's: frames where the calls put them
    kFrameAligned,  // the library's: sequence frame n at sample floor(n x rate / fps)
};

class TunePlayer {
  public:
    static constexpr int32_t kMaxVoices = PlaybackState::kMaxVoices;

    // Plays `tune` (which must outlive the player) at sampleRateHz; the chip starts at
    // masterClockHz, predivisor 1. Call-size timing, not looping.
    TunePlayer(const LoadedTune& tune, uint32_t masterClockHz, int32_t sampleRateHz);
    TunePlayer(const TunePlayer&) = delete;
    TunePlayer& operator=(const TunePlayer&) = delete;

    // After a successful load: the chip at the tune's master clock and reset, the first
    // frame next, not finished; a tracker tune's voices silent and its first row due.
    void start();
    // After the tune was released: no voice reads its samples any more; not finished.
    void stop();
    // currentFrame = 0, currentMixBlock = -1; nothing else.
    void restart() {
        state.currentFrame = 0;
        state.currentMixBlock = -1;
    }
    // loopEnabled = 1 only when mode is exactly 1.
    void setLooping(int32_t mode) { loopEnabled = (mode == 1) ? 1 : 0; }

    // The playback state as it is now, and back to one taken from this tune (not finished,
    // no MIX1 block).
    const PlaybackState& playbackState() const { return state; }
    void restorePlayback(const PlaybackState& saved);

    // Fills count samples of a loaded tune under the player's timing: the exact chip's
    // output (register dumps) or the voices' mix (tracker tunes); a MIX1 tune leaves them as
    // they are. No post-processing.
    void render(int16_t* buffer, int32_t count) {
        if (timing == Timing::kCallSize) {
            renderCalls(buffer, count);
        } else {
            renderFrameAligned(buffer, count);
        }
    }

    // --- Call-size timing ---
    // render's call-size timing: frames applied where this call puts them.
    void renderCalls(int16_t* buffer, int32_t count);

    // --- Frame-aligned timing ---
    // Switches to frame-aligned timing at `clock` (rate and frames or rows a second) from
    // sequence frame 0 at stream sample 0.
    void useFrameAlignedTiming(const FrameClock& frameClock);
    // render's frame-aligned timing: each sequence frame applied at its own stream sample.
    void renderFrameAligned(int16_t* buffer, int32_t count);
    // Sequence frame applied next and the stream sample it applies at.
    int64_t nextFrame() const { return sequenceFrame; }
    int64_t nextFrameAt() const { return sequenceFrameAt; }
    // Puts the clock at sequence frame `frame` (the state restored to match it).
    void setNextFrame(int64_t frame) {
        sequenceFrame = frame;
        sequenceFrameAt = clock.startOf(frame);
    }
    // Applies sequence frame nextFrame() of a register dump to `target`, and moves the clock
    // on by one frame.
    template <ChipModel Chip>
    void applySequenceFrame(Chip& target) {
        playFrameOn(target);
        setNextFrame(sequenceFrame + 1);
    }
    // The same for a tracker tune: its next row into the voices.
    void applySequenceRow() {
        updateTrackerVoices();
        setNextFrame(sequenceFrame + 1);
    }
    const FrameClock& frameClock() const { return clock; }
    Timing timingModel() const { return timing; }

    // --- Frame player (FrameApply.h) ---
    // Applies frame currentFrame to the exact chip and advances.
    void playFrame() { playFrameOn(state.chip); }
    // The same for any chip model (chip/ChipModel.h).
    template <ChipModel Chip>
    void playFrameOn(Chip& target);
    // Decodes and starts one YM6 effect from the frame bytes at the three indices.
    template <ChipModel Chip>
    void readEffectOn(Chip& target, const uint8_t* frame, int32_t codeByte, int32_t predivisorByte,
                      int32_t countByte);

    // --- Tracker mode (Tracker.cpp, TrackerAdvance.cpp) ---
    // Every voice inactive, the next row due at once.
    void resetTrackerVoices() {
        for (TrackerVoice& voice : state.voices) voice.active = 0;
        state.trackerSamplesLeft = 0;
    }
    // Reads row currentFrame into the voices and advances.
    void updateTrackerVoices();
    // Adds n samples of one voice into buffer (16-bit wrapping add).
    void mixTrackerVoice(TrackerVoice& voice, int16_t* buffer, int32_t n) const;
    // Adds n samples of every voice of the tune into buffer.
    void mixTrackerVoices(int16_t* buffer, int32_t n);
    // Fills count samples from the tracker voices (call-size timing).
    void renderTracker(int16_t* buffer, int32_t count);
    // Moves one voice on by n samples exactly as mixTrackerVoice would, without mixing.
    void advanceTrackerVoice(TrackerVoice& voice, int32_t n) const;
    // Moves every voice of the tune on by n samples.
    void advanceTrackerVoices(int32_t n);
    // A voice's read step per output sample, 16.16 fixed point (wraps mod 2^32).
    uint32_t trackerStep(const TrackerVoice& voice) const;

    const LoadedTune& tune;   // what is played; never changed here
    PlaybackState state;      // the one playback state
    int32_t loopEnabled = 0;  // flag
    int32_t sampleRate = 0;   // Hz

  private:
    int32_t voicesInRow() const { return std::clamp<int32_t>(tune.voiceCount, 0, kMaxVoices); }

    Timing timing = Timing::kCallSize;
    FrameClock clock;             // frame-aligned timing: sequence frame -> first sample
    int64_t sequenceFrame = 0;    // frame-aligned timing: sequence frame applied next
    int64_t sequenceFrameAt = 0;  // frame-aligned timing: the stream sample it applies at
    int64_t streamAt = 0;         // frame-aligned render: stream samples rendered so far
};

}  // namespace tarnwhistle

#include "music/FrameApply.h"
