/*
 * ymtool unpack FILE -o OUT: writes the unpacked image of an -lh5- packed tune, the bytes
 * the loader parses. A file that is not packed is refused.
 */
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "music/MusicPlayer.h"
#include "tools/ymtool/CommandLine.h"

namespace {

const char kHelp[] =
    "Usage: ymtool unpack FILE -o OUT\n"
    "Writes the unpacked image of a tune packed in an LZH level-0 member with the -lh5-\n"
    "method. A file that is not packed is refused (exit 1).\n"
    "\n"
    "  -o, --output OUT  the file to write (required)\n"
    "  -h, --help        this help\n";

}  // namespace

int ymtoolUnpack(int argc, char** argv) {
    ParsedArgs args;
    if (!parseArgs("unpack", argc, argv, {{"--output", "-o", true}}, args)) return kExitUsage;
    if (args.help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (args.positional.size() != 1) {
        complain("unpack: give exactly one FILE (see 'ymtool unpack --help')");
        return kExitUsage;
    }
    const std::string* out = args.value("--output");
    if (out == nullptr || out->empty()) {
        complain("unpack: -o OUT is required (see 'ymtool unpack --help')");
        return kExitUsage;
    }
    const std::string& path = args.positional[0];
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) return kExitUsage;

    // The loader's own unwrapping step over a private copy held by the player, which
    // releases it (or the unpacked image replacing it) when it goes.
    auto player = std::make_unique<MusicPlayer>(kOutputRateHz);
    player->fileData = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (player->fileData == nullptr) {
        complain(path + ": out of memory");
        return kExitLoadFailed;
    }
    if (!bytes.empty()) std::memcpy(player->fileData, bytes.data(), bytes.size());
    player->fileSize = static_cast<int32_t>(bytes.size());
    player->fileData = player->depackIfPacked();
    if (player->fileData == nullptr) {
        complain(path + ": " + loadMessage(player->lastError));
        return kExitLoadFailed;
    }
    if (player->packed == 0) {
        complain(path + ": not packed (no -lh5- LZH member); nothing to unpack");
        return kExitLoadFailed;
    }
    if (!writeFileAtomically(*out, player->fileData, static_cast<size_t>(player->fileSize))) {
        return kExitUsage;
    }
    return kExitOk;
}
