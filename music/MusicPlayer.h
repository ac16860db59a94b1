/*
 * MusicPlayer: the music object the intro's tune service drives (gMusic): one LoadedTune
 * (`tune`: frames, samples, texts, format facts; never changed by playing), the TunePlayer
 * that plays it with the intro's call-size timing (`playback`: the one playback state,
 * with the embedded YM2149 model), and the post-processing stage run over every rendered
 * buffer (`post`, reached through the forwarding setters below). Output is signed 16-bit
 * mono PCM.
 *
 * Results are ints: 1 success, 0 failure with a static text in lastError. Nothing throws.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "chip/ChipEmulator.h"
#include "chip/ChipModel.h"
#include "music/LoadedTune.h"
#include "music/PostProcessor.h"
#include "music/TunePlayer.h"

namespace tarnwhistle {

class MusicPlayer {
  public:
    static constexpr int32_t kMaxVoices = PlaybackState::kMaxVoices;
    static constexpr int32_t kTrackerRowsPerSecond = LoadedTune::kTrackerRowsPerSecond;

    // Post-processing at its defaults, the chip at 2 MHz, predivisor 1 and sampleRate; no
    // tune; not looping.
    explicit MusicPlayer(int32_t sampleRate);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // --- Public operations (tune service) ---
    // Loads a tune image (plain, or the first file member of an LZH archive).
    // 1 ok, 0 fail (lastError set, object empty).
    int loadFromMemory(const void* image, uint32_t size);
    // Loads tune `member` (0-based) of an image: in an LZH archive, the tunes are the file
    // members whose unpacked bytes start with a magic of the formats read here
    // (LoadedTune::isTuneImage), in archive order, other members skipped; a bare image is
    // tune 0. On success *tuneCount holds the tunes counted (up to the first member that
    // cannot be unpacked; 1 for a bare image). A member past the last tune fails with
    // kMsgMemberPastLast, an archive without tunes with kMsgNoTune, a member that cannot be
    // unpacked before the wanted tune with its own refusal. 1 ok, 0 fail (lastError set,
    // object empty).
    int loadTuneFromMemory(const void* image, uint32_t size, int32_t member, int32_t* tuneCount);
    // Releases the tune; harmless when empty.
    void unload();
    // Fills count samples; 0 when the song has finished, else 1.
    int renderSamples(int16_t* buffer, int32_t count);
    // loopEnabled = 1 only when mode is exactly 1.
    void setLooping(int32_t mode) { playback.setLooping(mode); }

    // --- Post-processing (the stage `post`; see PostProcessor.h) ---
    void setEcho(int32_t on, int32_t delayMs, int32_t gainPercent) {
        post.setEcho(on, delayMs, gainPercent);
    }
    void setDelay(int32_t on, int32_t delayMs, int32_t gainPercent) {
        post.setDelay(on, delayMs, gainPercent);
    }
    void setLowPass(int32_t on) { post.setLowPass(on); }
    void clearHistory() { post.clearHistory(); }
    void postProcess(int16_t* buffer, int32_t count) { post.postProcess(buffer, count); }

    // --- Small setters and position ---
    void setFrameRate(int32_t framesPerSecond) { tune.frameRate = framesPerSecond; }
    void setAttributes(uint32_t bits) { tune.attributes = bits; }
    void setLastError(const char* message) { lastError = message; }
    // currentFrame = 0, currentMixBlock = -1; nothing else.
    void restart() { playback.restart(); }
    // The playback state as it is now, and back to one taken from this tune (the position as
    // restart leaves it otherwise: not finished, no MIX1 block).
    PlaybackState playbackState() const { return playback.playbackState(); }
    void restorePlayback(const PlaybackState& state) { playback.restorePlayback(state); }
    // The frame a register dump resumes at after its last one (see LoadedTune).
    int32_t loopStartFrame() const { return tune.loopStartFrame(); }

    // --- Frame player ---
    // Applies frame currentFrame to the chip and advances.
    void playFrame() { playback.playFrame(); }
    // The same for any chip model (chip/ChipModel.h; music/FrameApply.h).
    template <ChipModel Chip>
    void playFrameOn(Chip& target) {
        playback.playFrameOn(target);
    }
    // Decodes and starts one YM6 effect from the frame bytes at the three indices.
    void readEffect(const uint8_t* frame, int32_t codeByte, int32_t predivisorByte,
                    int32_t countByte) {
        playback.readEffectOn(playback.state.chip, frame, codeByte, predivisorByte, countByte);
    }

    // --- Tracker mode (TunePlayer, Tracker.cpp) ---
    // Silences the voices with the first row due, then builds the tune's volume table for
    // `percent` of full level (LoadedTune::buildTrackerVolumeTable).
    int buildTrackerVolumeTable(int32_t percent) {
        playback.resetTrackerVoices();
        return tune.buildTrackerVolumeTable(percent);
    }
    void updateTrackerVoices() { playback.updateTrackerVoices(); }
    void mixTrackerVoice(TrackerVoice& voice, int16_t* buffer, int32_t n) {
        playback.mixTrackerVoice(voice, buffer, n);
    }
    void renderTracker(int16_t* buffer, int32_t count) { playback.renderTracker(buffer, count); }
    void advanceTrackerVoice(TrackerVoice& voice, int32_t n) {
        playback.advanceTrackerVoice(voice, n);
    }
    uint32_t trackerStep(const TrackerVoice& voice) const { return playback.trackerStep(voice); }

    PostProcessor post;               // echo, feedback delay and low-pass over every block
    LoadedTune tune;                  // the loaded tune; changed only by load and unload
    TunePlayer playback;              // plays `tune`: the one playback state, call-size timing
    const char* lastError = nullptr;  // static text of the last failure; never cleared
    int32_t sampleRate = 0;           // Hz

    // The one static empty title of YM2/YM3/YM3b loads; never released.
    static constexpr const char* sharedEmptyText = LoadedTune::sharedEmptyText;

  private:
    // loadFromMemory (member < 0: the first file member of an archive, whatever it holds) and
    // loadTuneFromMemory (member >= 0).
    int loadImage(const void* image, uint32_t size, int32_t member, int32_t* tuneCount);
};

}  // namespace tarnwhistle
