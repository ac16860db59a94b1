/*
 * The sound and length options shared by render and play (see SoundOptions.h).
 */
#include "tools/ymtool/SoundOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The ids run upward from kSoundOptionFirst in this order, and soundOption switches on them.
enum {
    kRate = kSoundOptionFirst,
    kStereo,
    kSeparation,
    kHifi,
    kExact,
    kGain,
    kNoDcFilter,
    kLoops,
    kFade,
    kStart,
    kLoop,
    kMute,
    kSeconds
};

// The index found here is cast to tw_layout for --stereo, so this list follows that enum's values
// in order.
const char* const kLayouts[] = {"abc", "acb", "bac", "bca", "cab", "cba"};

}  // namespace

// Example: "a,C" splits into "a" and "C", giving 1 | 4 = 5. An empty text, an empty item (as in
// "a,,b" or a trailing comma) or a letter past c fails. Repeated letters set the same bit again.
// On failure, mask holds the bits gathered so far.
bool parseVoices(const std::string& text, int& mask) {
    mask = 0;
    size_t at = 0;
    for (;;) {
        const size_t comma = text.find(',', at);
        // With no comma left, substr with npos takes the rest of the text.
        const std::string item = text.substr(at, comma == std::string::npos ? comma : comma - at);
        if (item.size() != 1) return false;
        const char c = item[0];
        const int voice = c >= 'a' && c <= 'c' ? c - 'a' : c >= 'A' && c <= 'C' ? c - 'A' : -1;
        if (voice < 0) return false;
        mask |= 1 << voice;
        if (comma == std::string::npos) return true;
        at = comma + 1;
    }
}

const char kSoundOptionsHelp[] =
    "  --rate HZ           output rate, 8000..192000 (44100; 48000 for .opus)\n"
    "  --stereo LAYOUT     stereo with the chip voices placed left, centre, right: abc,\n"
    "                      acb, bac, bca, cab, cba (mono)\n"
    "  --separation PCT    stereo width, 0..100 (100)\n"
    "  --exact             the engine's own exact model (hi-fi: band-limited synthesis at\n"
    "                      the chip's own timing, no aliasing, flat response, headroom)\n"
    "  --hifi              hi-fi (the default; accepted for older scripts)\n"
    "  --gain DB           gain in dB, -24..24 (0)\n"
    "  --no-dc-filter      keep the engine's own signal, which sits near -16384 in silence\n"
    "                      (the DC offset removed, settled from the first sample)\n"
    "  --loops N           passes through the tune: the first, then N-1 more through its\n"
    "                      loop section, 1..1000 (1)\n"
    "  --fade S            after the last pass, play on S seconds while fading to silence;\n"
    "                      with --seconds, the last S seconds of the output fade out (0)\n"
    "  --start S           begin S seconds in (0)\n"
    "  --loop              loop without end (off)\n"
    "  --mute VOICES       leave chip voices out of the mix, letters a, b, c separated by\n"
    "                      commas (such as a,c), their digidrums and SID effects too;\n"
    "                      tracker tunes play all (none)\n";

// The DC filter is switched on here whatever the library's default is; --no-dc-filter turns it off
// again.
tw_settings SoundOptions::soundDefaults() {
    tw_settings s = tw::defaultSettings();
    s.dc_filter = 1;
    return s;
}

std::vector<OptionSpec> soundOptionSpecs(bool withSeconds) {
    std::vector<OptionSpec> specs = {{"rate", 0, true, kRate},
                                     {"stereo", 0, true, kStereo},
                                     {"separation", 0, true, kSeparation},
                                     {"hifi", 0, false, kHifi},
                                     {"exact", 0, false, kExact},
                                     {"gain", 0, true, kGain},
                                     {"no-dc-filter", 0, false, kNoDcFilter},
                                     {"loops", 0, true, kLoops},
                                     {"fade", 0, true, kFade},
                                     {"start", 0, true, kStart},
                                     {"loop", 0, false, kLoop},
                                     {"mute", 0, true, kMute}};
    // --seconds is added only when withSeconds is true. Its id exists in the enum either way.
    if (withSeconds) specs.push_back({"seconds", 0, true, kSeconds});
    return specs;
}

