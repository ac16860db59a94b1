/*
 * ymtool info FILE... [--json | --table] [--loudness]: opens each FILE and prints what the
 * loader found, as a text block per file, as JSON (one object for one file, an array for
 * several; texts escaped so the output is printable ASCII whatever bytes the file holds)
 * or as a table; --loudness measures each tune (LUFS, dBFS) as render writes it.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/ymtool/CommandLine.h"
#include "tools/ymtool/InfoTable.h"
#include "tools/ymtool/Inputs.h"
#include "tools/ymtool/Loudness.h"
#include "tools/ymtool/SoundOptions.h"

namespace {

// pass_frames and loop_frames are divided by this rate to give seconds: 2646000 / 44100 = 60 s,
// shown as "1:00.00".
constexpr int kInfoRateHz = 44100;  // the rate durations are measured at

const char kHelp[] =
    "Usage: ymtool info FILE... [--json | --table] [--member N]\n"
    "Prints what the loader found in each FILE: format, driver, song type, frame count and\n"
    "rate, loop frame, master clock, drums, voices, attributes, texts, the archive member it\n"
    "came in, the image size after unpacking and the durations of one pass and of the loop\n"
    "section. Warns when a YM2/YM3 file's size is not a whole number of frames (the cut\n"
    "part renders as noise).\n"
    "\n"
    "A FILE may be a folder (searched recursively, linked folders once; files that are not\n"
    "tunes are skipped, broken ones reported and counted in a last line) or '-' (standard\n"
    "input). An archive holding several tunes lists them; MIX1 tunes are marked as not\n"
    "playable.\n"
    "\n"
    "  --json      JSON instead of text: one object for one FILE, an array for several,\n"
    "              each with its \"file\" (default: text)\n"
    "  --table     one line per FILE (file, title, author, format, length) and the total,\n"
    "              as wide as the terminal (or COLUMNS; names cut with '\u2026'); wide\n"
    "              (CJK) characters take two columns (default: a block per FILE)\n"
    "  --member N  the Nth tune of an archive holding several, 1.. (the first)\n"
    "  --loudness  measure each tune's loudness (EBU R128, LUFS) and sample peak (dBFS) as\n"
    "              'ymtool render' writes it by default (one pass; text and JSON) (off)\n"
    "  -h, --help  this help\n"
    "\n"
    "Exit codes: 0 every FILE loaded, 1 the loader refused a FILE (its JSON object is\n"
    "{\"file\": FILE, \"error\": MESSAGE}), 2 bad usage, an unreadable FILE or a standard\n"
    "output that cannot be written.\n";

// A text as a JSON string, printable ASCII: quotes and backslashes escaped, control
// characters and every character past ASCII as \uXXXX (UTF-16, surrogate pairs past
// U+FFFF); bytes that are not UTF-8 read as Latin-1.
std::string jsonString(std::string_view text) {
    // The loop below takes each sequence's length from its lead byte and reads the following bytes
    // without checking them, so it relies on the text returned by validUtf8.
    const std::string valid = validUtf8(std::string(text));
    std::string out = "\"";
    const auto escape = [&](uint32_t unit) {  // one UTF-16 unit, 0..0xFFFF
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(unit & 0xFFFFu));
        out += buf;
    };
    for (size_t i = 0; i < valid.size();) {
        const auto c = static_cast<unsigned char>(valid[i]);
        if (c < 0x80) {
            // Only the quote and the backslash get a backslash in front. Both are printable, so
            // the next branch then appends them as they are: '"' becomes \".
            if (c == '"' || c == '\\') out += '\\';
            if (c < 0x20 || c == 0x7F) {
                escape(c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // The length comes from the lead byte: 110xxxxx gives 2, 1110xxxx gives 3, anything else
        // gives 4.
        const size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
        uint32_t cp = c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (valid[i + k] & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            escape(0xD800 + ((cp - 0x10000) >> 10));
            escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            escape(cp);
        }
    }
    return out + "\"";
}

// A text for the terminal: UTF-8 as it is (invalid bytes as U+FFFD), control characters
// and backslashes as \xNN.
std::string plainText(std::string_view text) {
    std::string out;
    for (char ch : validUtf8(std::string(text))) {
        unsigned char c = static_cast<unsigned char>(ch);
        // The backslash itself is escaped too, so each \xNN in the output stands for one escaped
        // byte. Bytes from 0x80 up pass through unchanged.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Shortest decimal form that reads back as the same double.
std::string number(double v) {
    char buf[64];
    // to_chars without a format or precision gives the shortest form that round-trips: 90.5 prints
    // as "90.5".
    auto result = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, result.ptr);
}

// "m:ss.hh" for a duration in seconds.
std::string minutes(double seconds) {
    // Rounds to the nearest hundredth, and the minutes are not capped. 61.237 s gives 6124
    // hundredths, shown as "1:01.24"; two hours show as "120:00.00".
    const long long hundredths = static_cast<long long>(seconds * 100.0 + 0.5);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%02lld", hundredths / 6000, hundredths / 100 % 60,
                  hundredths % 100);
    return buf;
}

// Bytes of a YM2/YM3 file that do not make a whole frame. These formats store no frame
// count: the loader takes every whole 14-byte frame after the 4-byte magic (YM3b: before
// the 4-byte loop frame at the end), so a cut file leaves a remainder that plays as noise.
int leftoverBytes(const tw::Tune& tune, const tw_info& info) {
    // Only song types 0 and 1 are checked. Any other type reports no leftover.
    if (info.song_type != 0 && info.song_type != 1) return 0;
    int stride = 0;
    int count = 0;
    tw_get_frames(tune.get(), &stride, &count);
    // A format text that starts with "YM 3b" adds the 4-byte loop word after the frames.
    const bool loopWord = tune.text("format").substr(0, 5) == "YM 3b";
    // With 14-byte frames, 1000 frames and a loop word, used = 4 + 14000 + 4 = 14008. A 14015-byte
    // file then leaves 7 bytes over.
    const int used = 4 + stride * count + (loopWord ? 4 : 0);
    return info.file_size > used ? info.file_size - used : 0;
}

// Indexed by bit number, from bit 0 ("interleaved") to bit 3 ("loaded").
const char* const kAttributeNames[] = {"interleaved", "signed samples", "4-bit drums", "loaded"};

std::string attributeNames(unsigned attributes) {
    std::string names;
    // Only bits 0..3 get names; higher bits show only in the number. Attributes 5 give
    // "interleaved, 4-bit drums (5)", and 0 gives "none (0)".
    for (unsigned bit = 0; bit < 4; ++bit) {
        if ((attributes & (1u << bit)) == 0) continue;
        if (!names.empty()) names += ", ";
        names += kAttributeNames[bit];
    }
    return (names.empty() ? std::string("none") : names) + " (" + std::to_string(attributes) + ")";
}

// "title - m:ss" lines of every tune of an archive holding several (each opened by its
// number).
std::vector<std::string> memberLines(const std::string& path, const tw_info& info) {
    std::vector<std::string> lines;
    // The loop runs only for archives holding more than one tune. The member index is 0-based here
    // and shown 1-based.
    for (int m = 0; info.member_count > 1 && m < info.member_count; ++m) {
        tw_settings s = tw::defaultSettings();
        s.member = m;
        tw::Tune tune;
        // Each member is reopened by its index. A member that fails to open gets its own line, and
        // the rest are still listed.
        if (openTune(path, s, tune).code != kExitOk) {
            lines.push_back(std::to_string(m + 1) + ". (cannot be opened)");
            continue;
        }
        const TuneTexts t = tuneTexts(tune, path);
        lines.push_back(std::to_string(m + 1) + ". " + plainText(tune.text("member")) + ": " +
                        plainText(t.title) + " (" +
                        minutes(static_cast<double>(tune.info().pass_frames) / kInfoRateHz) + ")");
    }
    return lines;
}

std::string json(const tw::Tune& tune, const std::string& path) {
    // The texts are written whatever texts_from_file says. The "textsFromFile" key lets a reader
    // tell loader-filled texts from the file's own.
    const tw_info i = tune.info();
    std::string out = "{\"file\": " + jsonString(path) +
                      ", \"format\": " + jsonString(tune.text("format")) +
                      ", \"driver\": " + jsonString(tune.text("driver")) +
                      ", \"songType\": " + std::to_string(i.song_type) +
                      ", \"frameCount\": " + std::to_string(i.frame_count) +
                      ", \"frameRate\": " + std::to_string(i.frame_rate) +
                      ", \"loopFrame\": " + std::to_string(i.loop_frame) +
                      ", \"masterClock\": " + std::to_string(i.master_clock) +
                      ", \"drumCount\": " + std::to_string(i.drum_count) +
                      ", \"voiceCount\": " + std::to_string(i.voice_count) +
                      ", \"trackerFreqShift\": " + std::to_string(i.tracker_freq_shift) +
                      ", \"attributes\": " + std::to_string(i.attributes) +
                      ", \"title\": " + jsonString(tune.text("title")) +
                      ", \"author\": " + jsonString(tune.text("author")) +
                      ", \"comment\": " + jsonString(tune.text("comment")) +
                      ", \"textsFromFile\": " + (i.texts_from_file ? "true" : "false") +
                      ", \"playable\": " + (playable(i) ? "true" : "false") +
                      ", \"memberCount\": " + std::to_string(i.member_count) +
                      ", \"packed\": " + (i.packed ? "true" : "false");
    // The archive keys appear only for packed tunes, so a reader must treat them as optional.
    if (i.packed) {
        out += ", \"member\": " + jsonString(tune.text("member")) +
               ", \"archiveMethod\": " + jsonString(tune.text("method")) +
               ", \"archiveLevel\": " + std::to_string(i.archive_level);
    }
    // The object must end with '}': ymtoolInfo pops that brace to splice in the loudness fields.
    out += ", \"fileSize\": " + std::to_string(i.file_size) +
           ", \"durationSeconds\": " + number(static_cast<double>(i.pass_frames) / kInfoRateHz) +
           "}";
    return out;
}

std::string text(const tw::Tune& tune, const std::string& path) {
    const tw_info i = tune.info();
    // YM2!/YM3!/YM3b carry no texts: what the loader fills in is not shown as theirs.
    const auto texts = [&](const char* key) {
        return i.texts_from_file ? plainText(tune.text(key))
                                 : std::string("(none: the format carries no texts)");
    };
    // The label and its colon are padded to 18 columns, so the values line up: "frames:" gets 11
    // spaces. An empty label gives 18 spaces, which indents the archive member lines.
    const auto line = [](const char* label, const std::string& value) {
        std::string l = *label != '\0' ? std::string(label) + ":" : std::string();
        l.resize(18, ' ');
        return l + value + "\n";
    };
    std::string out = line("format", plainText(tune.text("format"))) +
                      line("driver", plainText(tune.text("driver"))) +
                      line("song type", std::to_string(i.song_type)) +
                      line("frames", std::to_string(i.frame_count)) +
                      line("frame rate", std::to_string(i.frame_rate) + " Hz") +
                      line("loop frame", std::to_string(i.loop_frame)) +
                      line("master clock", std::to_string(i.master_clock) + " Hz") +
                      line("drums", std::to_string(i.drum_count)) +
                      line("voices", std::to_string(i.voice_count)) +
                      line("frequency shift", std::to_string(i.tracker_freq_shift)) +
                      line("attributes", attributeNames(i.attributes)) +
                      line("title", texts("title")) + line("author", texts("author")) +
                      line("comment", texts("comment"));
    if (i.packed) {
        out += line("packed", "yes, member \"" + plainText(tune.text("member")) + "\", method " +
                                  plainText(tune.text("method")) + ", header level " +
                                  std::to_string(i.archive_level));
    } else {
        out += line("packed", "no");
    }
    out += line("image size", std::to_string(i.file_size) + " bytes (after unpacking)") +
           line("duration",
                minutes(static_cast<double>(i.pass_frames) / kInfoRateHz) + " (one pass)") +
           line("loop section",
                minutes(static_cast<double>(i.loop_frames) / kInfoRateHz) + " (each repeat)");
    // The archive's other tunes follow, one indented line each, so a user can pick one with
    // --member.
    if (i.member_count > 1) {
        out +=
            line("tunes", std::to_string(i.member_count) + " in the archive (render --member N)");
        for (const std::string& l : memberLines(path, i)) out += line("", l);
    }
    if (!playable(i)) {
        out += line("playable",
                    "no: MIX1 holds sampled sound only, no chip data this engine "
                    "plays (render and play refuse it)");
    }
    // Only a nonzero leftover adds the warning line.
    if (const int left = leftoverBytes(tune, i)) {
        out += line("warning", "the file size is not a whole number of frames: " +
                                   std::to_string(left) + " bytes left over (the file may be cut)");
    }
    return out;
}

// A tune's integrated loudness (LUFS) and sample peak (dBFS), measured over one pass
// rendered as `render` does by default (its 16-bit samples, which its ReplayGain tags
// measure too); false for silence.
bool measure(const std::string& path, int member, double& lufs, double& peakDb) {
    // Render's sound defaults are used here, not tw::defaultSettings, so the measurement matches
    // what render writes.
    tw_settings settings = SoundOptions::soundDefaults();
    settings.member = member;
    tw::Tune tune;
    if (openTune(path, settings, tune).code != kExitOk) return false;
    LoudnessMeter meter(settings.channels, settings.sample_rate);
    // The block holds 16384 frames of interleaved samples for every channel. `got` counts frames,
    // and the loop ends when render returns 0.
    std::vector<int16_t> block(static_cast<size_t>(16384 * settings.channels));
    for (;;) {
        const size_t got = tune.render(block.data(), 16384);
        if (got == 0) break;
        meter.add(block.data(), static_cast<int64_t>(got));
    }
    // Silence (no loudness or a zero peak) returns false before log10 could see 0. A peak of 0.5
    // gives 20·log10(0.5) ≈ −6.02 dBFS.
    if (!meter.loudness(lufs) || meter.peak() <= 0) return false;
    peakDb = 20.0 * std::log10(meter.peak());
    return true;
}

// In JSON form this returns a fragment beginning with a comma, for splicing into an object; a
// silent tune gets nulls. In text form it returns the value after the "loudness:" label.
std::string loudnessText(const std::string& path, int member, bool asJson) {
    double lufs = 0;
    double peakDb = 0;
    const bool measured = measure(path, member, lufs, peakDb);
    char text[96];
    if (asJson) {
        if (!measured) return ", \"loudnessLufs\": null, \"peakDbfs\": null";
        std::snprintf(text, sizeof text, ", \"loudnessLufs\": %.2f, \"peakDbfs\": %.2f", lufs,
                      peakDb);
    } else {
        if (!measured) return "silent (no loudness to measure)";
        std::snprintf(text, sizeof text, "%.2f LUFS (EBU R128), peak %.2f dBFS", lufs, peakDb);
    }
    return text;
}

}  // namespace

int ymtoolInfo(int argc, char** argv) {
    std::vector<std::string> args;
    bool help = false;
    bool asJson = false;
    bool asTable = false;
    bool loudness = false;
    int64_t member = 0;
    // Option ids: 1 --json, 2 --table, 3 --member (takes a value), 4 --loudness.
    if (!parseOptions("info", argc, argv,
                      {{"json", 0, false, 1},
                       {"table", 0, false, 2},
                       {"member", 0, true, 3},
                       {"loudness", 0, false, 4}},
                      args, help, [&](int id, const std::string& v) {
                          // --member is 1-based, 1..65535; it is turned into a 0-based index only
                          // when a tune is reopened.
                          if (id == 3) return parseInt("--member", v, 1, 65535, member);
                          // The assignment yields true, which also tells parseOptions that the
                          // option was accepted.
                          if (id == 4) return loudness = true;
                          (id == 1 ? asJson : asTable) = true;
                          return true;
                      })) {
        return kExitUsage;
    }
    if (help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (asJson && asTable) {
        complain("info: --json and --table exclude each other");
        return kExitUsage;
    }
    if (loudness && asTable) {
        complain("info: --loudness shows in the text and JSON forms, not in --table");
        return kExitUsage;
    }
    std::vector<InputFile> inputs;
    // Playlists are off here, so an .m3u argument is opened as a tune.
    if (!expandInputs(args, false, inputs)) return kExitUsage;
    // This checks the arguments, not the expanded list. A folder with no tunes gets past here and
    // produces no per-file output.
    if (args.empty()) {
        complain("info: give at least one FILE (see 'ymtool info --help')");
        return kExitUsage;
    }
    int exitCode = kExitOk;
    // `several` follows the expanded list: one folder holding two tunes gives a JSON array.
    const bool several = inputs.size() > 1;
    std::string out = asJson && several ? "[\n" : "";
    std::vector<Row> rows;
    double totalSeconds = 0;
    size_t refused = 0;
    for (size_t n = 0; n < inputs.size(); ++n) {
        const std::string& path = inputs[n].path;
        tw::Tune tune;
        tw_settings settings = tw::defaultSettings();
        // The first open always uses member 0. It tells how many tunes the file holds before
        // --member is checked.
        OpenResult opened = openTune(path, settings, tune);  // the first tune gives the count
        // A count of 0 or 1 counts as one tune. --member 3 on a two-tune archive is refused with
        // "it holds 2 tunes".
        if (opened.code == kExitOk && member > std::max(1, tune.info().member_count)) {
            opened = {kExitLoadFailed, path + ": --member " + std::to_string(member) +
                                           ": it holds " +
                                           std::to_string(std::max(1, tune.info().member_count)) +
                                           (tune.info().member_count > 1 ? " tunes" : " tune")};
        } else if (opened.code == kExitOk && member > 1) {
            // Only --member 2 and up reopen the file. Otherwise settings.member stays 0, and that
            // value is also what loudness measurement uses.
            settings.member = static_cast<int>(member - 1);
            opened = openTune(path, settings, tune);
        }
        // In an array, each element is indented by two spaces.
        if (asJson) out += several ? "  " : "";
        if (opened.code != kExitOk) {
            complain(opened.message);
            ++refused;
            // The largest code seen over all files is the exit code.
            exitCode = std::max(exitCode, opened.code);
            if (asJson) {
                out += "{\"file\": " + jsonString(path) +
                       ", \"error\": " + jsonString(opened.message.substr(path.size() + 2)) + "}";
            }
            // The empty length marks this row as refused for table's count, and it adds nothing to
            // the total.
            if (asTable) rows.push_back({path, "(refused)", "", "", ""});
        } else if (asJson) {
            out += json(tune, path);
            if (loudness) {
                // json() ends with '}'. The brace is removed so the loudness fields land inside
                // the object, then restored.
                out.pop_back();  // the closing brace
                out += loudnessText(path, settings.member, true) + "}";
            }
        } else if (asTable) {
            const TuneTexts t = tuneTexts(tune, path);
            const double seconds = static_cast<double>(tune.info().pass_frames) / kInfoRateHz;
            // Only loaded tunes add to the total shown in the table's last line.
            totalSeconds += seconds;
            rows.push_back({plainText(path), plainText(t.title), plainText(t.author),
                            plainText(tune.text("format")), minutes(seconds)});
        } else {
            if (several) {
                if (n > 0) out += '\n';
                // The label is padded to the same 18 columns as the lines of text().
                out += "file:             ";
                out += plainText(path);
                out += '\n';
            }
            out += text(tune, path);
            if (loudness)
                out += "loudness:         " + loudnessText(path, settings.member, false) + "\n";
        }
        // Every array element but the last is followed by a comma.
        if (asJson) out += several && n + 1 < inputs.size() ? ",\n" : "\n";
    }
    if (asJson && several) out += "]\n";
    // The table is built from the collected rows and replaces `out` entirely.
    if (asTable) out = table(rows, totalSeconds);
    std::cout << out;
    // A failed write to standard output returns the usage code even when every file loaded.
    if (!flushStandardOutput()) return kExitUsage;
    // Of several files, the last line counts the refusals, so that the first of a long
    // walk are not lost (--table counts them in its own last line).
    if (refused > 0 && !asTable && inputs.size() > 1) {
        complain("info: " + std::to_string(refused) + " of " + std::to_string(inputs.size()) +
                 " files refused");
    }
    // This is 0 when every file loaded, else the largest refusal code.
    return exitCode;
}
