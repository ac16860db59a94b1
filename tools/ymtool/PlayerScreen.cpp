/*
 * PlayerScreen over ncurses (see PlayerScreen.h).
 */
#include "tools/ymtool/PlayerScreen.h"

#include "tools/ymtool/CommandLine.h"

#include <curses.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <langinfo.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>

namespace {

// Upper bound of the progress bar, in characters.
constexpr int kBarWidth = 40;
// Signals after which the terminal would otherwise be left in curses mode.
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the crash handler puts back: saved at open, used with async-signal-safe calls only.
termios gSavedModes;
// Cleared by close, so a crash after it leaves the terminal alone.
bool gModesSaved = false;
char gLeaveScreen[64];  // terminfo's exit-alternate-screen and cursor-normal strings

void crashHandler(int signal) {
    if (gModesSaved) {
        // Only write and tcsetattr are used here, both async-signal-safe; gLeaveScreen was built
        // at open, so no terminfo call is needed.
        const ssize_t ignored = ::write(STDOUT_FILENO, gLeaveScreen, std::strlen(gLeaveScreen));
        (void)ignored;
        tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    }
    // With the default action restored, the re-raised signal ends the process as if no handler had
    // been set.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void keepString(const char* capability) {
    const char* value = tigetstr(capability);
    // tigetstr gives null for an absent capability and (char*)-1 for one that is not a string, and
    // both are skipped.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
    // A string that would not fit along with the terminator is dropped rather than cut.
    if (std::strlen(gLeaveScreen) + std::strlen(value) < sizeof gLeaveScreen) {
        std::strcat(gLeaveScreen, value);
    }
}

// Writes row `y` when the window has it, cut to its width (in characters).
void line(int y, const std::string& text) {
    // Rows past the window are skipped, so a small window shows only the top rows.
    if (y >= LINES) return;
    move(y, 0);
    clrtoeol();
    // One column is left free, so writing the last column does not wrap or scroll.
    const int width = COLS > 1 ? COLS - 1 : 0;
    size_t bytes = 0;
    // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx) and stops at the lead byte
    // of the first character past the width, so the cut falls on a character boundary.
    for (int chars = 0; bytes < text.size(); ++bytes) {
        if ((static_cast<unsigned char>(text[bytes]) & 0xC0) != 0x80 && ++chars > width) break;
    }
    addnstr(text.c_str(), static_cast<int>(bytes));
}

bool gUtf8 = false;  // the terminal's character set is UTF-8 (set at open)

}  // namespace

std::string printableText(const std::string& text, size_t limit) {
    // The byte lengths read from each lead byte below rely on the text being well-formed UTF-8.
    const std::string valid = validUtf8(text);
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < valid.size();) {
        const unsigned char c = static_cast<unsigned char>(valid[i]);
        // A lead byte of 0xC3 gives 2 and 0xE2 gives 3; anything else of 0x80 and up is taken as
        // 4.
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        // `limit` counts characters, not bytes.
        if (chars++ >= limit) break;
        // Control characters, and on a terminal that is not UTF-8 each multibyte character, become
        // a single '?', so each still takes one column.
        if (c < 0x20 || c == 0x7F || (len > 1 && !gUtf8)) {
            out += '?';
        } else {
            out.append(valid, i, len);
        }
        i += len;
    }
    return out;
}

std::string clockText(int64_t frames, int rateHz) {
    // Truncates to whole seconds: 5512500 frames at 44100 Hz is 125 s, shown as "2:05".
    const int64_t seconds = frames / rateHz;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return buf;
}

std::string noteName(const tw_voice& v, unsigned masterClockHz) {
    // "--" for a tone-off or silent voice, a zero period, or an unknown clock.
    if (!v.tone_on || v.tone_period <= 0 || (v.volume == 0 && !v.envelope) || masterClockHz == 0) {
        return "--";
    }
    // The tone counter toggles the square wave every `period` steps of clock / 8.
    const double hz = masterClockHz / (16.0 * v.tone_period);
    // A 2 MHz clock with period 284 gives 2000000 / 4544 ≈ 440.1 Hz, which is MIDI 69 and is shown
    // as "A-4".
    const int midi = static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
    if (midi < 0 || midi > 127) return "--";
    static const char* const kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#", "G-", "G#", "A-", "A#", "B-"};
    // This octave numbering puts MIDI 60 at C4.
    return std::string(kNames[midi % 12]) + std::to_string(midi / 12 - 1);
}

