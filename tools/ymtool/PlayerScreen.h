/*
 * PlayerScreen: the terminal face of `ymtool play`, drawn with ncurses: file i of n, title,
 * author and format, time and total with a bar, per chip voice a level meter and the note
 * its tone period plays, and the keys. The terminal is restored on every way out: close(),
 * exit, and the crash signals (whose handler puts back the saved terminal modes and leaves
 * the alternate screen before the signal takes its default course).
 */
#pragma once

#include <cstdint>
#include <string>

#include "tarnwhistle/tarnwhistle.h"

struct ScreenState {
    int index = 1, count = 1;           // file i of n
    std::string title, author, format;  // title: the file's name when it carries none
    std::string file;                   // the file's name
    int rateHz = 44100;
    int64_t position = 0;  // sample frames
    int64_t end = -1;      // sample frames; -1 without end
    bool paused = false, loop = false, hifi = false, repeat = false;
    int mute = 0;  // voices left out of the mix: bit 0 voice A
    int voiceCount = 0;
    tw_voice voices[3] = {};
    unsigned masterClock = 0;  // Hz
    uint64_t underruns = 0;
    bool deviceLost = false;
};

enum class PlayerKey {
    None,
    Pause,
    Back5,
    Forward5,
    Back30,
    Forward30,
    Next,
    Previous,
    Loop,
    Repeat,
    HiFi,
    MuteA,  // MuteA, MuteB, MuteC in this order: keys 1, 2, 3
    MuteB,
    MuteC,
    Quit
};

class PlayerScreen {
  public:
    PlayerScreen() = default;
    ~PlayerScreen() { close(); }
    PlayerScreen(const PlayerScreen&) = delete;
    PlayerScreen& operator=(const PlayerScreen&) = delete;

    // Takes over the terminal; false when it cannot.
    bool open();
    void close();
    // Waits up to `timeoutMs` for a key.
    PlayerKey poll(int timeoutMs);
    void draw(const ScreenState& state);

  private:
    bool open_ = false;
};

// The note a tone period plays at a master clock, e.g. "A-4", "C#5"; "--" when silent.
std::string noteName(const tw_voice& voice, unsigned masterClockHz);
// "m:ss" of a number of sample frames.
std::string clockText(int64_t frames, int rateHz);
// A tune's text for the terminal, at most `limit` characters: UTF-8 when the terminal's
// character set is UTF-8, else ASCII (others as '?'); control characters as '?'.
std::string printableText(const std::string& text, size_t limit);
