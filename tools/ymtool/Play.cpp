/*
 * ymtool play: plays a tune through the audio device, with the intro's own sound path:
 * the tune service's gMusic, a SoundStream of two 50 ms buffers, the platform's wave-out
 * device, and WM_BUFFERDONE messages to a message-only window whose procedure refills.
 *
 * The main loop waits for messages (up to 20 ms at a time), watches the keyboard (Escape,
 * q or Ctrl-C stop; the terminal is put in raw mode while playing when standard input is a
 * terminal, and restored on every way out) and SIGINT / SIGTERM, and redraws a one-line
 * progress display: elapsed time of sound played, frame, title.
 * Without --loop the song ends by itself: once the music object reports its end, the buffer
 * queued before is let play out, then the program stops.
 */
#include "tools/ymtool/Play.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/Window.h"
#include "sound/SoundStream.h"
#include "sound/TuneService.h"
#include "tools/ymtool/CommandLine.h"

namespace {

const char kHelp[] =
    "Usage: ymtool play FILE [--loop]\n"
    "Plays FILE through the default audio device (44100 Hz mono 16-bit, two buffers of\n"
    "50 ms) with a one-line progress display: time played, frame, title.\n"
    "Escape, q or Ctrl-C stop. Without --loop playing stops at the end of the song.\n"
    "\n"
    "Options:\n"
    "  --loop      loop the song until stopped (default: play it once)\n"
    "  -h, --help  this help\n"
    "\n"
    "Environment: SDL_AUDIODRIVER chooses the audio driver (default: SDL's choice).\n"
    "Exit codes: 0 played or stopped, 1 no audio device or the file was refused by the\n"
    "loader, 2 bad usage or unreadable file.\n";

constexpr uint32_t kPollMs = 20;            // longest wait for a message
constexpr uint32_t kProgressEveryMs = 100;  // progress redraw on a terminal
constexpr uint32_t kProgressLogMs = 1000;   // progress line when not on a terminal

volatile std::sig_atomic_t gSignalled = 0;
bool gSongEnded = false;  // the music object reported the end of a non-looping song
bool gStop = false;       // leave the main loop

// Terminal raw mode, restored by restoreTerminal (also at exit).
bool gTerminalRaw = false;
termios gSavedTerminal;

void restoreTerminal() {
    if (gTerminalRaw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
        gTerminalRaw = false;
    }
}

void onSignal(int) {
    gSignalled = 1;
}

// No echo, no line buffering, no signal keys (Ctrl-C arrives as byte 3); output unchanged.
void enterRawMode() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) return;
    termios raw = gSavedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        gTerminalRaw = true;
        std::atexit(restoreTerminal);
    }
}

// Reads what the keyboard sent; true when a stop key came. A lone Escape stops; Escape
// followed by more bytes (an arrow or function key) does not.
bool stopKeyPressed() {
    if (!gTerminalRaw) return false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) return false;
    unsigned char keys[64];
    ssize_t count = read(STDIN_FILENO, keys, sizeof(keys));
    for (ssize_t i = 0; i < count; i++) {
        unsigned char key = keys[i];
        if (key == 'q' || key == 'Q' || key == 3) return true;
        if (key == 27) {
            if (i + 1 >= count) return true;
            if (keys[i + 1] == '[' || keys[i + 1] == 'O') return false;  // a key sequence
            return true;
        }
    }
    return false;
}

// The tune's texts come from the file: keep printable ASCII only, so that no byte of it can
// act as a terminal control sequence.
std::string printable(const char* text, size_t limit) {
    std::string out;
    for (const char* p = text ? text : ""; *p != '\0' && out.size() < limit; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return out;
}

// Fill callback: the tune service's, noting the end of a non-looping song.
int playFill(int16_t* buffer, uint32_t bytes) {
    int result = fillFromTune(buffer, bytes);
    if (result == 0) gSongEnded = true;
    return result;
}

intptr_t playProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_BUFFERDONE) {
        // After the end was reported, the completion of the buffer queued before it means
        // everything of the song has been heard.
        if (gSongEnded) {
            gStop = true;
            return 0;
        }
        onBufferDone(reinterpret_cast<SoundStream*>(lParam));
        return 0;
    }
    return defWindowProc(window, message, wParam, lParam);
}

