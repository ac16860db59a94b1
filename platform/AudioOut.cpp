/*
 * AudioOut over an SDL2 audio device (see AudioOut.h).
 */
#include "platform/AudioOut.h"

#include <SDL.h>

// Pull-model audio output over SDL2. audioOutOpen fills this record, starts the SDL audio
// subsystem and opens the default device with `callback` as its callback and the record as its
// userdata. From then on SDL's own thread calls `callback`, which turns the byte count into sample
// frames and passes them to the user's fill function. audioOutClose closes the device before
// deleting the record, so the callback cannot reach freed memory, and then quits the subsystem to
// balance the init.
struct AudioOut {
    SDL_AudioDeviceID id = 0;
    AudioFill fill = nullptr;
    void* user = nullptr;
    int channels = 1;
    uint32_t bufferFrames = 0;
};

namespace {

void callback(void* self, Uint8* stream, int bytes) {
    AudioOut* device = static_cast<AudioOut*>(self);
    // Each frame is one 16-bit sample per channel: for example 8192 bytes in stereo is 8192 / (2 x
    // 2) = 2048 frames.
    const uint32_t frames =
        static_cast<uint32_t>(bytes) / (2u * static_cast<uint32_t>(device->channels));
    device->fill(device->user, reinterpret_cast<int16_t*>(stream), frames);
}

}  // namespace

AudioOut* audioOutOpen(int rateHz, int channels, AudioFill fill, void* user, std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    auto* device = new AudioOut;
    device->fill = fill;
    device->user = user;
    device->channels = channels;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rateHz;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    // A power of two of about 46 ms: other sizes played too slowly on some drivers.
    want.samples = rateHz <= 48000 ? 2048 : rateHz <= 96000 ? 4096 : 8192;
    want.callback = callback;
    want.userdata = device;
    SDL_AudioSpec have;
    // With no allowed changes, SDL keeps the requested format, rate and channels and converts for
    // the hardware itself.
    device->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device->id == 0) {
        why = SDL_GetError();
        delete device;
        // Balances the SDL_InitSubSystem above, since no record is returned to close later.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // The granted buffer size can differ from `want.samples`, so the value kept is the one SDL
    // reports.
    device->bufferFrames = have.samples;
    // Unpausing starts the callback, so every field it reads is set before this line.
    SDL_PauseAudioDevice(device->id, 0);
    return device;
}

void audioOutClose(AudioOut* device) {
    if (device == nullptr) return;
    SDL_CloseAudioDevice(device->id);
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool audioOutLost(AudioOut* device) {
    return device != nullptr && SDL_GetAudioDeviceStatus(device->id) == SDL_AUDIO_STOPPED;
}

uint32_t audioOutBufferFrames(AudioOut* device) {
    return device != nullptr ? device->bufferFrames : 0;
}
