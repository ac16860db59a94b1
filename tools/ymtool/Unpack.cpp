/*
 * ymtool unpack FILE -o OUT: writes the first file member of an LZH archive (header levels
 * 0 to 3; methods -lh0-, -lh5-, -lh6-, -lh7-), whatever it holds, CRC checked: the bytes the
 * loader parses when the member is a tune. A file that is not an archive is refused.
 */
#include <cstdlib>
#include <iostream>

#include "lh5/LzhArchive.h"
#include "tools/ymtool/CommandLine.h"

namespace {

const char kHelp[] =
    "Usage: ymtool unpack FILE -o OUT\n"
    "Writes the first file member of an LZH archive (header levels 0 to 3; methods -lh0-,\n"
    "-lh5-, -lh6-, -lh7-; directory entries skipped), whatever it holds, after checking its\n"
    "CRC. A file that is not an archive, or whose member is damaged, is refused (exit 1).\n"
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

    if (lzhLooksLikeArchive(bytes.data(), bytes.size()) == 0) {
        complain(path + ": not packed (not an LZH archive); nothing to unpack");
        return kExitLoadFailed;
    }
    uint8_t* image = nullptr;
    size_t imageSize = 0;
    const char* message = nullptr;
    if (lzhExtractFirstMember(bytes.data(), bytes.size(), &image, &imageSize, nullptr, &message) ==
        0) {
        complain(path + ": " + loadMessage(message));
        return kExitLoadFailed;
    }
    const bool written = writeFileAtomically(*out, image, imageSize);
    std::free(image);
    return written ? kExitOk : kExitUsage;
}
