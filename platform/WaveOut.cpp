/*
 * The wave-out device: a queue of WaveHeaders linked through WaveHeader::next, played in
 * order by waveOutRenderInto, which the SDL2 audio callback (audio thread) or the headless
 * clock (main thread) calls with the number of samples the output needs. One device at a
 * time. A single mutex guards the device and its queue; the completion callback runs with
 * it held (it only posts a message).
 */
#include "platform/WaveOut.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/PlatformState.h"
#include "platform/Recorder.h"
#include "platform/SdlBackend.h"

// Plays queued PCM buffers in order through one wave-out device at a time. waveOutOpen registers
// the device, waveOutPrepareHeader marks a header and waveOutWrite appends it to the queue.
// waveOutRenderInto then copies samples from the head, marks each finished header done and reports
// WOM_DONE. waveOutReset ends every queued header at once, and waveOutClose refuses while any
// header is queued, so a close follows a reset or the queue playing out. Every rendered block,
// silence included, is counted in samplesPlayed and passed to the recorder.
struct WaveOut {
    WaveOutProc callback = nullptr;
    uintptr_t instance = 0;
    WaveHeader* head = nullptr;  // playing now
    WaveHeader* tail = nullptr;  // last queued
    uint32_t offset = 0;         // bytes of head already played
    bool starving = true;        // queue empty since open / reset or an underrun counted
    bool sdl = false;            // fed by the SDL2 audio device
    std::atomic<uint32_t> underruns{0};
    std::atomic<uint64_t> samplesPlayed{0};
};

namespace {

std::mutex gDeviceMutex;
WaveOut* gDevice = nullptr;  // the open device, guarded by gDeviceMutex

// Turns a fault reported by platformCheckFault into the wave result the caller returns; on false,
// result is left unchanged.
bool faulted(PlatformOp op, WaveResult* result) {
    PlatformResult code = 0;
    if (!platformCheckFault(op, &code)) return false;
    *result = static_cast<WaveResult>(code);
    return true;
}

void report(WaveOut* device, uint32_t message, uintptr_t param1) {
    // The callback receives the device as its handle, the caller's instance value, param1, and 0
    // as the second parameter.
    if (device->callback) device->callback(device, message, device->instance, param1, 0);
}

bool isOpenLocked(const WaveOut* device) {
    // Must be called with gDeviceMutex held; a pointer to a device that is not the one open counts
    // as not open.
    return device != nullptr && device == gDevice;
}

}  // namespace

WaveResult waveOutOpen(WaveOut** device, uint32_t deviceId, const WaveFormat* format,
                       WaveOutProc callback, uintptr_t instance, uint32_t flags) {
    WaveResult fault = kWaveOk;
    if (faulted(PlatformOp::WaveOutOpen, &fault)) return fault;
    if (device == nullptr || format == nullptr) return kWaveErrorInvalidParam;
    *device = nullptr;
    if (deviceId != kWaveMapper) return kWaveErrorBadDevice;
    // Only 44100 Hz mono 16-bit PCM is accepted, with blockAlign exactly 2 and avgBytesPerSec
    // exactly 88200.
    if (format->formatTag != kWaveFormatPcm || format->channels != 1 ||
        format->samplesPerSec != 44100 || format->bitsPerSample != 16 || format->blockAlign != 2 ||
        format->avgBytesPerSec != 88200) {
        return kWaveErrorBadFormat;
    }
    // With flags 0 the device has no callback, and any callback passed is ignored.
    if (flags != kCallbackFunction && flags != 0) return kWaveErrorInvalidParam;
    if (!platformState().started) return kWaveErrorNoDriver;
    WaveOut* created = new WaveOut;
    created->callback = flags == kCallbackFunction ? callback : nullptr;
    created->instance = instance;
    created->sdl = platformState().backend == PlatformBackend::Sdl;
    {
        std::lock_guard<std::mutex> lock(gDeviceMutex);
        // The check and the registration happen under one lock, so two concurrent opens cannot
        // both succeed.
        if (gDevice != nullptr) {
            delete created;
            return kWaveErrorAllocated;
        }
        gDevice = created;
    }
    // The device is registered before SDL audio starts, so the first callback finds it; it is
    // unregistered and freed again if SDL fails.
    if (created->sdl) {
        WaveResult result = sdlAudioOpen();
        if (result != kWaveOk) {
            std::lock_guard<std::mutex> lock(gDeviceMutex);
            gDevice = nullptr;
            delete created;
            return result;
        }
    }
    {
        std::lock_guard<std::mutex> lock(gDeviceMutex);
        report(created, WOM_OPEN, 0);
    }
    *device = created;
    return kWaveOk;
}

