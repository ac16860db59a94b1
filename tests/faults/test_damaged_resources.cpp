// The intro with one of its four resources missing or damaged, on the headless platform with
// a recording. Each case builds the program's module from the files in assets/ with one entry
// removed, emptied, cut short, its header scrambled or (the packed tune) a byte of its packed
// data flipped. Whatever the damage, the intro must run its whole course without a message:
// the same number of frames as with intact resources (Escape at 1 s, close at the first frame
// more than 4 s later), exit code 0. A damaged tune must give silence where it would have
// played and leave the other tune playing; a damaged bitmap leaves both tunes playing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/Platform.h"
#include "platform/PlatformResult.h"
#include "platform/Resource.h"
#include "platform/Window.h"
#include "shell/Intro.h"
#include "shell/ShellState.h"
#include "sound/TuneService.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEscapeMs = 1000;
constexpr size_t kSampleRate = 44100;

std::vector<uint8_t> readAsset(const std::string& name) {
    std::ifstream in(std::string(TARNWHISTLE_SOURCE_DIR) + "/assets/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

enum class Damage { None, Missing, Empty, Half, Ten, Header, PackedByte };

struct Case {
    const char* name;
    uint32_t id;  // the damaged resource
    Damage damage;
};

// The four resources as the build compiles them: bitmaps without their 14-byte file header.
struct Resources {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<ResourceEntry> entries;
    Module module;

    explicit Resources(const Case& c) {
        const struct {
            uint32_t id;
            uint32_t type;
            const char* file;
        } assets[] = {{101, kResourceBitmap, "101-palette.bmp"},
                      {103, kResourceRawData, "103-tune.lzh"},
                      {105, kResourceBitmap, "105-logo.bmp"},
                      {106, kResourceRawData, "106-tune.ym"}};
        bytes.reserve(4);
        for (const auto& a : assets) {
            std::vector<uint8_t> data = readAsset(a.file);
            if (data.size() < 64) ADD_FAILURE() << "missing asset " << a.file;
            if (a.type == kResourceBitmap) data.erase(data.begin(), data.begin() + 14);
            if (a.id == c.id) {
                switch (c.damage) {
                    case Damage::None:
                        break;
                    case Damage::Missing:
                        continue;
                    case Damage::Empty:
                        data.clear();
                        break;
                    case Damage::Half:
                        data.resize(data.size() / 2);
                        break;
                    case Damage::Ten:
                        data.resize(10);
                        break;
                    case Damage::Header:
                        for (size_t i = 0; i < 16; ++i) data[i] ^= 0xA5;
                        break;
                    case Damage::PackedByte:
                        data[data.size() / 2] ^= 0x10;
                        break;
                }
            }
            bytes.push_back(std::move(data));
            entries.push_back(ResourceEntry{a.id, a.type, bytes.back().data(),
                                            uint32_t(bytes.back().size()), a.file});
        }
        module = Module{entries.data(), uint32_t(entries.size())};
    }
};

// Samples of a recorded audio.wav (44-byte header, mono 16-bit).
std::vector<int16_t> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < raw.size(); i += 2)
        samples.push_back(int16_t(raw[i] | (raw[i + 1] << 8)));
    return samples;
}

bool anySound(const std::vector<int16_t>& s, size_t from, size_t to) {
    for (size_t i = from; i < to && i < s.size(); ++i)
        if (s[i] != 0) return true;
    return false;
}

struct IntroRun {
    int code = -1;
    uint32_t frames = 0;
    std::string errors;
    std::vector<int16_t> audio;
};

IntroRun runIntro(const Module* module) {
    char dir[] = "/tmp/faults-XXXXXX";
    IntroRun run;
    if (!mkdtemp(dir)) {
        ADD_FAILURE() << "mkdtemp";
        return run;
    }
    resetShellState();
    stopTune();
    PlatformConfig config;
    config.backend = PlatformBackend::Headless;
    config.recordDir = dir;
    if (platformStartup(config) != 1) {
        ADD_FAILURE() << "platform start";
        return run;
    }
    platformClearFaults();
    IntroOptions options;
    options.keys = {{kEscapeMs, VK_ESCAPE}};
    ::testing::internal::CaptureStderr();
    run.code = introMain(module, SW_SHOWNORMAL, options);
    run.errors = ::testing::internal::GetCapturedStderr();
    run.frames = displayPresentedFrames();
    stopSound();
    platformShutdown();
    resetShellState();
    run.audio = readWav(std::string(dir) + "/audio.wav");
    fs::remove_all(dir);
    return run;
}

class DamagedResource : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedResource, TheIntroRunsItsCourseSilentlyWhereTheTuneIsDamaged) {
    const Case& c = GetParam();
    static const IntroRun intact = [] {
        Resources r(Case{"intact", 0, Damage::None});
        return runIntro(&r.module);
    }();
    ASSERT_EQ(intact.code, 0);
    ASSERT_GT(intact.frames, 300u);

    Resources resources(c);
    const IntroRun run = runIntro(&resources.module);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.errors, "") << "a damaged resource is reported to nobody";
    EXPECT_EQ(run.frames, intact.frames) << "the count-down ends at the same frame";
    ASSERT_EQ(run.audio.size(), intact.audio.size());

    // Before the Escape the first tune plays; from 200 ms after it, the second.
    const size_t escape = kEscapeMs * kSampleRate / 1000;
    const size_t after = escape + kSampleRate / 5;
    ASSERT_TRUE(anySound(intact.audio, 0, escape));
    ASSERT_TRUE(anySound(intact.audio, after, intact.audio.size()));
    const bool firstSounds = anySound(run.audio, 0, escape);
    const bool secondSounds = anySound(run.audio, after, run.audio.size());
    EXPECT_EQ(firstSounds, c.id != 103);
    EXPECT_EQ(secondSounds, c.id != 106);
}

const Case kCases[] = {
    {"palette_missing", 101, Damage::Missing},
    {"palette_empty", 101, Damage::Empty},
    {"palette_half", 101, Damage::Half},
    {"palette_ten_bytes", 101, Damage::Ten},
    {"palette_header", 101, Damage::Header},
    {"logo_missing", 105, Damage::Missing},
    {"logo_empty", 105, Damage::Empty},
    {"logo_half", 105, Damage::Half},
    {"logo_header", 105, Damage::Header},
    {"first_tune_missing", 103, Damage::Missing},
    {"first_tune_empty", 103, Damage::Empty},
    {"first_tune_half", 103, Damage::Half},
    {"first_tune_header", 103, Damage::Header},
    {"first_tune_packed_byte", 103, Damage::PackedByte},
    {"second_tune_missing", 106, Damage::Missing},
    {"second_tune_ten_bytes", 106, Damage::Ten},
    {"second_tune_header", 106, Damage::Header},
};

INSTANTIATE_TEST_SUITE_P(Resources, DamagedResource, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