bool PlayerScreen::open() {
    // The modes are saved before initscr changes them, so close and the crash handler put back the
    // terminal as it was.
    if (tcgetattr(STDIN_FILENO, &gSavedModes) != 0) return false;
    std::setlocale(LC_CTYPE, "");
    // nl_langinfo reports the user's codeset only after setlocale has applied the environment's
    // locale.
    gUtf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (initscr() == nullptr) return false;
    // Reset on every open, so a second open does not append to the strings of the first.
    gLeaveScreen[0] = '\0';
    keepString("rmcup");
    keepString("cnorm");
    // Set once both the saved modes and the leave string are ready, before any handler is
    // installed.
    gModesSaved = true;
    for (int s : kCrashSignals) std::signal(s, crashHandler);
    open_ = true;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    // A short escape delay lets a lone Esc reach getch as 27 soon, instead of after a long wait
    // for an escape sequence.
    set_escdelay(25);
    curs_set(0);
    return true;
}

void PlayerScreen::close() {
    // A second close does nothing.
    if (!open_) return;
    open_ = false;
    endwin();
    for (int s : kCrashSignals) std::signal(s, SIG_DFL);
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    gModesSaved = false;
}

PlayerKey PlayerScreen::poll(int timeoutMs) {
    // getch waits at most timeoutMs, and on a timeout its ERR falls through to None.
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
        case 'r':
            return PlayerKey::Repeat;
        case 'h':
            return PlayerKey::HiFi;
        case '1':
            return PlayerKey::MuteA;
        case '2':
            return PlayerKey::MuteB;
        case '3':
            return PlayerKey::MuteC;
        case 'q':
        case 27:
            return PlayerKey::Quit;
        default:
            return PlayerKey::None;
    }
}

void PlayerScreen::draw(const ScreenState& s) {
    erase();
    const int width = COLS > 1 ? COLS - 1 : 1;
    // Leaves 8 columns for labels such as "Title   ".
    const int text = std::max(1, width - 8);
    line(0, "ymtool play  -  file " + std::to_string(s.index) + " of " + std::to_string(s.count));
    line(2, "Title   " + printableText(s.title, static_cast<size_t>(text)));
    line(3, "Author  " + printableText(s.author, static_cast<size_t>(text)));
    line(4, "Format  " + printableText(s.format, static_cast<size_t>(text)));
    line(5, "File    " + printableText(s.file, static_cast<size_t>(text)));
    const std::string times = clockText(s.position, s.rateHz) + " / " +
                              (s.end >= 0 ? clockText(s.end, s.rateHz) : std::string("endless"));
    // The bar takes what the window leaves beside the times, up to kBarWidth.
    const int barWidth = std::min(kBarWidth, width - static_cast<int>(times.size()) - 4);
    std::string bar;
    // Below 4 columns no bar is drawn at all.
    if (barWidth >= 4) {
        bar.assign(static_cast<size_t>(barWidth), '.');
        if (s.end > 0) {
            // With position 500, end 1000 and barWidth 40, 20 cells are filled; min keeps it at 40
            // once the position passes the end.
            const int64_t filled = std::min<int64_t>(barWidth, s.position * barWidth / s.end);
            std::fill(bar.begin(), bar.begin() + filled, '#');
        }
        bar = "  [" + bar + "]";
    }
    line(7, times + bar);
    line(8, std::string(s.paused ? "paused" : "playing") + "  loop " + (s.loop ? "on" : "off") +
                "  repeat " + (s.repeat ? "on" : "off") + "  hi-fi " + (s.hifi ? "on" : "off") +
                "  underruns " + std::to_string(s.underruns) +
                (s.deviceLost ? "  (the sound device was lost)" : ""));
    if (s.voiceCount == 0) {
        line(10, "(no chip voices to show)");
    }
    // Capped at 3, the size of `voices`.
    for (int v = 0; v < s.voiceCount && v < 3; ++v) {
        const tw_voice& voice = s.voices[v];
        // A voice driven by the envelope is shown at the full level of 15.
        const int level = voice.envelope ? 15 : voice.volume;
        const bool muted = (s.mute >> v & 1) != 0;  // the meter still shows it
        line(10 + v, std::string(1, static_cast<char>('A' + v)) + "  " +
                         std::string(static_cast<size_t>(level), '|') +
                         std::string(static_cast<size_t>(15 - level), ' ') +
                         (voice.envelope ? " env " : "     ") + noteName(voice, s.masterClock) +
                         (muted ? "  muted" : ""));
    }
    line(14, "space pause  Left/Right 5 s  Down/Up 30 s  n/p next/previous  q quit");
    line(15, "l loop  r repeat  h hi-fi  1/2/3 mute voice A/B/C");
    refresh();
}
