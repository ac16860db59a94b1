/*
 * SoundStream: an endless stream of signed 16-bit mono PCM at 44100 Hz through the wave-out
 * device, with exactly two buffers.
 *
 * The device's completion callback (waveCallback, on the audio thread) only posts
 * WM_BUFFERDONE (wParam 0, lParam = the stream) to mainWindow; the window procedure passes
 * the lParam to onBufferDone on the main thread, which refills the buffer at `current`
 * through the fill callback and queues it again. Buffers complete in the order queued, so
 * the buffer at `current` is always the one that has just finished. No lock anywhere.
 *
 * open(fill, 100): two buffers of 4410 bytes = 2205 samples = 50 ms each.
 */
#pragma once

#include <cstdint>

#include "platform/WaveOut.h"
#include "platform/Window.h"

// The program's private message: a stream's buffer has finished. wParam 0, lParam the
// SoundStream*.
constexpr uint32_t WM_BUFFERDONE = 0xC00;

// The window that receives WM_BUFFERDONE. Defined by the sound library (null until set);
// the program stores its main window here when it creates it.
extern Window* mainWindow;

// Fill callback: fills `bytes` bytes of samples at buffer; the result is ignored.
using SoundFill = int (*)(int16_t* buffer, uint32_t bytes);

class SoundStream {
  public:
    // Closed, fill null, current 0; nothing allocated.
    SoundStream();
    // Calls close.
    ~SoundStream();
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    // Stores fill (also on failure), opens the device with buffers of ms * 44100 / 1000
    // bytes (truncating; two of them hold ms milliseconds), fills and queues both
    // (current ends at 0). 1 on success; 0 when the device (or a buffer) cannot be had.
    int open(SoundFill fill, int32_t ms);
    // Stops the device (queued buffers come back; their messages are posted), frees the
    // buffers, closes the device. Does nothing when not open.
    void close();
    // Unprepare, fill, set pointer and length, prepare, write the buffer at `current`;
    // then current = 1 - current. Does nothing when not open.
    void refill();

    // Completion function given to the device: on WOM_DONE posts WM_BUFFERDONE with
    // lParam = instance to mainWindow; ignores every other message. Audio thread.
    static void waveCallback(WaveOut* device, uint32_t message, uintptr_t instance,
                             uintptr_t param1, uintptr_t param2);

    // Fields, in this order (read by tests).
    int32_t isOpen;         // flag: device open and both buffers exist
    int32_t bufferBytes;    // bytes per buffer
    int32_t current;        // 0 or 1: the buffer the next refill fills
    WaveOut* device;        // the open device, or null
    WaveHeader headers[2];  // descriptors of the two buffers
    int16_t* buffers[2];    // heap blocks of bufferBytes bytes (rounded up to whole
                            // samples), owned
    SoundFill fill;         // fill callback or null
};

// WM_BUFFERDONE handler: refills the stream lParam names; a null stream is ignored.
void onBufferDone(SoundStream* stream);
