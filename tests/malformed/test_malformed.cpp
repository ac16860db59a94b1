// Damaged tune files through ymtool's info, render and unpack commands. Each tune of
// tests/fixtures (and of the archives there, see malformedArchive) and each shipped tune is
// cut to every length up to 512 bytes (and past that at a stride) and has single bytes
// inverted, cleared or one bit flipped (every byte of the first 64, then at a stride). Each
// mutant is written to a file and run through `info`, `render --seconds 1` and `unpack` in
// this process, so the sanitizer build watches every read. A mutant must load or be
// refused, info and render must agree, an archive that loads must also unpack, a refusal
// must say why on standard error, and a refused render must leave no output file behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "lh5/LzhArchive.h"
#include "tools/ymtool/CommandLine.h"

using namespace tarnwhistle;  // the engine's names

namespace {

namespace fs = std::filesystem;

constexpr size_t kAllLengthsUpTo = 512;
constexpr size_t kLengthStride = 61;
constexpr size_t kAllPositionsUpTo = 64;
constexpr size_t kPositionStride = 37;
constexpr int64_t kOneSecondBytes = 44100 * 2;

struct Mutant {
    std::string label;
    std::vector<uint8_t> bytes;
};

// The deterministic set of damaged copies of one file.
std::vector<Mutant> mutantsOf(const std::vector<uint8_t>& original) {
    std::vector<Mutant> out;
    const size_t size = original.size();
    std::vector<size_t> lengths;
    for (size_t n = 0; n < size && n <= kAllLengthsUpTo; ++n) lengths.push_back(n);
    for (size_t n = kAllLengthsUpTo + kLengthStride; n < size; n += kLengthStride)
        lengths.push_back(n);
    if (size > 0 && lengths.back() != size - 1) lengths.push_back(size - 1);
    for (size_t n : lengths)
        out.push_back({"cut to " + std::to_string(n),
                       std::vector<uint8_t>(original.begin(), original.begin() + long(n))});

    std::vector<size_t> positions;
    for (size_t p = 0; p < size && p < kAllPositionsUpTo; ++p) positions.push_back(p);
    for (size_t p = kAllPositionsUpTo; p < size; p += kPositionStride) positions.push_back(p);
    for (size_t p : positions) {
        const std::string at = " at " + std::to_string(p);
        Mutant inverted{"byte inverted" + at, original};
        inverted.bytes[p] ^= 0xFF;
        Mutant cleared{"byte cleared" + at, original};
        cleared.bytes[p] = 0;
        Mutant bit{"bit " + std::to_string(p % 8) + " flipped" + at, original};
        bit.bytes[p] ^= uint8_t(1u << (p % 8));
        for (Mutant* m : {&inverted, &cleared, &bit})
            if (m->bytes != original) out.push_back(std::move(*m));
    }
    return out;
}

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

Outcome run(int (*command)(int, char**), std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
    Outcome o;
    o.code = command(int(words.size()), argv.data());
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    o.out = out.str();
    o.err = err.str();
    return o;
}

// The archives of tests/fixtures/archives taken here: every shape, and of the grid of header
// levels x methods (l<level>_<method>.lzh, the same tune each time) one of each level above
// 0 and each method (level 0 -lh5- is ym2_small.lzh).
bool malformedArchive(const std::string& name) {
    const bool grid = name.size() > 2 && name[0] == 'l' && std::isdigit(uint8_t(name[1]));
    return !grid || name == "l1_lh6.lzh" || name == "l2_lh7.lzh" || name == "l3_lh5.lzh" ||
           name == "l3_lh0.lzh";
}

// Every tune the project has: the fixtures, the archives above and the two shipped tunes.
std::vector<std::string> tuneFiles() {
    std::vector<std::string> files;
    const fs::path root = TARNWHISTLE_SOURCE_DIR;
    for (const auto& entry : fs::directory_iterator(root / "tests" / "fixtures")) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".ym" || ext == ".lzh") files.push_back(entry.path().string());
    }
    for (const auto& entry : fs::directory_iterator(root / "tests" / "fixtures" / "archives")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".lzh" && malformedArchive(name))
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    files.push_back((root / "assets" / "103-tune.lzh").string());
    files.push_back((root / "assets" / "106-tune.ym").string());
    return files;
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class MalformedTune : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/malformed-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_P(MalformedTune, LoadsOrIsRefusedWithAMessage) {
    const std::vector<uint8_t> original = readAll(GetParam());
    ASSERT_FALSE(original.empty()) << GetParam();
    const std::string tune = dir_ + "/tune";
    const std::string wav = dir_ + "/out.raw";
    int loaded = 0, refused = 0;
    const std::vector<Mutant> mutants = mutantsOf(original);
    for (const Mutant& m : mutants) {
        SCOPED_TRACE(GetParam() + ": " + m.label);
        {
            std::ofstream f(tune, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(m.bytes.data()), std::streamsize(m.bytes.size()));
        }
        fs::remove(wav);
        const Outcome info = run(ymtoolInfo, {"info", tune});
        const Outcome render = run(ymtoolRender, {"render", tune, "-o", wav, "--seconds", "1", "--format", "raw"});
        const Outcome unpack = run(ymtoolUnpack, {"unpack", tune, "-o", dir_ + "/member"});
        ASSERT_TRUE(info.code == kExitOk || info.code == kExitLoadFailed) << info.err;
        // A tune that loads but gives nothing to render (MIX1: no chip data; no frames) is
        // refused by render with a message rather than written as an empty file.
        const bool nothingToRender =
            info.code == kExitOk && render.code == kExitLoadFailed &&
            (render.err.find("no chip data to play") != std::string::npos ||
             render.err.find("nothing to render") != std::string::npos);
        if (nothingToRender) {
            EXPECT_FALSE(fs::exists(wav)) << "a refused render left its output";
        } else {
            ASSERT_EQ(render.code, info.code) << render.err;
        }
        // A tune that came out of an archive member unpacks too.
        const bool archive = lzhLooksLikeArchive(m.bytes.data(), m.bytes.size()) == 1;
        ASSERT_TRUE(unpack.code == kExitOk || unpack.code == kExitLoadFailed) << unpack.err;
        if (archive && info.code == kExitOk) {
            ASSERT_EQ(unpack.code, kExitOk) << unpack.err;
        }
        if (unpack.code == kExitLoadFailed) {
            ASSERT_EQ(unpack.err.rfind("ymtool: " + tune + ": ", 0), 0u) << unpack.err;
        }
        fs::remove(dir_ + "/member");
        if (info.code == kExitLoadFailed) {
            ++refused;
            const std::string prefix = "ymtool: " + tune + ": ";
            for (const Outcome* o : {&info, &render}) {
                ASSERT_EQ(o->err.rfind(prefix, 0), 0u) << o->err;
                ASSERT_GT(o->err.size(), prefix.size() + 1) << "empty message";
            }
            EXPECT_TRUE(info.out.empty());
            EXPECT_FALSE(fs::exists(wav)) << "a refused render left its output";
        } else {
            ++loaded;
            EXPECT_TRUE(info.err.empty()) << info.err;
            EXPECT_EQ(info.out.rfind("format:", 0), 0u);
            if (nothingToRender) continue;
            ASSERT_TRUE(fs::exists(wav));
            const auto bytes = int64_t(fs::file_size(wav));
            EXPECT_LE(bytes, kOneSecondBytes);  // raw PCM: no header
            EXPECT_EQ(bytes % 2, 0);
        }
    }
    // Nothing but the tune and the output in the folder: no temporary file left behind.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        (void)entry;
        ++files;
    }
    EXPECT_LE(files, 2);
    std::printf("%s: %zu mutants, %d loaded, %d refused\n", fs::path(GetParam()).filename().c_str(),
                mutants.size(), loaded, refused);
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    const fs::path path(info.param);
    std::string name = path.filename().string();
    if (path.parent_path().filename() == "archives") name = "archives_" + name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Tunes, MalformedTune, ::testing::ValuesIn(tuneFiles()), testName);

}  // namespace
