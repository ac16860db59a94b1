/*
 * WebBackend: the browser's side of the platform layer (internal header of the web build).
 * It implements the real-display backend interface (platform/SdlBackend.h) with the page:
 * the window is the page's canvas, a presented frame is expanded through the palette into
 * 32-bit RGBA and put on the canvas, keys come from the page, and the wave-out device feeds
 * an AudioWorklet. The page's script provides `Module.twHost` (web/site/tw-host.js) with the
 * JavaScript half of each call. Everything runs on the page's main thread.
 */
#pragma once

#include <cstdint>

#include "platform/Display.h"

// Expands a 320 x 240 frame of palette indices (rows of 320) through palette and puts it on
// the canvas. Used by presentation and by the page's step mode.
void webPresentFrame(const uint8_t* pixels, const PaletteEntry* palette);

// Samples the page keeps queued in the audio graph ahead of what it has played: 200 ms at
// 44100 Hz, so a main thread that is busy for less than that never starves the sound.
constexpr uint32_t kWebAudioLeadSamples = 8820;

// Moves queued wave-out samples into the audio graph until it holds kWebAudioLeadSamples
// ahead of playback (or the device's queue is empty). Each finished buffer is reported as
// on any device. Runs whenever the message queue is looked at, and from the page's timer.
void webPumpAudio();
