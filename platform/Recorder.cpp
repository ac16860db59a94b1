/*
 * Recording of presented frames (PNG through libpng) and played samples (WAV).
 */
#include "platform/Recorder.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

static_assert(std::endian::native == std::endian::little, "samples are written as stored");

namespace {

std::string gDir;            // empty: not recording
FILE* gWav = nullptr;        // DIR/audio.wav
uint32_t gWavDataBytes = 0;  // bytes of samples written
uint32_t gFrameNumber = 0;   // next frame's number

void putLe32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
void putLe16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void writeWavHeader(FILE* file, uint32_t dataBytes) {
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    putLe32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe32(header + 16, 16);
    putLe16(header + 20, 1);      // PCM
    putLe16(header + 22, 1);      // mono
    putLe32(header + 24, 44100);  // samples per second
    putLe32(header + 28, 88200);  // bytes per second
    putLe16(header + 32, 2);      // block alignment
    putLe16(header + 34, 16);     // bits per sample
    std::memcpy(header + 36, "data", 4);
    putLe32(header + 40, dataBytes);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof(header), file);
    std::fseek(file, 0, SEEK_END);
}

bool makeDir(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (!error && std::filesystem::is_directory(path, error)) return true;
    std::fprintf(stderr, "tarnwhistle: cannot create %s: %s\n", path.c_str(),
                 error ? error.message().c_str() : "not a folder");
    return false;
}

bool writePng(const char* path, const uint8_t* pixels, const PaletteEntry* palette) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, kDisplayWidth, kDisplayHeight, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colors[kPaletteSize];
    for (int i = 0; i < kPaletteSize; i++) {
        colors[i].red = palette[i].red;
        colors[i].green = palette[i].green;
        colors[i].blue = palette[i].blue;
    }
    png_set_PLTE(png, info, colors, kPaletteSize);
    png_write_info(png, info);
    for (int y = 0; y < kDisplayHeight; y++) {
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * kDisplayWidth));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

}  // namespace

int recorderStart(const char* dir) {
    recorderStop();
    if (dir == nullptr || dir[0] == '\0') return 0;
    std::string base = dir;
    if (!makeDir(base) || !makeDir(base + "/frames")) return 0;
    std::string wavPath = base + "/audio.wav";
    gWav = std::fopen(wavPath.c_str(), "w+b");
    if (gWav == nullptr) {
        std::fprintf(stderr, "tarnwhistle: cannot write %s: %s\n", wavPath.c_str(),
                     std::strerror(errno));
        return 0;
    }
    gWavDataBytes = 0;
    writeWavHeader(gWav, 0);
    std::fflush(gWav);
    gDir = base;
    gFrameNumber = 0;
    return 1;
}

void recorderStop() {
    if (gWav) {
        writeWavHeader(gWav, gWavDataBytes);
        std::fclose(gWav);
    }
    gWav = nullptr;
    gDir.clear();
}

void recorderFrame(const uint8_t* pixels, const PaletteEntry* palette) {
    if (gDir.empty()) return;
    char name[32];
    std::snprintf(name, sizeof(name), "/frames/%06u.png", gFrameNumber);
    std::string path = gDir + name;
    std::string temporary = path + ".tmp";
    if (writePng(temporary.c_str(), pixels, palette) &&
        std::rename(temporary.c_str(), path.c_str()) == 0) {
        gFrameNumber++;
    } else {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "tarnwhistle: cannot write %s\n", path.c_str());
    }
}

void recorderAudio(const int16_t* samples, uint32_t count) {
    if (gWav == nullptr || count == 0) return;
    // Little-endian on disk, as in memory (see the static_assert above).
    size_t written = std::fwrite(samples, 2, count, gWav);
    gWavDataBytes += static_cast<uint32_t>(written * 2);
    writeWavHeader(gWav, gWavDataBytes);
    std::fflush(gWav);
}
