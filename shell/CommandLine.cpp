// Option parsing for tarnwhistle. Values follow their option as the next argument
// ("--record DIR") or after '=' ("--record=DIR").
#include "shell/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Seconds as a non-negative decimal number, to whole milliseconds (rounded), at most 2^32-1 ms.
bool parseSeconds(const char* text, uint32_t& ms) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(seconds) || seconds < 0) return false;
    const double millis = std::round(seconds * 1000.0);
    if (millis > 4294967295.0) return false;
    ms = uint32_t(millis);
    return true;
}

}  // namespace

const char* commandLineUsage() {
    return "Usage: tarnwhistle [options]\n"
           "A full-screen intro: raster bars, a logo and chip music. Escape switches to the\n"
           "second tune; the intro closes itself four seconds later.\n"
           "\n"
           "Options:\n"
           "  --windowed            a window instead of full screen\n"
           "  --headless            no window and no audio device; simulated time\n"
           "  --record DIR          write DIR/audio.wav and DIR/frames/NNNNNN.png\n"
           "  --escape-at SECONDS   press Escape SECONDS after start (simulated time when\n"
           "                        headless)\n"
           "  -h, --help            this text\n"
           "\n"
           "Exit codes: 0 normal end (also after a start-up failure, which is shown in a\n"
           "message box); 1 a frame could not be presented; 2 bad option; 3 the display or\n"
           "sound layer could not start; 255 the current directory cannot be resolved.\n";
}

int parseCommandLine(int argc, char** argv, CommandLine& line, std::string& message) {
    line = CommandLine{};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        const bool takesValue = arg == "--record" || arg == "--escape-at";
        if (takesValue && !hasValue) {
            if (i + 1 >= argc) {
                message = "option " + arg + " needs a value";
                return 0;
            }
            value = argv[++i];
            hasValue = true;
        } else if (!takesValue && hasValue) {
            message = "option " + arg + " takes no value";
            return 0;
        }
        if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "--windowed") {
            line.windowed = true;
        } else if (arg == "--headless") {
            line.headless = true;
        } else if (arg == "--record") {
            if (value.empty()) {
                message = "option --record needs a folder name";
                return 0;
            }
            line.recordDir = value;
        } else if (arg == "--escape-at") {
            if (!parseSeconds(value.c_str(), line.escapeAtMs)) {
                message =
                    "bad value for --escape-at: '" + value + "' (seconds, a non-negative number)";
                return 0;
            }
            line.escapeAt = true;
        } else {
            message = "unknown option '" + std::string(argv[i]) + "'";
            return 0;
        }
    }
    return 1;
}