void showProgress(FILE* out, bool terminal, uint64_t samplesPlayed, const std::string& title) {
    uint64_t tenths = samplesPlayed * 10 / 44100;
    std::fprintf(out, "%s%3llu:%02llu.%llu  frame %6d / %d  %s%s", terminal ? "\r" : "",
                 static_cast<unsigned long long>(tenths / 600),
                 static_cast<unsigned long long>(tenths / 10 % 60),
                 static_cast<unsigned long long>(tenths % 10), gMusic.currentFrame,
                 gMusic.frameCount, title.c_str(), terminal ? "\x1b[K" : "\n");
    std::fflush(out);
}

}  // namespace

int ymtoolPlay(int argc, char** argv) {
    ParsedArgs args;
    if (!parseArgs("play", argc, argv, {{"--loop", nullptr, false}}, args)) return kExitUsage;
    if (args.help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (args.positional.size() != 1) {
        complain("play: give exactly one FILE (see 'ymtool play --help')");
        return kExitUsage;
    }
    const std::string& path = args.positional[0];
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) return kExitUsage;
    if (!loadTune(gMusic, path, bytes)) return kExitLoadFailed;
    // From here on a stop request is noted, also one arriving while the device opens.
    gSignalled = 0;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    tuneSetLoop(args.has("--loop") ? 1 : 0);

    PlatformConfig config;
    config.backend = PlatformBackend::Sdl;
    config.video = false;
    if (!platformStartup(config)) {
        complain("play: cannot start the audio layer");
        tuneUnload();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        return kExitLoadFailed;
    }
    WindowClass windowClass;
    windowClass.windowProc = playProc;
    windowClass.className = "ymtool-play";
    registerClass(windowClass);
    mainWindow = createWindow(0, "ymtool-play", "ymtool play", WS_MESSAGE_ONLY, 0, 0, 0, 0, nullptr,
                              nullptr);
    auto* stream = new SoundStream;
    if (mainWindow == nullptr || !stream->open(playFill, 100)) {
        complain(
            "play: no sound device could be opened (check SDL_AUDIODRIVER and the "
            "sound server)");
        delete stream;
        platformShutdown();
        tuneUnload();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        return kExitLoadFailed;
    }

    enterRawMode();
    bool terminal = isatty(STDOUT_FILENO) != 0;
    std::string title = printable(gMusic.title, 60);
    if (title.empty()) title = "(no title)";
    uint32_t lastProgress = getTickCount();
    const uint32_t progressEvery = terminal ? kProgressEveryMs : kProgressLogMs;
    bool stoppedByUser = false;
    while (!gStop) {
        Message msg;
        while (!gStop && peekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            translateMessage(&msg);
            dispatchMessage(&msg);
        }
        if (gStop) break;
        if (gSignalled || stopKeyPressed()) {
            stoppedByUser = true;
            break;
        }
        if (getTickCount() - lastProgress >= progressEvery) {  // wraps mod 2^32
            lastProgress = getTickCount();
            showProgress(stdout, terminal, waveOutSamplesPlayed(stream->device), title);
        }
        waitMessage(kPollMs);
    }
    uint64_t played = waveOutSamplesPlayed(stream->device);
    uint32_t underruns = waveOutUnderruns(stream->device);
    stream->close();
    delete stream;
    destroyWindow(mainWindow);
    mainWindow = nullptr;
    platformShutdown();
    restoreTerminal();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    showProgress(stdout, terminal, played, title);
    if (terminal) std::fputc('\n', stdout);
    std::fprintf(stdout, "%s\n", stoppedByUser ? "stopped" : "end of song");
    if (underruns > 0) {
        // The main loop did not refill in time: the device played silence that often.
        std::fprintf(stderr, "ymtool: play: %u underruns\n", underruns);
    }
    tuneUnload();
    return kExitOk;
}
