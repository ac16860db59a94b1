/*
 * Recorder: writes what the program presented and played (internal header).
 *  - Frames: DIR/frames/NNNNNN.png, 320 x 240, 8-bit indexed colour with the palette in
 *    force, numbered from 000000 (written to a temporary name, then renamed).
 *  - Sound: DIR/audio.wav (libsndfile), 44100 Hz mono signed 16-bit; the RIFF and data
 *    sizes are rewritten after every block, so the file is valid whenever the program stops.
 */
#pragma once

#include <cstdint>

#include "platform/Display.h"

// Creates DIR and DIR/frames and opens DIR/audio.wav. 1 ok, 0 failure (message on stderr).
int recorderStart(const char* dir);
// Closes the sound file. Harmless when not started.
void recorderStop();
// Writes the next frame (pixels: 320 x 240, rows of 320). Main thread.
void recorderFrame(const uint8_t* pixels, const PaletteEntry* palette);
// Appends samples to audio.wav. Called with the wave-out device lock held (any thread).
void recorderAudio(const int16_t* samples, uint32_t count);