// Each case stores its value in settings or SoundOptions and records the flag in given, which
// checkSoundOptions reads. --loop and --seconds are not recorded there; they are checked through
// loop and secondsGiven.
bool soundOption(int id, const std::string& value, SoundOptions& o) {
    int64_t n = 0;
    tw_settings& s = o.settings;
    switch (id) {
        case kRate:
            if (!parseInt("--rate", value, 8000, 192000, n)) return false;
            s.sample_rate = static_cast<int>(n);
            o.rateGiven = true;
            o.given.push_back("--rate");
            return true;
        case kStereo: {
            const auto* found = std::find(std::begin(kLayouts), std::end(kLayouts), value);
            if (found == std::end(kLayouts)) {
                complain("bad value '" + value +
                         "' for --stereo (one of abc, acb, bac, bca, cab, cba)");
                return false;
            }
            s.channels = 2;
            // The position in kLayouts becomes the layout, and choosing a layout also switches to
            // two channels.
            s.layout = static_cast<tw_layout>(found - std::begin(kLayouts));
            o.given.push_back("--stereo");
            return true;
        }
        case kSeparation:
            if (!parseInt("--separation", value, 0, 100, n)) return false;
            s.separation = static_cast<int>(n);
            o.given.push_back("--separation");
            return true;
        case kHifi:
            // If both flags appear, the later one sets quality, but checkSoundOptions rejects
            // giving both.
            s.quality = 1;
            o.given.push_back("--hifi");
            return true;
        case kExact:
            s.quality = 0;
            o.given.push_back("--exact");
            return true;
        case kGain: {
            errno = 0;
            char* end = nullptr;
            const double db = std::strtod(value.c_str(), &end);
            // Rejects an empty value, trailing text, an overflow reported through errno, infinity
            // or NaN, and anything outside -24..24. end is read only after strtod has set it.
            if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(db) || db < -24.0 ||
                db > 24.0) {
                complain("bad value '" + value + "' for --gain (dB, from -24 to 24)");
                return false;
            }
            s.gain_db = db;
            o.given.push_back("--gain");
            return true;
        }
        case kNoDcFilter:
            s.dc_filter = 0;
            o.given.push_back("--no-dc-filter");
            return true;
        case kLoops:
            if (!parseInt("--loops", value, 1, 1000, n)) return false;
            // repeat counts the passes after the first: --loops 1 gives 0, and --loops 3 gives 2.
            s.repeat = static_cast<int>(n - 1);
            o.given.push_back("--loops");
            return true;
        case kFade:
            if (!parseSeconds("--fade", value, s.fade_seconds, 3600.0)) return false;
            o.given.push_back("--fade");
            return true;
        case kStart:
            if (!parseSeconds("--start", value, o.startSeconds)) return false;
            o.given.push_back("--start");
            return true;
        case kLoop:
            o.loop = true;
            return true;
        case kMute: {
            int mask = 0;
            if (!parseVoices(value, mask)) {
                complain("bad value '" + value +
                         "' for --mute (voices a, b, c separated by commas, such as a,c)");
                return false;
            }
            s.mute = mask;
            o.given.push_back("--mute");
            return true;
        }
        case kSeconds:
            // secondsGiven is set before parsing, so a bad value still marks it; the call then
            // returns false.
            o.secondsGiven = true;
            return parseSeconds("--seconds", value, o.seconds);
    }
    return false;
}

