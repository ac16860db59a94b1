/*
 * ymtool dump FILE [--from A] [--count N]: prints the loaded frames (register dumps) or rows
 * (tracker tunes) after de-interleaving, one per line: "12: 1c 01 00 ...".
 */
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "music/MusicPlayer.h"
#include "tools/ymtool/CommandLine.h"

namespace {

const char kHelp[] =
    "Usage: ymtool dump FILE [--from A] [--count N]\n"
    "Prints the frames of a register-dump tune or the rows of a tracker tune, in frame\n"
    "order, one per line: the frame number, a colon, then each byte in hexadecimal.\n"
    "A MIX1 tune has no frames and prints nothing.\n"
    "\n"
    "  --from A    first frame to print (default: 0)\n"
    "  --count N   number of frames to print (default: all up to the last)\n"
    "  -h, --help  this help\n";

}  // namespace

int ymtoolDump(int argc, char** argv) {
    ParsedArgs args;
    if (!parseArgs("dump", argc, argv, {{"--from", nullptr, true}, {"--count", nullptr, true}},
                   args)) {
        return kExitUsage;
    }
    if (args.help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (args.positional.size() != 1) {
        complain("dump: give exactly one FILE (see 'ymtool dump --help')");
        return kExitUsage;
    }
    int64_t from = 0;
    int64_t count = INT32_MAX;
    if (const std::string* v = args.value("--from")) {
        if (!parseInt("--from", *v, 0, INT32_MAX, from)) return kExitUsage;
    }
    if (const std::string* v = args.value("--count")) {
        if (!parseInt("--count", *v, 0, INT32_MAX, count)) return kExitUsage;
    }
    const std::string& path = args.positional[0];
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) return kExitUsage;
    auto player = std::make_unique<MusicPlayer>(kOutputRateHz);
    if (!loadTune(*player, path, bytes)) return kExitLoadFailed;

    int64_t width = 0;
    if (player->songType == kSongTracker) {
        width = int64_t{player->voiceCount} * 4;
    } else if (player->songType != kSongMix) {
        width = player->frameStride;
    }
    const int64_t frames = width > 0 ? player->frameCount : 0;
    if (from > frames) {
        complain("dump: --from " + std::to_string(from) + " is past the last frame (" +
                 std::to_string(frames) + " frames)");
        return kExitUsage;
    }
    const int64_t last = std::min(frames, from + count);
    std::string line;
    char hex[4];
    for (int64_t i = from; i < last; ++i) {
        line = std::to_string(i) + ":";
        const uint8_t* f = player->frameData + i * width;
        for (int64_t j = 0; j < width; ++j) {
            std::snprintf(hex, sizeof hex, " %02x", f[j]);
            line += hex;
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return kExitOk;
}
