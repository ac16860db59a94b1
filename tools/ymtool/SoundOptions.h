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
    double cutFadeSeconds = 0.0;     // --seconds with --fade: the last this many fade out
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

// The sample frames to output of an opened tune: from `start` on, `frames` of them; the
// last `fadeFrames` fade to silence (a cut with --fade), or the last `rampFrames` ramp
// down (a cut without a fade: a few milliseconds, so the cut does not click).
struct FrameSpan {
    int64_t start = 0;
    int64_t frames = 0;
    int64_t fadeFrames = 0;
    int64_t rampFrames = 0;
};
constexpr double kCutRampSeconds = 0.005;
FrameSpan frameSpan(const tw::Tune& tune, const SoundOptions& options);

// The settings with the loop switched on or off (repeat -1, or the --loops count).
tw_settings withLoop(const SoundOptions& options, bool loop);
