// tarnwhistle: the intro's entry point. Parses the options, starts the platform layer with
// the chosen backend, runs the intro and returns its exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "platform/Resource.h"
#include "platform/Window.h"
#include "shell/CommandLine.h"
#include "shell/Intro.h"

namespace {

// Where no display can be shown, the intro does not run on invisibly: it says so, and how to
// run without one.
void reportNoDisplay(const char* reason) {
    std::fprintf(stderr,
                 "tarnwhistle: %s\n"
                 "tarnwhistle: to run without a display, use --headless (e.g. 'tarnwhistle "
                 "--headless --record out --escape-at 12' records what it shows and plays "
                 "into out/)\n",
                 reason);
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    std::string message;
    if (!parseCommandLine(argc, argv, line, message)) {
        std::fprintf(stderr, "tarnwhistle: %s\nTry 'tarnwhistle --help'.\n", message.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(commandLineUsage(), stdout);
        return 0;
    }

    if (!line.headless && !platformDisplayConfigured()) {
        reportNoDisplay("no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        return 3;
    }
    PlatformConfig config;
    config.backend = line.headless ? PlatformBackend::Headless : PlatformBackend::Sdl;
    config.windowed = line.windowed;
    config.recordDir = line.recordDir.empty() ? nullptr : line.recordDir.c_str();
    if (!platformStartup(config)) {
        std::fprintf(stderr, "tarnwhistle: the display and sound layer could not start\n");
        return 3;
    }
    // SDL falls back to a display that shows nothing when it cannot open the one named by
    // DISPLAY; unless that driver was asked for, treat it as no display at all.
    const char* backend = platformBackendName();
    if (platformBackend() == PlatformBackend::Sdl && !std::getenv("SDL_VIDEODRIVER") &&
        (std::strstr(backend, "offscreen") || std::strstr(backend, "dummy"))) {
        const std::string reason =
            std::string("cannot open the display (SDL fell back to ") + backend + ")";
        platformShutdown();
        reportNoDisplay(reason.c_str());
        return 3;
    }

    IntroOptions options;
    if (line.escapeAt) options.keys.push_back(ScheduledKey{line.escapeAtMs, VK_ESCAPE});
    const int code = introMain(getModuleHandle(nullptr), SW_SHOWNORMAL, options);
    platformShutdown();
    return code;
}
