/*
 * introrender: renders a tune the way the intro plays it, for comparisons with the intro's
 * recording: 44100 Hz mono 16-bit WAV, the engine's raw signal through the frame player in
 * calls of exactly N samples into zeroed buffers (frames applied where those calls put
 * them), post-processing as in the intro. Not installed; ymtool renders with the library's
 * frame-aligned timing instead.
 *
 * Exit codes: 0 written; 1 the tune was refused or nothing was rendered; 2 bad usage, an
 * unreadable FILE or an output that cannot be written.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "music/MusicPlayer.h"
#include "tools/introrender/IntroRender.h"
#include "tools/introrender/WavWriter.h"

namespace {

using namespace tarnwhistle::introrender;
using tarnwhistle::MusicPlayer;

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr long kMaxFileBytes = 0x7FFFFFFFL;  // the loader takes images below 2 GiB

const char kHelp[] =
    "Usage: introrender FILE -o OUT.wav --chunk N [--loop] [--seconds S]\n"
    "Renders FILE (a YM-family tune, plain or in an LZH archive; its first tune) as the\n"
    "intro plays it: 44100 Hz mono 16-bit WAV, the engine's raw signal through the frame\n"
    "player in calls of exactly N samples into zeroed buffers, frames applied where those\n"
    "calls put them. Without --loop rendering stops at the first call that finds the tune\n"
    "finished (its samples not written); --seconds cuts the last call. A MIX1 tune (no\n"
    "synthesis) renders --seconds of post-processed silence, and nothing without it.\n"
    "\n"
    "  -o, --output OUT    the WAV file to write ('-': standard output) (required)\n"
    "  --chunk N           samples per call, 1..1048576 (required; the intro's is 2205)\n"
    "  --loop              the tune loops; the length is --seconds, else one pass (off)\n"
    "  --seconds S         stop after floor(S x 44100) samples, 0..86400 (the tune's end)\n"
    "  -h, --help          this help\n"
    "\n"
    "Exit codes: 0 written; 1 the tune was refused or nothing was rendered; 2 bad usage, an\n"
    "unreadable FILE or an OUT that cannot be written. A failed render leaves no output.\n";

int complain(const std::string& text, int code) {
    std::fprintf(stderr, "introrender: %s\n", text.c_str());
    return code;
}

bool parseChunk(const std::string& text, int32_t& out) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < 1 || v > kMaxChunk) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool parseSeconds(const std::string& text, double& out) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0 ||
        v > kMaxSeconds) {
        return false;
    }
    out = v;
    return true;
}

struct CommandLine {
    std::string file;
    std::string output;
    Options options;
    bool help = false;
};

// Parses argv into `c`; returns an empty string, or what is wrong.
std::string parse(int argc, char** argv, CommandLine& c) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasValue = true;
        }
        auto take = [&](std::string& into) {
            if (!hasValue) {
                if (i + 1 >= argc) return false;
                value = argv[++i];
            }
            into = value;
            return true;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            c.help = true;
        } else if (arg == "-o" || arg == "--output") {
            if (!take(c.output)) return "option " + arg + " needs a value";
        } else if (arg == "--chunk") {
            if (!take(v)) return "option --chunk needs a value";
            if (!parseChunk(v, c.options.chunk)) {
                return "bad value '" + v + "' for --chunk (a whole number from 1 to 1048576)";
            }
        } else if (arg == "--seconds") {
            if (!take(v)) return "option --seconds needs a value";
            if (!parseSeconds(v, c.options.seconds)) {
                return "bad value '" + v + "' for --seconds (seconds, from 0 to 86400)";
            }
            c.options.secondsGiven = true;
        } else if (arg == "--loop" && !hasValue) {
            c.options.loop = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else if (c.file.empty()) {
            c.file = arg;
        } else {
            return "give one FILE";
        }
    }
    if (c.help) return "";
    if (c.file.empty()) return "give a FILE";
    if (c.output.empty()) return "-o OUT is required";
    if (c.options.chunk == 0) return "--chunk N is required";
    return "";
}

// The whole file, or false with `why` set.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        if (bytes.size() + n > static_cast<size_t>(kMaxFileBytes)) {
            std::fclose(f);
            why = path + ": file too large";
            return false;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) why = "cannot read " + path;
    return !failed;
}

// A fresh player with the file's first tune loaded and its looping set; null with `why`
// set when the loader refuses it.
std::unique_ptr<MusicPlayer> loadTune(const std::vector<uint8_t>& image, const Options& o,
                                      std::string& why) {
    auto player = std::make_unique<MusicPlayer>(kRateHz);
    int32_t tunes = 0;
    if (player->loadTuneFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0,
                                   &tunes) == 0) {
        why = player->lastError;
        return nullptr;
    }
    player->setLooping(o.loop ? 1 : 0);
    return player;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine c;
    if (const std::string why = parse(argc, argv, c); !why.empty()) {
        return complain(why + " (see introrender --help)", kExitUsage);
    }
    if (c.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    std::vector<uint8_t> image;
    std::string why;
    if (!readFile(c.file, image, why)) return complain(why, kExitUsage);
    auto player = loadTune(image, c.options, why);
    if (!player) return complain(c.file + ": " + why, kExitRefused);

    // Standard output needs the length before the first sample: count in a dry run.
    int64_t known = 0;
    if (c.output == "-") {
        auto dry = loadTune(image, c.options, why);
        known = renderCalls(*dry, c.options, [](const int16_t*, int64_t) { return true; });
        if (known > WavWriter::kMaxFrames) {
            return complain("the output is too long for a WAV file", kExitUsage);
        }
    }
    WavWriter out;
    if (!out.open(c.output, kRateHz, known, why)) return complain(why, kExitUsage);
    const int64_t made = renderCalls(*player, c.options, [&](const int16_t* s, int64_t n) {
        return out.write(s, n);
    });
    if (made == 0) {
        return complain(c.file + ": nothing to render (the tune ended at once)", kExitRefused);
    }
    if (!out.commit(why)) return complain(why, kExitUsage);
    return kExitOk;
}
