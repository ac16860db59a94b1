/*
 * ymtool info FILE... [--json]: opens each FILE and prints what the loader found, as a text
 * block per file or as JSON (one object for one file, an array for several; texts escaped
 * so the output is printable ASCII whatever bytes the file holds).
 */
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include "tools/ymtool/CommandLine.h"
#include "tools/ymtool/Utf8.h"

namespace {

constexpr int kInfoRateHz = 44100;  // the rate durations are measured at

const char kHelp[] =
    "Usage: ymtool info FILE... [--json]\n"
    "Prints what the loader found in each FILE: format, driver, song type, frame count and\n"
    "rate, loop frame, master clock, drums, voices, attributes, texts, the archive member it\n"
    "came in, the image size after unpacking and the durations of one pass and of the loop\n"
    "section. Warns when a YM2/YM3 file's size is not a whole number of frames (the cut\n"
    "part renders as noise).\n"
    "\n"
    "  --json      JSON instead of text: one object for one FILE, an array for several\n"
    "              (default: text)\n"
    "  -h, --help  this help\n"
    "\n"
    "Exit codes: 0 every FILE loaded, 1 the loader refused a FILE (its JSON object is\n"
    "{\"file\": FILE, \"error\": MESSAGE}), 2 bad usage or an unreadable FILE.\n";

// A text as a JSON string: quotes, backslashes and control characters escaped; UTF-8
// sequences (the library's texts) kept; other bytes above 127 escaped as \u00XX.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x80 && utf8SequenceBytes(bytes + i, text.size() - i) != 0) {
            const size_t n = utf8SequenceBytes(bytes + i, text.size() - i);
            out.append(text.substr(i, n));
            i += n - 1;
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A text for the terminal: UTF-8 sequences kept; other non-printable bytes, bytes above 127
// and backslashes as \xNN.
std::string plainText(std::string_view text) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = bytes[i];
        if (c >= 0x80 && utf8SequenceBytes(bytes + i, text.size() - i) != 0) {
            const size_t n = utf8SequenceBytes(bytes + i, text.size() - i);
            out.append(text.substr(i, n));
            i += n - 1;
        } else if (c < 0x20 || c >= 0x7F || c == '\\') {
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
    auto result = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, result.ptr);
}

// "m:ss.hh" for a duration in seconds.
std::string minutes(double seconds) {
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
    if (info.song_type != 0 && info.song_type != 1) return 0;
    int stride = 0;
    int count = 0;
    tw_get_frames(tune.get(), &stride, &count);
    const bool loopWord = tune.text("format").substr(0, 5) == "YM 3b";
    const int used = 4 + stride * count + (loopWord ? 4 : 0);
    return info.file_size > used ? info.file_size - used : 0;
}

const char* const kAttributeNames[] = {"interleaved", "signed samples", "4-bit drums", "loaded"};

std::string attributeNames(unsigned attributes) {
    std::string names;
    for (unsigned bit = 0; bit < 4; ++bit) {
        if ((attributes & (1u << bit)) == 0) continue;
        if (!names.empty()) names += ", ";
        names += kAttributeNames[bit];
    }
    return (names.empty() ? std::string("none") : names) + " (" + std::to_string(attributes) + ")";
}

std::string json(const tw::Tune& tune) {
    const tw_info i = tune.info();
    std::string out = "{\"format\": " + jsonString(tune.text("format")) +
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
                      ", \"packed\": " + (i.packed ? "true" : "false");
    if (i.packed) {
        out += ", \"member\": " + jsonString(tune.text("member")) +
               ", \"archiveMethod\": " + jsonString(tune.text("method")) +
               ", \"archiveLevel\": " + std::to_string(i.archive_level);
    }
    out += ", \"fileSize\": " + std::to_string(i.file_size) +
           ", \"durationSeconds\": " + number(static_cast<double>(i.pass_frames) / kInfoRateHz) +
           "}";
    return out;
}

std::string text(const tw::Tune& tune) {
    const tw_info i = tune.info();
    const auto line = [](const char* label, const std::string& value) {
        std::string l = std::string(label) + ":";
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
                      line("title", plainText(tune.text("title"))) +
                      line("author", plainText(tune.text("author"))) +
                      line("comment", plainText(tune.text("comment")));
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
    if (const int left = leftoverBytes(tune, i)) {
        out += line("warning", "the file size is not a whole number of frames: " +
                                   std::to_string(left) + " bytes left over (the file may be cut)");
    }
    return out;
}

}  // namespace

int ymtoolInfo(int argc, char** argv) {
    std::vector<std::string> files;
    bool help = false;
    bool asJson = false;
    if (!parseOptions("info", argc, argv, {{"json", 0, false, 1}}, files, help,
                      [&](int, const std::string&) { return asJson = true; })) {
        return kExitUsage;
    }
    if (help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (files.empty()) {
        complain("info: give at least one FILE (see 'ymtool info --help')");
        return kExitUsage;
    }
    int exitCode = kExitOk;
    const bool several = files.size() > 1;
    std::string out = asJson && several ? "[\n" : "";
    for (size_t n = 0; n < files.size(); ++n) {
        const std::string& path = files[n];
        tw::Tune tune;
        const OpenResult opened = openTune(path, tw::defaultSettings(), tune);
        if (asJson) out += several ? "  " : "";
        if (opened.code != kExitOk) {
            complain(opened.message);
            exitCode = std::max(exitCode, opened.code);
            if (asJson) {
                out += "{\"file\": " + jsonString(path) +
                       ", \"error\": " + jsonString(opened.message.substr(path.size() + 2)) + "}";
            }
        } else if (asJson) {
            out += json(tune);
        } else {
            out += (several ? (n > 0 ? "\n" : "") + std::string("file:             ") +
                                  plainText(path) + "\n"
                            : std::string()) +
                   text(tune);
        }
        if (asJson) out += several && n + 1 < files.size() ? ",\n" : "\n";
    }
    if (asJson && several) out += "]\n";
    std::cout << out;
    return exitCode;
}
