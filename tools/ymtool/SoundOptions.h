/*
 * The sound and length options that `render` and `play` share (--rate, --stereo,
 * --separation, --exact, --hifi, --no-dc-filter, --gain, --loops, --fade, --start, --loop,
 * --mute), turned
 * into the library's settings and into the span of sample frames to output.
 */
#pragma once

#include <string>
#include <vector>

#include "tools/ymtool/CommandLine.h"

struct SoundOptions {
    tw_settings settings = soundDefaults();
    bool rateGiven = false;
    bool loop = false;          // --loop: repeat without end
    double startSeconds = 0.0;  // --start
    bool secondsGiven = false;  // --seconds (render only)
    double seconds = 0.0;
    std::vector<std::string> given;  // the options given, as typed ("--rate", ...)

    static tw_settings soundDefaults();
};

// The option table entries (ids from kSoundOptionFirst on); `withSeconds` adds --seconds.
std::vector<OptionSpec> soundOptionSpecs(bool withSeconds);
constexpr int kSoundOptionFirst = 100;
// Handles one of them; false (after a message) for a bad value.
bool soundOption(int id, const std::string& value, SoundOptions& options);
// Checks the combination (after all options); false after a message.
bool checkSoundOptions(SoundOptions& options);

// Voice letters separated by commas ("a,c", any case) as a mute mask (bit 0 voice A);
// false for an empty item, a letter other than a, b, c, or anything longer.
bool parseVoices(const std::string& text, int& mask);

// The help lines of these options, each with its default.
extern const char kSoundOptionsHelp[];

// The settings with the span to output (--start, --seconds, --loop) for the library, which
// cuts the stream at end_frame, fades the last fade_seconds before it (--fade with
// --seconds) or else ramps the cut down over 5 ms. start_frame is floor(start x rate).
// end_frame: with --seconds, start_frame + floor(seconds x rate), unless the passes end
// first (`passesEnd`, the tune's length without a fade; -1 without end): then their end
// with --fade, else 0 (the tune's own end, uncut); with --loop alone, start_frame +
// `passFrames` (one pass worth); else 0.
tw_settings withSpan(const SoundOptions& options, tw_settings settings, int64_t passFrames,
                     int64_t passesEnd);
// Sample frames to output of a tune opened with withSpan's settings: from its position (the
// start) to its length; 0 when --seconds is shorter than one sample.
int64_t outputFrames(const tw::Tune& tune, const SoundOptions& options);

// The settings with the loop switched on or off (repeat -1, or the --loops count).
tw_settings withLoop(const SoundOptions& options, bool loop);
