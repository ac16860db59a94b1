/*
 * ymtool dump FILE [--from A] [--count N]: prints the loaded frames (register dumps) or rows
 * (tracker tunes) after de-interleaving, one per line: "12: 1c 01 00 ...".
 */
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "tools/ymtool/CommandLine.h"

namespace {

// The usage text, printed to standard output by -h or --help before any FILE is opened.
const char kHelp[] =
    "Usage: ymtool dump FILE [--from A] [--count N]\n"
    "Prints the frames of a register-dump tune or the rows of a tracker tune, in frame\n"
    "order, one per line: the frame number, a colon, then each byte in hexadecimal.\n"
    "A MIX1 tune has no frames and prints nothing.\n"
    "\n"
    "  --from A    first frame to print (default: 0)\n"
    "  --count N   number of frames to print (default: all up to the last)\n"
    "  -h, --help  this help\n"
    "\n"
    "Exit codes: 0 printed, 1 the loader refused FILE, 2 bad usage, an unreadable FILE or a\n"
    "standard output that cannot be written.\n";

// Option ids handed to parseOptions and passed back to the callback, which tells --from from
// --count by them.
enum { kFrom = 1, kCount };

}  // namespace

int ymtoolDump(int argc, char** argv) {
    std::vector<std::string> files;
    bool help = false;
    int64_t from = 0;
    // INT32_MAX stands for "all up to the last": `last` below is the smaller of the frame count
    // and from + count, and both operands are at most INT32_MAX, so the sum fits in int64_t.
    int64_t count = INT32_MAX;
    if (!parseOptions("dump", argc, argv, {{"from", 0, true, kFrom}, {"count", 0, true, kCount}},
                      files, help, [&](int id, const std::string& v) {
                          return id == kFrom ? parseInt("--from", v, 0, INT32_MAX, from)
                                             : parseInt("--count", v, 0, INT32_MAX, count);
                      })) {
        return kExitUsage;
    }
    if (help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (files.size() != 1) {
        complain("dump: give exactly one FILE (see 'ymtool dump --help')");
        return kExitUsage;
    }
    tw::Tune tune;
    const OpenResult opened = openTune(files[0], tw::defaultSettings(), tune);
    if (opened.code != kExitOk) {
        complain(opened.message);
        return opened.code;
    }
    int width = 0;
    int frames = 0;
    const uint8_t* data = tw_get_frames(tune.get(), &width, &frames);
    // Without frame data or with no bytes per frame, the frame count is forced to 0, so nothing
    // prints and only --from 0 is accepted.
    if (data == nullptr || width <= 0) frames = 0;
    // --from equal to the frame count is allowed and prints nothing. With 100 frames, --from 100
    // prints no line and --from 101 is a usage error.
    if (from > frames) {
        complain("dump: --from " + std::to_string(from) + " is past the last frame (" +
                 std::to_string(frames) + " frames)");
        return kExitUsage;
    }
    // With 100 frames, --from 90 and --count 20, last is 100, so frames 90..99 print.
    const int64_t last = std::min<int64_t>(frames, from + count);
    std::string line;
    char hex[4];
    for (int64_t i = from; i < last; ++i) {
        line = std::to_string(i) + ":";
        // Frames lie back to back, `width` bytes each, and the offset is computed in int64_t.
        const uint8_t* f = data + i * width;
        for (int j = 0; j < width; ++j) {
            // " %02x" writes three characters, so `hex` holds them and the terminating NUL.
            std::snprintf(hex, sizeof hex, " %02x", f[j]);
            line += hex;
        }
        line += '\n';
        // The loop stops at the first short write. The exit code is then decided by
        // flushStandardOutput.
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) break;
    }
    if (!flushStandardOutput()) return kExitUsage;
    return kExitOk;
}
