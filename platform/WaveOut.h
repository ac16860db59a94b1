/*
 * WaveOut: a wave-out style audio device playing queued buffers of PCM.
 *
 * Only 44100 Hz, mono, signed 16-bit little-endian PCM is accepted. Buffers (WaveHeader)
 * are prepared, written (queued) and play in the order written, without gaps while at least
 * one is queued; when the queue runs dry the device plays silence and counts an underrun.
 * Each finished buffer gets kWaveHeaderDone and is reported to the callback with WOM_DONE
 * (param1 = the header) from the device's own thread (SDL2: the audio thread; headless: the
 * thread that advances the simulated clock, i.e. inside flip / platformAdvanceFrames).
 * waveOutReset stops playback and reports every queued buffer done (WOM_DONE for each, in
 * queue order, before it returns, on the calling thread).
 *
 * The callback runs with the device's internal lock held: it may call postMessage and
 * nothing else of this layer (the sound stream only posts a message).
 *  - SDL2: an SDL audio device (2048-sample power-of-two buffer) whose callback drains the
 *    queue. No device (no server, no driver): waveOutOpen fails with kWaveErrorNoDriver.
 *  - Headless: 735 samples are consumed per simulated frame (platformAdvanceFrames).
 *  - Recording (`recordDir`): every sample played (including underrun silence) is appended
 *    to DIR/audio.wav.
 * Functions other than the callback run on the main thread. Every call can be made to fail
 * by fault injection (PlatformResult.h); the injected code is returned as the WaveResult.
 */
#pragma once

#include <cstdint>

struct WaveOut;  // opaque device

using WaveResult = uint32_t;  // 0 success, otherwise one of the codes below

constexpr WaveResult kWaveOk = 0;
constexpr WaveResult kWaveError = 1;           // unspecified failure
constexpr WaveResult kWaveErrorBadDevice = 2;  // device id not kWaveMapper
constexpr WaveResult kWaveErrorAllocated = 4;  // the one device is open already
constexpr WaveResult kWaveErrorInvalidHandle = 5;
constexpr WaveResult kWaveErrorNoDriver = 6;  // no audio device available
constexpr WaveResult kWaveErrorNoMemory = 7;
constexpr WaveResult kWaveErrorInvalidParam = 11;
constexpr WaveResult kWaveErrorBadFormat = 32;     // not 44100 Hz mono 16-bit PCM
constexpr WaveResult kWaveErrorStillPlaying = 33;  // header still queued
constexpr WaveResult kWaveErrorUnprepared = 34;    // header not prepared

// Device id: the default device.
constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;
// waveOutOpen flag: callback is a function.
constexpr uint32_t kCallbackFunction = 0x30000;

// Callback messages.
constexpr uint32_t WOM_OPEN = 0x3BB;
constexpr uint32_t WOM_CLOSE = 0x3BC;
constexpr uint32_t WOM_DONE = 0x3BD;

constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
    uint16_t formatTag = 0;       // kWaveFormatPcm
    uint16_t channels = 0;        // 1
    uint32_t samplesPerSec = 0;   // 44100
    uint32_t avgBytesPerSec = 0;  // 88200
    uint16_t blockAlign = 0;      // 2
    uint16_t bitsPerSample = 0;   // 16
    uint16_t extraSize = 0;       // 0
};

// WaveHeader::flags bits.
constexpr uint32_t kWaveHeaderDone = 0x1;
constexpr uint32_t kWaveHeaderPrepared = 0x2;
constexpr uint32_t kWaveHeaderInQueue = 0x10;

struct WaveHeader {
    char* data = nullptr;        // samples, signed 16-bit little-endian
    uint32_t bufferLength = 0;   // bytes; an odd final byte is not played
    uint32_t bytesRecorded = 0;  // unused for output
    uintptr_t user = 0;          // caller's word
    uint32_t flags = 0;          // kWaveHeader* bits
    uint32_t loops = 0;          // unused
    WaveHeader* next = nullptr;  // used by the device while queued
    uintptr_t reserved = 0;      // used by the device while queued
};

// device: the WaveOut; message: WOM_*; instance: the value given to waveOutOpen;
// param1: the finished WaveHeader* for WOM_DONE, else 0; param2: 0.
using WaveOutProc = void (*)(WaveOut* device, uint32_t message, uintptr_t instance,
                             uintptr_t param1, uintptr_t param2);

// Opens the device (deviceId kWaveMapper) for format with a function callback (flags
// kCallbackFunction, or 0 for no callback). *device is set on success. WOM_OPEN is reported
// before it returns. Only one device may be open at a time.
WaveResult waveOutOpen(WaveOut** device, uint32_t deviceId, const WaveFormat* format,
                       WaveOutProc callback, uintptr_t instance, uint32_t flags);
// Marks the header prepared (data and bufferLength must be set). headerSize is
// sizeof(WaveHeader). Preparing a prepared header succeeds and does nothing.
WaveResult waveOutPrepareHeader(WaveOut* device, WaveHeader* header, uint32_t headerSize);
// Queues a prepared header (kWaveErrorUnprepared otherwise; kWaveErrorStillPlaying if it is
// queued already). Clears kWaveHeaderDone, sets kWaveHeaderInQueue.
WaveResult waveOutWrite(WaveOut* device, WaveHeader* header, uint32_t headerSize);
// Clears kWaveHeaderPrepared (kWaveErrorStillPlaying while queued; an unprepared header
// succeeds and does nothing).
WaveResult waveOutUnprepareHeader(WaveOut* device, WaveHeader* header, uint32_t headerSize);
// Stops playback and hands back every queued buffer (done, WOM_DONE each). Playback goes on
// with the next write.
WaveResult waveOutReset(WaveOut* device);
// Closes the device (kWaveErrorStillPlaying while buffers are queued: reset first).
// WOM_CLOSE is reported before it returns.
WaveResult waveOutClose(WaveOut* device);

// Number of times the device found its queue empty while it had to play (since open).
// Any thread.
uint32_t waveOutUnderruns(WaveOut* device);
// Samples played since open (queued data and silence). Any thread.
uint64_t waveOutSamplesPlayed(WaveOut* device);
