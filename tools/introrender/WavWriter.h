/*
 * A 16-bit mono PCM WAV file (the canonical 44-byte header, little-endian samples) written
 * under a temporary name beside its destination and renamed over it when complete, so a
 * failed render leaves nothing behind; or written to standard output, whose length must
 * then be known before the first sample.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tarnwhistle::introrender {

class WavWriter {
  public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();  // an output not committed is removed

    // Opens `path` ("-": standard output, with `knownFrames` sample frames to come; else a
    // temporary file beside path). False with `why` set when it cannot be written.
    bool open(const std::string& path, int32_t rateHz, int64_t knownFrames, std::string& why);
    bool write(const int16_t* samples, int64_t count);
    // Fixes the sizes in the header and renames the file into place. False with `why` set.
    bool commit(std::string& why);

    // The largest sample count a plain WAV header can describe.
    static constexpr int64_t kMaxFrames = (int64_t{0xFFFFFFFF} - 36) / 2;

  private:
    bool writeHeader(int64_t frames);

    std::FILE* file = nullptr;
    std::string finalPath;  // empty for standard output
    std::string tempPath;
    int32_t rate = 0;
    int64_t frames = 0;     // sample frames written
    bool failed = false;
};

}  // namespace tarnwhistle::introrender
