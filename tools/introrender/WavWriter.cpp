/*
 * WavWriter (see WavWriter.h).
 */
#include "tools/introrender/WavWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnwhistle::introrender {

namespace {

// Writes little-endian bytes, as WAV requires, whatever the host byte order.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

WavWriter::~WavWriter() {
    // Standard output is never closed. A temp file still named here, meaning commit did not
    // succeed, is removed.
    if (file != nullptr && file != stdout) std::fclose(file);
    if (!tempPath.empty()) std::remove(tempPath.c_str());
}

bool WavWriter::open(const std::string& path, int32_t rateHz, int64_t knownFrames,
                     std::string& why) {
    rate = rateHz;
    // For "-" the header is written once with knownFrames, because commit never rewrites it for
    // standard output.
    if (path == "-") {
        file = stdout;
        if (!writeHeader(knownFrames)) {
            why = "cannot write to standard output";
            return false;
        }
        return true;
    }
    finalPath = path;
    // Output goes to a temp file next to the target, named with the process id. It is renamed only
    // in commit, so a failed run leaves the target untouched.
    tempPath = path + ".tmp-" + std::to_string(static_cast<long>(getpid()));
    file = std::fopen(tempPath.c_str(), "wb");
    if (file == nullptr) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        // Cleared so the destructor does not try to remove a file that was never created.
        tempPath.clear();
        return false;
    }
    // Writes a placeholder header with 0 frames; commit seeks back and rewrites it with the real
    // count.
    if (!writeHeader(0)) {
        why = "cannot write " + path;
        return false;
    }
    return true;
}

bool WavWriter::writeHeader(int64_t count) {
    // The byte count is cast to 32 bits, keeping only its low bits.
    const auto dataBytes = static_cast<uint32_t>(count * 2);
    uint8_t h[44] = {};
    std::memcpy(h, "RIFF", 4);
    // The RIFF size covers everything after its own 8 bytes: 44 − 8 = 36 header bytes plus the
    // data.
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);                                  // fmt chunk size
    put16(h + 20, 1);                                   // PCM
    put16(h + 22, 1);                                   // mono
    put32(h + 24, static_cast<uint32_t>(rate));         // sample rate, Hz
    put32(h + 28, static_cast<uint32_t>(rate) * 2);     // bytes per second
    put16(h + 32, 2);                                   // bytes per sample frame
    put16(h + 34, 16);                                  // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

bool WavWriter::write(const int16_t* samples, int64_t count) {
    // Once failed is set, every later write is refused. Going past kMaxFrames sets it too, and
    // commit then reports the error.
    if (failed || frames + count > kMaxFrames) {
        failed = true;
        return false;
    }
    uint8_t bytes[4096];
    for (int64_t i = 0; i < count;) {
        // Converts at most 2048 samples per pass through the 4096-byte stack buffer.
        const int64_t n = std::min<int64_t>(count - i, sizeof bytes / 2);
        // The uint16_t cast keeps the two's-complement bits, so negative samples are written
        // correctly.
        for (int64_t k = 0; k < n; ++k) put16(bytes + 2 * k, static_cast<uint16_t>(samples[i + k]));
        if (std::fwrite(bytes, 2, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
            failed = true;
            return false;
        }
        i += n;
    }
    frames += count;
    return true;
}

bool WavWriter::commit(std::string& why) {
    const std::string name = finalPath.empty() ? std::string("standard output") : finalPath;
    if (failed) {
        why = frames >= kMaxFrames ? "the output is too long for a WAV file" : "cannot write " + name;
        return false;
    }
    if (file == stdout) {
        if (std::fflush(stdout) != 0) {
            why = "cannot write " + name;
            return false;
        }
        file = nullptr;
        return true;
    }
    // Seek, header rewrite and close run in order and stop at the first failure. The file is set
    // to null either way, so the destructor cannot close it twice.
    const bool ok = std::fseek(file, 0, SEEK_SET) == 0 && writeHeader(frames) &&
                    std::fclose(file) == 0;
    file = nullptr;
    // The final path is replaced only after everything succeeded. On failure tempPath is kept, so
    // the destructor removes the temp file.
    if (!ok || std::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        why = "cannot write " + name;
        return false;
    }
    // After the rename the destructor has nothing left to remove.
    tempPath.clear();
    return true;
}

}  // namespace tarnwhistle::introrender