// Must run after all options are parsed, since it reads given and then rewrites repeat.
bool checkSoundOptions(SoundOptions& o) {
    const auto has = [&](const char* name) {
        return std::find(o.given.begin(), o.given.end(), name) != o.given.end();
    };
    if (o.loop && has("--loops")) {
        complain("--loop and --loops exclude each other (--loop repeats without end)");
        return false;
    }
    if (o.loop && has("--fade") && !o.secondsGiven) {
        complain("--fade needs an end: with --loop give --seconds too");
        return false;
    }
    if (has("--separation") && o.settings.channels != 2) {
        complain("--separation needs --stereo");
        return false;
    }
    if (has("--exact") && has("--hifi")) {
        complain("--exact and --hifi exclude each other");
        return false;
    }
    // A repeat of -1 means endless looping, the same value withLoop uses.
    if (o.loop) o.settings.repeat = -1;
    // A cut with a fade: the tune plays on (looping unless --loops bounds it) up to the cut,
    // and its last --fade seconds fade out (the library's fade before end_frame).
    if (o.secondsGiven && has("--fade") && o.settings.fade_seconds > 0 && !has("--loops")) {
        o.settings.repeat = -1;
    }
    return true;
}

tw_settings withLoop(const SoundOptions& o, bool loop) {
    tw_settings s = o.settings;
    // A true loop forces -1. A false one turns an endless -1 into 0, a single pass, and leaves any
    // finite count as it is.
    if (loop) {
        s.repeat = -1;
    } else if (s.repeat < 0) {
        s.repeat = 0;
    }
    return s;
}

namespace {

// floor(seconds x rate) sample frames, for the decimal the user typed: a decimal such as
// 1.15 has no exact binary value, so its product with the rate can fall a hair below the
// whole frame it names (22999.999999996 for 1.15 s at 20000 Hz). A product within 1e-4 of a
// whole frame is that frame: far above the product's rounding error (below 1e-5 of a frame
// for seconds <= 86400 and rate <= 192000), far below any fraction a user types.
int64_t framesOf(double seconds, int32_t rate) {
    const double frames = seconds * static_cast<double>(rate);  // far inside int64_t
    const double whole = std::round(frames);
    // Example: 1.15 × 20000 gives 22999.999999996, within 1e-4 of 23000, so 23000. By contrast,
    // 1.00001 × 44100 gives 44100.441, too far from a whole frame, so it floors to 44100.
    return static_cast<int64_t>(std::fabs(frames - whole) < 1e-4 ? whole : std::floor(frames));
}

}  // namespace

tw_settings withSpan(const SoundOptions& o, tw_settings s, int64_t passFrames, int64_t passesEnd) {
    // An end_frame of 0 means no cut. A negative passesEnd means the passes have no known end, so
    // a --seconds cut always applies.
    s.start_frame = framesOf(o.startSeconds, s.sample_rate);
    s.end_frame = 0;
    if (o.secondsGiven) {
        const int64_t frames = framesOf(o.seconds, s.sample_rate);
        if (frames > 0) {
            const int64_t cut = s.start_frame + frames;
            // Example: --start 10 and --seconds 5 at 44100 Hz give a start of 441000 and a cut at
            // 661500. If passesEnd is 600000 the passes end first, so end_frame becomes 600000
            // when there is a fade and stays 0 without one.
            if (passesEnd < 0 || cut < passesEnd) {
                s.end_frame = cut;
            } else if (s.fade_seconds > 0) {
                s.end_frame = passesEnd;  // the passes end first: the fade comes before
            }
        }
    } else if (o.loop && passFrames > 0) {
        s.end_frame = s.start_frame + passFrames;  // --loop: one pass worth
    }
    return s;
}

int64_t outputFrames(const tw::Tune& tune, const SoundOptions& o) {
    // A --seconds value that comes to zero frames yields no output. Otherwise the result is the
    // frames left from the tune's position, never below 0, and 0 for a negative length.
    if (o.secondsGiven && framesOf(o.seconds, o.settings.sample_rate) == 0) return 0;
    const int64_t length = tune.length();
    if (length < 0) return 0;  // no end: only before the pass is known
    return std::max<int64_t>(length - tune.position(), 0);
}