WaveResult waveOutPrepareHeader(WaveOut* device, WaveHeader* header, uint32_t headerSize) {
    WaveResult fault = kWaveOk;
    if (faulted(PlatformOp::WaveOutPrepareHeader, &fault)) return fault;
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    if (!isOpenLocked(device)) return kWaveErrorInvalidHandle;
    if (header == nullptr || headerSize < sizeof(WaveHeader)) return kWaveErrorInvalidParam;
    // A header without data is allowed only when its length is 0.
    if (header->data == nullptr && header->bufferLength != 0) return kWaveErrorInvalidParam;
    header->flags |= kWaveHeaderPrepared;
    return kWaveOk;
}

WaveResult waveOutWrite(WaveOut* device, WaveHeader* header, uint32_t headerSize) {
    WaveResult fault = kWaveOk;
    if (faulted(PlatformOp::WaveOutWrite, &fault)) return fault;
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    if (!isOpenLocked(device)) return kWaveErrorInvalidHandle;
    if (header == nullptr || headerSize < sizeof(WaveHeader)) return kWaveErrorInvalidParam;
    if ((header->flags & kWaveHeaderPrepared) == 0) return kWaveErrorUnprepared;
    if ((header->flags & kWaveHeaderInQueue) != 0) return kWaveErrorStillPlaying;
    // A header already queued is refused above, so the list never links one header twice; queuing
    // again clears the done flag.
    header->flags = (header->flags & ~kWaveHeaderDone) | kWaveHeaderInQueue;
    header->next = nullptr;
    if (device->tail) {
        device->tail->next = header;
    } else {
        device->head = header;
        // A header that becomes the head starts playing from its first byte.
        device->offset = 0;
    }
    device->tail = header;
    // From here on, an empty queue during rendering counts as an underrun.
    device->starving = false;
    return kWaveOk;
}

WaveResult waveOutUnprepareHeader(WaveOut* device, WaveHeader* header, uint32_t headerSize) {
    WaveResult fault = kWaveOk;
    if (faulted(PlatformOp::WaveOutUnprepareHeader, &fault)) return fault;
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    if (!isOpenLocked(device)) return kWaveErrorInvalidHandle;
    if (header == nullptr || headerSize < sizeof(WaveHeader)) return kWaveErrorInvalidParam;
    // A queued header must finish playing or be reset before it is unprepared.
    if ((header->flags & kWaveHeaderInQueue) != 0) return kWaveErrorStillPlaying;
    header->flags &= ~kWaveHeaderPrepared;
    return kWaveOk;
}

WaveResult waveOutReset(WaveOut* device) {
    WaveResult fault = kWaveOk;
    if (faulted(PlatformOp::WaveOutReset, &fault)) return fault;
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    if (!isOpenLocked(device)) return kWaveErrorInvalidHandle;
    WaveHeader* header = device->head;
    device->head = nullptr;
    device->tail = nullptr;
    device->offset = 0;
    // Set before the reports, so the silence that follows counts no underrun.
    device->starving = true;
    while (header != nullptr) {
        WaveHeader* next = header->next;
        header->next = nullptr;
        header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
        // Headers are reported in queue order, each after being unlinked and marked done.
        report(device, WOM_DONE, reinterpret_cast<uintptr_t>(header));
        header = next;
    }
    return kWaveOk;
}

