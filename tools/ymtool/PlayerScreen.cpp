/*
 * PlayerScreen over ncurses (see PlayerScreen.h).
 */
#include "tools/ymtool/PlayerScreen.h"

#include <curses.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>

namespace {

constexpr int kBarWidth = 40;
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the crash handler puts back: saved at open, used with async-signal-safe calls only.
termios gSavedModes;
bool gModesSaved = false;
char gLeaveScreen[64];  // terminfo's exit-alternate-screen and cursor-normal strings

void crashHandler(int signal) {
    if (gModesSaved) {
        const ssize_t ignored = ::write(STDOUT_FILENO, gLeaveScreen, std::strlen(gLeaveScreen));
        (void)ignored;
        tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void keepString(const char* capability) {
    const char* value = tigetstr(capability);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
    if (std::strlen(gLeaveScreen) + std::strlen(value) < sizeof gLeaveScreen) {
        std::strcat(gLeaveScreen, value);
    }
}

void line(int y, const std::string& text) {
    move(y, 0);
    clrtoeol();
    addnstr(text.c_str(), COLS > 0 ? COLS - 1 : 0);
}

}  // namespace

std::string printableText(const std::string& text, size_t limit) {
    std::string out;
    for (char ch : text) {
        if (out.size() >= limit) break;
        const unsigned char c = static_cast<unsigned char>(ch);
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string clockText(int64_t frames, int rateHz) {
    const int64_t seconds = frames / rateHz;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return buf;
}

std::string noteName(const tw_voice& v, unsigned masterClockHz) {
    if (!v.tone_on || v.tone_period <= 0 || (v.volume == 0 && !v.envelope) || masterClockHz == 0) {
        return "--";
    }
    // The tone counter toggles the square wave every `period` steps of clock / 8.
    const double hz = masterClockHz / (16.0 * v.tone_period);
    const int midi = static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
    if (midi < 0 || midi > 127) return "--";
    static const char* const kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#", "G-", "G#", "A-", "A#", "B-"};
    return std::string(kNames[midi % 12]) + std::to_string(midi / 12 - 1);
}

bool PlayerScreen::open() {
    if (tcgetattr(STDIN_FILENO, &gSavedModes) != 0) return false;
    if (initscr() == nullptr) return false;
    gLeaveScreen[0] = '\0';
    keepString("rmcup");
    keepString("cnorm");
    gModesSaved = true;
    for (int s : kCrashSignals) std::signal(s, crashHandler);
    open_ = true;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    return true;
}

void PlayerScreen::close() {
    if (!open_) return;
    open_ = false;
    endwin();
    for (int s : kCrashSignals) std::signal(s, SIG_DFL);
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    gModesSaved = false;
}

PlayerKey PlayerScreen::poll(int timeoutMs) {
    timeout(timeoutMs);
    switch (getch()) {
        case ' ':
            return PlayerKey::Pause;
        case KEY_LEFT:
            return PlayerKey::Back5;
        case KEY_RIGHT:
            return PlayerKey::Forward5;
        case KEY_DOWN:
            return PlayerKey::Back30;
        case KEY_UP:
            return PlayerKey::Forward30;
        case 'n':
            return PlayerKey::Next;
        case 'p':
            return PlayerKey::Previous;
        case 'l':
            return PlayerKey::Loop;
        case 'h':
            return PlayerKey::HiFi;
        case 'q':
        case 27:
            return PlayerKey::Quit;
        default:
            return PlayerKey::None;
    }
}

void PlayerScreen::draw(const ScreenState& s) {
    const int width = COLS > 0 ? COLS - 1 : 79;
    line(0, "ymtool play  -  file " + std::to_string(s.index) + " of " + std::to_string(s.count));
    line(2, "Title   " + printableText(s.title, width - 8));
    line(3, "Author  " + printableText(s.author, width - 8));
    line(4, "Format  " + printableText(s.format, width - 8));
    std::string bar(kBarWidth, '.');
    if (s.end > 0) {
        const int64_t filled = std::min<int64_t>(kBarWidth, s.position * kBarWidth / s.end);
        std::fill(bar.begin(), bar.begin() + filled, '#');
    }
    line(6, clockText(s.position, s.rateHz) + " / " +
                (s.end >= 0 ? clockText(s.end, s.rateHz) : std::string("endless")) + "  [" + bar +
                "]");
    line(7, std::string(s.paused ? "paused" : "playing") + "  loop " + (s.loop ? "on" : "off") +
                "  hi-fi " + (s.hifi ? "on" : "off") + "  underruns " +
                std::to_string(s.underruns) +
                (s.deviceLost ? "  (the sound device was lost)" : ""));
    for (int v = 0; v < 3; ++v) {
        std::string meter = std::string(1, static_cast<char>('A' + v)) + "  ";
        if (v < s.voiceCount) {
            const tw_voice& voice = s.voices[v];
            const int level = voice.envelope ? 15 : voice.volume;
            meter += std::string(static_cast<size_t>(level), '|') +
                     std::string(static_cast<size_t>(15 - level), ' ') +
                     (voice.envelope ? " env " : "     ") + noteName(voice, s.masterClock);
        } else {
            meter += "(no chip voices to show)";
        }
        line(9 + v, meter);
    }
    line(13,
         "space pause  Left/Right 5 s  Down/Up 30 s  n/p next/previous  l loop  h hi-fi  q quit");
    refresh();
}
