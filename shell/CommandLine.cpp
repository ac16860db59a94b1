// Option parsing for tarnwhistle, through getopt_long. Values follow their option as the
// next argument ("--record DIR") or after '=' ("--record=DIR"); a long option may be
// shortened to any unique prefix ("--win"). The first word that is not an option, and
// everything after it, is refused.
#include "shell/CommandLine.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// getopt_long's codes for the long options without a short form (above any character).
enum : int { kWindowed = 256, kHeadless, kRecord, kEscapeAt };

const option kLongOptions[] = {
    {"windowed", no_argument, nullptr, kWindowed},
    {"headless", no_argument, nullptr, kHeadless},
    {"record", required_argument, nullptr, kRecord},
    {"escape-at", required_argument, nullptr, kEscapeAt},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The long name of an option code, or null for a code that has none.
const char* longName(int code) {
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        if (o->val == code) return o->name;
    }
    return nullptr;
}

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
    optind = 0;  // glibc: 0 starts a fresh scan (this parser may run more than once)
    opterr = 0;  // the messages below instead of getopt's own
    // "+": stop at the first word that is not an option (it is refused below);
    // ":": a missing value returns ':' rather than '?'.
    const char* const shortOptions = "+:h";
    int option = 0;
    while ((option = getopt_long(argc, argv, shortOptions, kLongOptions, nullptr)) != -1) {
        switch (option) {
            case 'h':
                line.help = true;
                break;
            case kWindowed:
                line.windowed = true;
                break;
            case kHeadless:
                line.headless = true;
                break;
            case kRecord:
                if (*optarg == '\0') {
                    message = "option --record needs a folder name";
                    return 0;
                }
                line.recordDir = optarg;
                break;
            case kEscapeAt:
                if (!parseSeconds(optarg, line.escapeAtMs)) {
                    message = std::string("bad value for --escape-at: '") + optarg +
                              "' (seconds, a non-negative number)";
                    return 0;
                }
                line.escapeAt = true;
                break;
            case ':':
                message = std::string("option --") + longName(optopt) + " needs a value";
                return 0;
            default:  // '?': an unknown option, or a value given to an option that takes none
                if (optopt != 0 && longName(optopt) != nullptr) {
                    message = std::string("option --") + longName(optopt) + " takes no value";
                } else if (optopt != 0) {
                    message = std::string("unknown option '-") + char(optopt) + "'";
                } else {
                    message = std::string("unknown option '") + argv[optind - 1] + "'";
                }
                return 0;
        }
    }
    if (optind < argc) {
        message = std::string("unknown option '") + argv[optind] + "'";
        return 0;
    }
    return 1;
}
