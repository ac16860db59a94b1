/*
 * ymtool: the tarnwhistle engine on the command line. Dispatches to one command: info,
 * render, dump, unpack (and play when built with the platform layer).
 * Exit codes: 0 success, 1 the loader refused a file (render: some file failed), 2 bad
 * usage, an unreadable file or an output that cannot be written.
 */
#include <cstring>
#include <iostream>

#include "tools/ymtool/CommandLine.h"

namespace {

// Printed to standard error with exit 2 when no command is given, and to standard output for
// --help, -h or help.
const char kUsage[] =
    "Usage: ymtool COMMAND [options] FILE...\n"
    "Loads YM-family chip tunes (YM2!, YM3!, YM3b, YM5!, YM6!, YMT1, YMT2, MIX1; plain or\n"
    "packed in an LZH archive member) through the tarnwhistle library, and inspects,\n"
    "converts or plays them.\n"
    "\n"
    "Commands:\n"
    "  info FILE... [--json | --table]    what the loader found in each FILE\n"
    "  render FILE... -o OUT [options]    render to WAV, FLAC, Ogg Vorbis, Opus, MP3 or raw\n"
    "  play FILE... [options]             play through the audio device\n"
    "  dump FILE [--from A] [--count N]   print the frames or tracker rows in hexadecimal\n"
    "  unpack FILE -o OUT [--member N | --all]\n"
    "                                     write a member of an LZH archive (or all)\n"
    "\n"
    "  --version   the versions of ymtool and the library\n"
    "  -h, --help  this help\n"
    "\n"
    "A FILE may be a folder (searched recursively) or '-' (standard input); play also\n"
    "reads .m3u/.m3u8 playlists. 'man ymtool' tells more.\n"
    "\n"
    "Run 'ymtool COMMAND --help' for the options of a command and their defaults.\n"
    "Exit codes: 0 success, 1 a file was refused (render: some output failed; MIX1 tunes\n"
    "and empty results are refused), 2 bad usage, an unreadable file or an output that\n"
    "cannot be written.\n";

#ifndef YMTOOL_WITH_PLAY
}  // namespace
// When YMTOOL_WITH_PLAY is not defined, play still dispatches here and always fails with exit 2.
// The anonymous namespace is closed around it so it has external linkage.
int ymtoolPlay(int, char**) {
    complain("play: this build has no audio (built without the platform layer)");
    return kExitUsage;
}
namespace {
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    // Only argv[1] is checked for help or --version; help flags given after a command name go to
    // that command.
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
        std::strcmp(command, "help") == 0) {
        std::cout << kUsage;
        return kExitOk;
    }
    if (std::strcmp(command, "--version") == 0) {
        std::cout << "ymtool " << tw_version() << " (tarnwhistle library " << tw_version() << ")\n";
        return kExitOk;
    }
    const struct {
        const char* name;
        int (*run)(int, char**);
    } commands[] = {{"info", ymtoolInfo},
                    {"render", ymtoolRender},
                    {"dump", ymtoolDump},
                    {"unpack", ymtoolUnpack},
                    {"play", ymtoolPlay}};
    for (const auto& c : commands) {
        // The command gets argv shifted by one, so its argv[0] is the command name and its own
        // options start at argv[1].
        if (std::strcmp(command, c.name) == 0) return c.run(argc - 1, argv + 1);
    }
    // No command name matched: exit 2.
    complain(std::string("unknown command '") + command + "' (see 'ymtool --help')");
    return kExitUsage;
}
