/*
 * The tune service: the one music object and the operations the shell and the sound stream
 * use on it. Samples are signed 16-bit mono at 44100 Hz.
 */
#include "sound/TuneService.h"

#include <cstdlib>
#include <cstring>

// Constructed before main, destroyed after it returns (with any tune still loaded).
tarnwhistle::MusicPlayer gMusic(44100);
uint8_t tunePlaying = 0;

int tuneLoad(const void* image, uint32_t size) {
    return gMusic.loadFromMemory(image, size);
}

void tuneUnload() {
    gMusic.unload();
}

int tuneRender(int16_t* buffer, int32_t count) {
    return gMusic.renderSamples(buffer, count);
}

void tuneSetLoop(int32_t flag) {
    gMusic.setLooping(flag);
}

void playTuneResource(const Module* instance, const char* name) {
    tunePlaying = 0;
    ResourceHandle resource = findResource(instance, name, kResourceRawData);
    if (resource == nullptr) return;
    ResourceData loaded = loadResource(instance, resource);
    if (loaded == nullptr) return;
    uint32_t size = sizeofResource(instance, resource);
    const void* bytes = lockResource(loaded);
    if (bytes == nullptr || size == 0) {
        freeResource(loaded);
        return;
    }
    void* copy = std::malloc(size);
    if (copy == nullptr) {
        freeResource(loaded);
        return;
    }
    std::memcpy(copy, bytes, size);
    freeResource(loaded);
    if (tuneLoad(copy, size)) {
        tuneSetLoop(1);
        tunePlaying = 1;
    }
    std::free(copy);
}

void stopTune() {
    if (tunePlaying) {
        tuneUnload();
        tunePlaying = 0;
    }
}

int fillFromTune(int16_t* buffer, uint32_t bytes) {
    return tuneRender(buffer, static_cast<int32_t>(bytes >> 1));
}
