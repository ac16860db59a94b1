/*
 * MusicPlayer: construction, destruction, load and unload over the LoadedTune and its
 * TunePlayer.
 */
#include "music/MusicPlayer.h"

#include <cstring>

#include "music/LoaderMessages.h"

namespace tarnwhistle {

namespace {
constexpr uint32_t kChipClockHz = kDefaultMasterClockHz;
}  // namespace

// The tune member is declared before playback, so it is already built when playback is handed it
// here; looping starts off.
MusicPlayer::MusicPlayer(int32_t rate) : playback(tune, kChipClockHz, rate), sampleRate(rate) {
    setLooping(0);
}

MusicPlayer::~MusicPlayer() {
    // The position is reset before the tune is released.
    restart();
    unload();
}

void MusicPlayer::unload() {
    // No voice may read a sample after it is released: the player lets go first.
    playback.stop();
    tune.release();
}

int MusicPlayer::loadFromMemory(const void* image, uint32_t size) {
    return loadImage(image, size, -1, nullptr);
}

int MusicPlayer::loadTuneFromMemory(const void* image, uint32_t size, int32_t member,
                                    int32_t* tuneCount) {
    // A negative member or a null count fails like a failed load: the object is emptied and
    // lastError names the argument error.
    if (member < 0 || tuneCount == nullptr) {
        restart();
        unload();
        lastError = kLzhMsgArgument;
        return 0;
    }
    return loadImage(image, size, member, tuneCount);
}

int MusicPlayer::loadImage(const void* image, uint32_t size, int32_t member, int32_t* tuneCount) {
    restart();
    unload();
    // The previous tune is already gone, so on failure the object stays empty and the tune's own
    // static text is passed up.
    if (tune.load(image, size, member, tuneCount, sampleRate) == 0) {
        lastError = tune.lastError;
        return 0;
    }
    playback.start();
    return 1;
}

int MusicPlayer::renderSamples(int16_t* buffer, int32_t count) {
    if (count < 0) count = 0;
    // With no tune or a finished song the buffer is zeroed instead; the result is 0 only when
    // finished is set.
    if (tune.loaded == 0 || playback.state.finished != 0) {
        if (count > 0) std::memset(buffer, 0, static_cast<size_t>(count) * sizeof(int16_t));
        return playback.state.finished == 0 ? 1 : 0;
    }
    playback.render(buffer, count);
    // Post-processing runs only over rendered samples, never over the zero fill above.
    postProcess(buffer, count);
    return 1;
}

}  // namespace tarnwhistle
