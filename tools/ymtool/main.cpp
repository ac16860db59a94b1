/*
 * ymtool: the music engine on the command line. Dispatches to one command per file:
 * info, render, dump, unpack (and play when built with the sound library).
 * Exit codes: 0 success, 1 the loader refused the file, 2 bad usage or unreadable file.
 */
#include <cstring>
#include <iostream>

#include "tools/ymtool/CommandLine.h"
#ifdef YMTOOL_WITH_PLAY
#include "tools/ymtool/Play.h"
#endif

namespace {

const char kUsage[] =
    "Usage: ymtool COMMAND [options] FILE\n"
    "Loads YM-family chip tunes (YM2!, YM3!, YM3b, YM5!, YM6!, YMT1, YMT2, MIX1; plain or\n"
    "packed in an -lh5- LZH member) and inspects or renders them (44100 Hz mono 16-bit).\n"
    "\n"
    "Commands:\n"
    "  info FILE [--json]                 what the loader found in FILE\n"
    "  render FILE -o OUT.wav [--seconds S] [--loop] [--chunk N]\n"
    "                                     render to a WAV file\n"
    "  dump FILE [--from A] [--count N]   print the frames or tracker rows in hexadecimal\n"
    "  unpack FILE -o OUT                 write the unpacked image of a packed tune\n"
    "  play FILE [--loop]                 play through the audio device\n"
    "\n"
    "Run 'ymtool COMMAND --help' for the options of a command and their defaults.\n"
    "Exit codes: 0 success, 1 the file was refused by the loader, 2 bad usage or\n"
    "unreadable file.\n";

int play(int argc, char** argv) {
#ifdef YMTOOL_WITH_PLAY
    return ymtoolPlay(argc, argv);
#else
    (void)argc;
    (void)argv;
    complain("play: this build has no audio (built without the sound library)");
    return kExitUsage;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
        std::strcmp(command, "help") == 0) {
        std::cout << kUsage;
        return kExitOk;
    }
    const struct {
        const char* name;
        int (*run)(int, char**);
    } commands[] = {{"info", ymtoolInfo},
                    {"render", ymtoolRender},
                    {"dump", ymtoolDump},
                    {"unpack", ymtoolUnpack},
                    {"play", play}};
    for (const auto& c : commands) {
        if (std::strcmp(command, c.name) == 0) return c.run(argc - 1, argv + 1);
    }
    complain(std::string("unknown command '") + command + "' (see 'ymtool --help')");
    return kExitUsage;
}