WaveResult waveOutClose(WaveOut* device) {
    WaveResult fault = kWaveOk;
    if (faulted(PlatformOp::WaveOutClose, &fault)) return fault;
    {
        std::lock_guard<std::mutex> lock(gDeviceMutex);
        if (!isOpenLocked(device)) return kWaveErrorInvalidHandle;
        // Queued headers must be reset or played out before the device can close.
        if (device->head != nullptr) return kWaveErrorStillPlaying;
    }
    // Without the lock: closing the SDL device waits for a running callback, which needs it.
    if (device->sdl) sdlAudioClose();
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    // WOM_CLOSE is reported before the device is unregistered and freed; the handle is invalid
    // afterwards.
    report(device, WOM_CLOSE, 0);
    gDevice = nullptr;
    delete device;
    return kWaveOk;
}

uint32_t waveOutUnderruns(WaveOut* device) {
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    return isOpenLocked(device) ? device->underruns.load() : 0;
}

uint64_t waveOutSamplesPlayed(WaveOut* device) {
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    return isOpenLocked(device) ? device->samplesPlayed.load() : 0;
}

void waveOutRenderInto(int16_t* out, uint32_t samples) {
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    WaveOut* device = gDevice;
    if (device == nullptr) {
        // With no device open the output is silence, two bytes a sample.
        std::memset(out, 0, static_cast<size_t>(samples) * 2);
        return;
    }
    uint32_t filled = 0;
    while (filled < samples) {
        WaveHeader* header = device->head;
        if (header == nullptr) {
            std::memset(out + filled, 0, static_cast<size_t>(samples - filled) * 2);
            // Only the first dry render after a write counts, so a long silence is one underrun.
            if (!device->starving) {
                device->underruns++;
                device->starving = true;
            }
            break;
        }
        uint32_t playable = header->bufferLength & ~1u;  // an odd last byte is not played
        // Example: bufferLength 4097 gives 4096 playable bytes, 2048 samples; at offset 1000, 1548
        // samples remain.
        uint32_t available = (playable - device->offset) / 2;
        uint32_t take = available < samples - filled ? available : samples - filled;
        if (take > 0) {
            std::memcpy(out + filled, header->data + device->offset, static_cast<size_t>(take) * 2);
        }
        filled += take;
        device->offset += take * 2;
        // A header of 0 or 1 bytes has nothing playable, gives no samples and is finished at once.
        if (device->offset >= playable) {
            device->head = header->next;
            if (device->head == nullptr) device->tail = nullptr;
            device->offset = 0;
            header->next = nullptr;
            header->flags = (header->flags & ~kWaveHeaderInQueue) | kWaveHeaderDone;
            report(device, WOM_DONE, reinterpret_cast<uintptr_t>(header));
        }
    }
    // Counts every requested sample, including the silence filled in after the queue ran dry.
    device->samplesPlayed += samples;
    // The recorder receives exactly what is output, gaps included, while the device lock is held.
    recorderAudio(out, samples);
}

uint32_t waveOutQueuedSamples() {
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    if (gDevice == nullptr) return 0;
    uint64_t samples = 0;
    uint32_t offset = gDevice->offset;
    for (const WaveHeader* header = gDevice->head; header != nullptr; header = header->next) {
        // The play offset applies only to the head; later headers count in full.
        samples += ((header->bufferLength & ~1u) - offset) / 2;
        offset = 0;
    }
    return samples > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(samples);
}

void waveOutShutdown() {
    WaveOut* device = nullptr;
    {
        std::lock_guard<std::mutex> lock(gDeviceMutex);
        device = gDevice;
    }
    // The device is read under the lock but reset and closed without it: both take the lock
    // themselves, and closing may wait for the audio callback, which needs it.
    if (device == nullptr) return;
    waveOutReset(device);
    waveOutClose(device);
}
