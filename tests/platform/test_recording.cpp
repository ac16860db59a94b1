// Recording: presented frames as indexed PNG files, played samples as a WAV file that is
// valid at every moment.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformSession.h"
#include "platform/Display.h"
#include "platform/WaveOut.h"
#include "platform/Window.h"

namespace {

namespace fs = std::filesystem;

intptr_t plainProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return defWindowProc(window, message, wParam, lParam);
}

// colorType stays -1 until a file has been read.
struct PngImage {
    uint32_t width = 0, height = 0;
    int colorType = -1;
    std::vector<uint8_t> pixels;
    std::vector<png_color> palette;
};

// libpng reports errors by longjmp back to the setjmp block, which frees both structures, closes
// the file and returns false. The pixel buffer holds one byte per pixel, matching the 8-bit
// indexed frames this test expects.
bool readPng(const std::string& path, PngImage* image) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    image->colorType = png_get_color_type(png, info);
    png_colorp colors = nullptr;
    int count = 0;
    // The palette is copied only when the file has a PLTE chunk, with as many entries as that
    // chunk holds.
    if (png_get_PLTE(png, info, &colors, &count)) image->palette.assign(colors, colors + count);
    image->pixels.resize(size_t(image->width) * image->height);
    for (uint32_t y = 0; y < image->height; y++)
        png_read_row(png, &image->pixels[y * image->width], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// Assembles a little-endian value from four bytes; bytes 2C 00 00 00 give 44. The top byte is
// widened to uint32_t so the shift into bit 31 is not done on a signed int.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    // The buffer is sized from file_size, then cut to what fread actually returned.
    std::vector<uint8_t> bytes(fs::file_size(path));
    FILE* file = std::fopen(path.c_str(), "rb");
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    bytes.resize(got);
    return bytes;
}

