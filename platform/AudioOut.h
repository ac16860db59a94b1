/*
 * AudioOut: a pull-model audio output for the engine's tools (ymtool play), apart from the
 * intro's wave-out device: signed 16-bit PCM at any rate from 8000 to 192000 Hz, mono or
 * interleaved stereo, filled by a function that the device's own thread calls whenever it
 * needs sound. SDL2 backend only; needs no platformStartup.
 */
#pragma once

#include <cstdint>
#include <string>

struct AudioOut;  // opaque device

// Fills `frames` sample frames at `out` (interleaved when stereo). Runs on the device's
// thread: it must not block for long.
using AudioFill = void (*)(void* user, int16_t* out, uint32_t frames);

// Opens the default device at exactly `rateHz` and `channels` (SDL converts for the
// hardware when it must) and starts it. Null on failure, with `why` set.
AudioOut* audioOutOpen(int rateHz, int channels, AudioFill fill, void* user, std::string& why);
// Stops and closes the device (the fill function is not called any more); null is harmless.
void audioOutClose(AudioOut* device);
// True once the device has stopped on its own (removed, the sound server gone). SDL keeps
// calling the fill function at the device's pace afterwards, so playback time goes on.
bool audioOutLost(AudioOut* device);
// Frames per call the device asked for (its buffer), for the caller's sizing.
uint32_t audioOutBufferFrames(AudioOut* device);
