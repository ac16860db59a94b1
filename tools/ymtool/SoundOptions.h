/*
 * The sound and length options that `render` and `play` share (--rate, --stereo,
 * --separation, --exact, --hifi, --no-dc-filter, --gain, --loops, --fade, --start, --loop), turned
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

// The help lines of these options, each with its default.
extern const char kSoundOptionsHelp[];

// The settings with the span to output (--start, --seconds, --loop) for the library:
// start_frame floor(start x rate); end_frame start_frame + floor(seconds x rate) with
// --seconds, start_frame + `passFrames` (the tune's first pass) with --loop alone, else 0 (the
// tune's own end). The library then cuts, fades the last --fade seconds before end_frame
// and ramps a bare cut down over 5 ms.
tw_settings withSpan(const SoundOptions& options, tw_settings settings, int64_t passFrames);
// Sample frames to output of a tune opened with withSpan's settings: from its position (the
// start) to its length; 0 when --seconds is shorter than one sample.
int64_t outputFrames(const tw::Tune& tune, const SoundOptions& options);

// The settings with the loop switched on or off (repeat -1, or the --loops count).
tw_settings withLoop(const SoundOptions& options, bool loop);
