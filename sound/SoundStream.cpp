/*
 * SoundStream: two wave-out buffers circulating between the device and the main thread.
 * Samples are signed 16-bit mono at 44100 Hz; a buffer of ms * 44100 / 1000 bytes holds
 * ms / 2 milliseconds, so the pair holds ms milliseconds.
 */
#include "sound/SoundStream.h"

#include <cstdlib>

Window* mainWindow = nullptr;

namespace {

constexpr int32_t kSampleRate = 44100;               // samples per second
constexpr int64_t kMaxBufferBytes = 10 * 2 * 44100;  // 10 s per buffer: far above any use

WaveFormat streamFormat() {
    WaveFormat format;
    format.formatTag = kWaveFormatPcm;
    format.channels = 1;
    format.samplesPerSec = kSampleRate;
    format.avgBytesPerSec = kSampleRate * 2;
    format.blockAlign = 2;
    format.bitsPerSample = 16;
    format.extraSize = 0;
    return format;
}

}  // namespace

SoundStream::SoundStream()
    : isOpen(0),
      bufferBytes(0),
      current(0),
      device(nullptr),
      headers{},
      buffers{nullptr, nullptr},
      fill(nullptr) {}

SoundStream::~SoundStream() {
    close();
}

int SoundStream::open(SoundFill fillCallback, int32_t ms) {
    if (isOpen) return 0;  // already open: not reopened, nothing changes
    fill = fillCallback;
    // ms * 44100 / 1000, truncating; computed wide so that no ms can overflow it.
    int64_t bytes = static_cast<int64_t>(ms) * kSampleRate / 1000;
    if (bytes <= 0 || bytes > kMaxBufferBytes) return 0;
    bufferBytes = static_cast<int32_t>(bytes);
    WaveFormat format = streamFormat();
    if (waveOutOpen(&device, kWaveMapper, &format, &SoundStream::waveCallback,
                    reinterpret_cast<uintptr_t>(this), kCallbackFunction) != kWaveOk) {
        device = nullptr;
        return 0;
    }
    for (int i = 0; i < 2; i++) {
        // Whole samples: an odd byte count gets one spare byte that is never played.
        buffers[i] = static_cast<int16_t*>(std::malloc(static_cast<size_t>(bufferBytes + 1) & ~1u));
        headers[i] = WaveHeader{};
    }
    if (buffers[0] == nullptr || buffers[1] == nullptr) {
        // Nothing is queued yet: release what exists and fail.
        std::free(buffers[0]);
        std::free(buffers[1]);
        buffers[0] = buffers[1] = nullptr;
        waveOutClose(device);
        device = nullptr;
        return 0;
    }
    current = 0;
    refill();
    refill();
    isOpen = 1;
    return 1;
}

void SoundStream::close() {
    if (!isOpen) return;
    fill = nullptr;
    waveOutReset(device);
    for (int i = 0; i < 2; i++) {
        if (headers[i].flags & kWaveHeaderPrepared) {
            waveOutUnprepareHeader(device, &headers[i], sizeof(WaveHeader));
        }
        std::free(buffers[i]);
        buffers[i] = nullptr;
    }
    waveOutClose(device);
    device = nullptr;
    isOpen = 0;
}

void SoundStream::refill() {
    // Not open (closed, or open failed): nothing to fill, nothing to queue.
    if (device == nullptr || buffers[current] == nullptr) return;
    WaveHeader& header = headers[current];
    if (header.flags & kWaveHeaderPrepared) {
        waveOutUnprepareHeader(device, &header, sizeof(WaveHeader));
    }
    if (fill != nullptr) fill(buffers[current], static_cast<uint32_t>(bufferBytes));
    header.data = reinterpret_cast<char*>(buffers[current]);
    header.bufferLength = static_cast<uint32_t>(bufferBytes);
    waveOutPrepareHeader(device, &header, sizeof(WaveHeader));
    waveOutWrite(device, &header, sizeof(WaveHeader));
    current = current + 1;
    if (current == 2) current = 0;
}

void SoundStream::waveCallback(WaveOut* device, uint32_t message, uintptr_t instance,
                               uintptr_t param1, uintptr_t param2) {
    (void)device;
    (void)param1;
    (void)param2;
    if (message != WOM_DONE) return;
    postMessage(mainWindow, WM_BUFFERDONE, 0, static_cast<intptr_t>(instance));
}

void onBufferDone(SoundStream* stream) {
    if (stream != nullptr) stream->refill();
}
