/*
 * Recording of presented frames (PNG through libpng) and played samples (WAV through
 * libsndfile).
 */
#include "platform/Recorder.h"

#include <png.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Records each presented frame as an indexed PNG and appends every block of played samples to one
// WAV file, both under the folder given to recorderStart. recorderStart creates the folders and
// opens the sound file, and it sets gDir only at the end. An empty gDir makes recorderFrame do
// nothing, and a null gWav makes recorderAudio do nothing. recorderStop closes the sound file and
// clears gDir, and every start begins by stopping any recording in progress.
constexpr int kWavRateHz = 44100;

std::string gDir;           // empty: not recording
SNDFILE* gWav = nullptr;    // DIR/audio.wav, 44100 Hz mono signed 16-bit PCM
// Advances only when a frame file is in place, so a frame that fails to write leaves no gap in the
// numbering; each successful start resets it to zero.
uint32_t gFrameNumber = 0;  // next frame's number

bool makeDir(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // create_directories succeeds without error when the path already exists, so is_directory is
    // what tells a folder from a plain file; in that case error is unset and the message says "not
    // a folder".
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
    // libpng reports errors by jumping back here, and this path releases the write struct and
    // closes the file.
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
        // Rows lie one after another in pixels, kDisplayWidth bytes apart, one palette index per
        // byte.
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * kDisplayWidth));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // A failing fclose counts as a failed write, since buffered bytes may not have reached the
    // file.
    return std::fclose(file) == 0;
}

}  // namespace

int recorderStart(const char* dir) {
    // Stopping first closes any open WAV; a null or empty dir then leaves recording off.
    recorderStop();
    if (dir == nullptr || dir[0] == '\0') return 0;
    std::string base = dir;
    if (!makeDir(base) || !makeDir(base + "/frames")) return 0;
    std::string wavPath = base + "/audio.wav";
    SF_INFO format{};
    format.samplerate = kWavRateHz;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    gWav = sf_open(wavPath.c_str(), SFM_WRITE, &format);
    if (gWav == nullptr) {
        std::fprintf(stderr, "tarnwhistle: cannot write %s: %s\n", wavPath.c_str(),
                     sf_strerror(nullptr));
        return 0;
    }
    // The header's sizes follow every write, so the file is valid whenever the program stops.
    sf_command(gWav, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    // Set only after the WAV is open, so any failure above leaves both frames and audio
    // unrecorded.
    gDir = base;
    gFrameNumber = 0;
    return 1;
}

void recorderStop() {
    if (gWav) sf_close(gWav);
    gWav = nullptr;
    gDir.clear();
}

void recorderFrame(const uint8_t* pixels, const PaletteEntry* palette) {
    if (gDir.empty()) return;
    char name[32];
    std::snprintf(name, sizeof(name), "/frames/%06u.png", gFrameNumber);
    std::string path = gDir + name;
    // The frame gets its final name only once complete, through rename; on failure the partial
    // temporary file is removed.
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
    // A failed write is not reported: the recording goes on with the samples that follow.
    sf_write_short(gWav, samples, static_cast<sf_count_t>(count));
}
