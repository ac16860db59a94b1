/*
 * ymtool unpack FILE -o OUT: writes the first file member of an LZH archive, whatever it
 * holds, CRC checked. A file that is not an archive is refused.
 */
#include <iostream>

#include "tools/ymtool/CommandLine.h"

namespace {

const char kHelp[] =
    "Usage: ymtool unpack FILE -o OUT\n"
    "Writes the first file member of the LZH archive FILE (whatever it holds), CRC\n"
    "checked. A file that is not an archive, or a damaged member, is refused (exit 1).\n"
    "OUT is written under a temporary name and renamed when complete ('-': standard\n"
    "output).\n"
    "\n"
    "  -o, --output OUT  the file to write (required)\n"
    "  -h, --help        this help\n"
    "\n"
    "Exit codes: 0 written, 1 refused, 2 bad usage, an unreadable FILE or an OUT that\n"
    "cannot be written.\n";

}  // namespace

int ymtoolUnpack(int argc, char** argv) {
    std::vector<std::string> files;
    bool help = false;
    std::string output;
    if (!parseOptions("unpack", argc, argv, {{"output", 'o', true, 1}}, files, help,
                      [&](int, const std::string& v) {
                          output = v;
                          return true;
                      })) {
        return kExitUsage;
    }
    if (help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (files.size() != 1) {
        complain("unpack: give exactly one FILE (see 'ymtool unpack --help')");
        return kExitUsage;
    }
    if (output.empty()) {
        complain("unpack: -o OUT is required (see 'ymtool unpack --help')");
        return kExitUsage;
    }
    const std::string& path = files[0];
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readFile(path, bytes, why)) {
        complain(path + ": " + why);
        return kExitUsage;
    }
    void* image = nullptr;
    size_t imageSize = 0;
    const char* message = nullptr;
    const int result = tw_unpack(bytes.data(), bytes.size(), &image, &imageSize, &message);
    if (result != TW_OK) {
        complain(path + ": " + loadMessage(message != nullptr ? message : ""));
        return result == TW_ERROR_REFUSED ? kExitLoadFailed : kExitUsage;
    }
    const bool written = writeFileAtomically(output, image, imageSize, why);
    tw_free(image);
    if (!written) {
        complain(why);
        return kExitUsage;
    }
    return kExitOk;
}