TEST(Recording, FramesAndSoundAreWrittenAsTheyHappen) {
    // The process id keeps the folder apart from other runs, and any leftover from an earlier run
    // is removed first.
    fs::path dir = fs::temp_directory_path() / ("tarnwhistle-record-" + std::to_string(getpid()));
    fs::remove_all(dir);
    PlatformConfig config = PlatformSession::headless();
    std::string dirText = (dir / "nested").string();
    // recordDir keeps only a pointer, so dirText must outlive the startup. The "nested" folder
    // does not exist yet, so startup has to create it.
    config.recordDir = dirText.c_str();
    {
        PlatformSession session(config);
        WindowClass windowClass;
        windowClass.windowProc = plainProc;
        windowClass.className = "rec";
        registerClass(windowClass);
        Window* window = createWindow(0, "rec", "rec", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr);
        Display* display = nullptr;
        ASSERT_EQ(displayCreate(&display), kResultOk);
        display->setCooperativeLevel(window, kCoopExclusive | kCoopFullscreen);
        display->setDisplayMode(320, 240, 8);
        SurfaceDesc desc;
        desc.flags = kDescCaps | kDescBackBufferCount;
        desc.caps = kCapsPrimarySurface | kCapsFlip | kCapsComplex;
        desc.backBufferCount = 1;
        Surface* primary = nullptr;
        Surface* back = nullptr;
        ASSERT_EQ(display->createSurface(desc, &primary), kResultOk);
        primary->getAttachedSurface(kCapsBackBuffer, &back);
        // All entries are black except 9, whose green of 128 is checked in every frame file.
        std::vector<PaletteEntry> entries(256, PaletteEntry{0, 0, 0, 0});
        entries[9] = PaletteEntry{255, 128, 1, 0};
        Palette* palette = nullptr;
        display->createPalette(kPaletteCaps8Bit, entries.data(), &palette);
        primary->setPalette(palette);

        WaveOut* device = nullptr;
        WaveFormat format{kWaveFormatPcm, 1, 44100, 88200, 2, 16, 0};
        ASSERT_EQ(waveOutOpen(&device, kWaveMapper, &format, nullptr, 0, 0), kWaveOk);
        // 1000 samples make the 2000-byte buffer. The values i * 7 - 3000 run from -3000 to 3993,
        // so each differs from its neighbour.
        std::vector<int16_t> samples(1000);
        for (int i = 0; i < 1000; i++) samples[i] = static_cast<int16_t>(i * 7 - 3000);
        WaveHeader header;
        header.data = reinterpret_cast<char*>(samples.data());
        header.bufferLength = 2000;
        waveOutPrepareHeader(device, &header, sizeof(header));
        waveOutWrite(device, &header, sizeof(header));

        for (uint8_t fill : {9, 0, 9}) {
            BltFx fx;
            fx.fillColor = fill;
            back->blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
            ASSERT_EQ(primary->flip(nullptr, kFlipWait), kResultOk);
        }
        // Valid before the program ends: the sizes match the data so far (3 frames).
        std::vector<uint8_t> wav = readFile(dir / "nested" / "audio.wav");
        // A 44-byte header plus 735 samples per frame (44100 / 60) at 2 bytes each, for 3 frames:
        // 44 + 4410 = 4454 bytes.
        ASSERT_EQ(wav.size(), 44u + 3 * 735 * 2);
        // The RIFF size at offset 4 counts everything after its own 8 bytes, and the data chunk
        // size at offset 40 counts everything after the 44-byte header.
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(le32(wav, 40), wav.size() - 44);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        EXPECT_EQ(le32(wav, 24), 44100u);
        for (int i = 0; i < 1000; i++) {
            // Samples are read back little-endian and must match the buffer exactly, in order.
            int16_t value = static_cast<int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
            ASSERT_EQ(value, samples[i]) << i;
        }
        // The buffer holds 1000 of the 2205 samples recorded, so from sample 1000 on the file
        // carries silence; only the low byte of that sample is checked.
        EXPECT_EQ(wav[44 + 2000], 0);  // then the underrun's silence
    }
    // The frame files are checked after the session ends. They are named by a six-digit frame
    // number starting at 0.
    for (int frame = 0; frame < 3; frame++) {
        char name[16];
        std::snprintf(name, sizeof(name), "%06d.png", frame);
        PngImage image;
        ASSERT_TRUE(readPng((dir / "nested" / "frames" / name).string(), &image)) << name;
        EXPECT_EQ(image.width, 320u);
        EXPECT_EQ(image.height, 240u);
        EXPECT_EQ(image.colorType, PNG_COLOR_TYPE_PALETTE);
        ASSERT_EQ(image.palette.size(), 256u);
        EXPECT_EQ(image.palette[9].green, 128);
        // Index 9, then 0, then 9 follows the three fills; 12345 is simply a pixel inside the 320
        // * 240 frame.
        EXPECT_EQ(image.pixels[12345], frame == 1 ? 0 : 9) << name;
    }
    // Three flips give exactly three files, so no fourth frame exists.
    EXPECT_FALSE(fs::exists(dir / "nested" / "frames" / "000003.png"));
    fs::remove_all(dir);
}

// The folder cannot be created under /proc, so startup returns 0 and prints a "cannot create"
// message. Shutdown is still called after the failed start.
TEST(Recording, AnUnwritableFolderStopsTheStart) {
    PlatformConfig config = PlatformSession::headless();
    config.recordDir = "/proc/tarnwhistle-cannot-be-here";
    testing::internal::CaptureStderr();
    EXPECT_EQ(platformStartup(config), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot create"), std::string::npos);
    platformShutdown();
}

TEST(Recording, AnUnwritableSoundFileStopsTheStart) {
    fs::path dir = fs::temp_directory_path() / ("tarnwhistle-nowav-" + std::to_string(getpid()));
    fs::remove_all(dir);
    // A folder in place of audio.wav keeps the sound file from being opened. The error names the
    // full path, and the folder is left as it was.
    fs::create_directories(dir / "audio.wav");  // a folder where the sound file should go
    PlatformConfig config = PlatformSession::headless();
    std::string dirText = dir.string();
    config.recordDir = dirText.c_str();
    testing::internal::CaptureStderr();
    EXPECT_EQ(platformStartup(config), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tarnwhistle: cannot write " + dirText + "/audio.wav: "), std::string::npos)
        << err;
    platformShutdown();
    EXPECT_TRUE(fs::is_directory(dir / "audio.wav"));
    fs::remove_all(dir);
}

}  // namespace
