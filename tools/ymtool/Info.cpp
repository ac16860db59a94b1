/*
 * ymtool info FILE [--json]: loads FILE and prints what the loader found, as text or as one
 * JSON object (texts escaped so the output is valid UTF-8 whatever bytes the file holds).
 */
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "music/MusicPlayer.h"
#include "tools/ymtool/CommandLine.h"

namespace {

const char kHelp[] =
    "Usage: ymtool info FILE [--json]\n"
    "Loads FILE and prints what the loader found: format, driver, song type, frame count\n"
    "and rate, loop frame, master clock, drums, voices, attributes, texts, whether it came\n"
    "packed, the unpacked size and the duration of one pass.\n"
    "\n"
    "  --json      one JSON object instead of text (default: text)\n"
    "  -h, --help  this help\n";

// A text as a JSON string: quotes, backslashes, control characters and every byte above
// 127 escaped as \u00XX.
std::string jsonString(const char* text) {
    std::string out = "\"";
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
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

// A text for the terminal: non-printable bytes and bytes above 127 as \xNN.
std::string plainText(const char* text) {
    std::string out;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7F || c == '\\') {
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

int32_t voiceCountOf(const MusicPlayer& p) {
    return p.songType == kSongTracker ? p.voiceCount : 0;
}

void printJson(const MusicPlayer& p) {
    std::cout << "{\"format\": " << jsonString(p.formatName)
              << ", \"driver\": " << jsonString(p.driverName) << ", \"songType\": " << p.songType
              << ", \"frameCount\": " << p.frameCount << ", \"frameRate\": " << p.frameRate
              << ", \"loopFrame\": " << p.loopFrame << ", \"masterClock\": " << p.masterClock
              << ", \"drumCount\": " << p.drumCount << ", \"voiceCount\": " << voiceCountOf(p)
              << ", \"trackerFreqShift\": " << p.trackerFreqShift
              << ", \"attributes\": " << p.attributes << ", \"title\": " << jsonString(p.title)
              << ", \"author\": " << jsonString(p.author)
              << ", \"comment\": " << jsonString(p.comment)
              << ", \"packed\": " << (p.packed ? "true" : "false")
              << ", \"fileSize\": " << p.fileSize
              << ", \"durationSeconds\": " << number(durationSeconds(p)) << "}\n";
}

void printText(const MusicPlayer& p) {
    std::cout << "format:           " << plainText(p.formatName) << "\n"
              << "driver:           " << plainText(p.driverName) << "\n"
              << "song type:        " << p.songType << "\n"
              << "frames:           " << p.frameCount << "\n"
              << "frame rate:       " << p.frameRate << " Hz\n"
              << "loop frame:       " << p.loopFrame << "\n"
              << "master clock:     " << p.masterClock << " Hz\n"
              << "drums:            " << p.drumCount << "\n"
              << "voices:           " << voiceCountOf(p) << "\n"
              << "frequency shift:  " << p.trackerFreqShift << "\n"
              << "attributes:       " << p.attributes << "\n"
              << "title:            " << plainText(p.title) << "\n"
              << "author:           " << plainText(p.author) << "\n"
              << "comment:          " << plainText(p.comment) << "\n"
              << "packed:           " << (p.packed ? "yes" : "no") << "\n"
              << "file size:        " << p.fileSize << " bytes\n"
              << "duration:         " << number(durationSeconds(p)) << " s\n";
}

}  // namespace

int ymtoolInfo(int argc, char** argv) {
    ParsedArgs args;
    if (!parseArgs("info", argc, argv, {{"--json", nullptr, false}}, args)) return kExitUsage;
    if (args.help) {
        std::cout << kHelp;
        return kExitOk;
    }
    if (args.positional.size() != 1) {
        complain("info: give exactly one FILE (see 'ymtool info --help')");
        return kExitUsage;
    }
    const std::string& path = args.positional[0];
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) return kExitUsage;
    auto player = std::make_unique<MusicPlayer>(kOutputRateHz);
    if (!loadTune(*player, path, bytes)) {
        if (args.has("--json")) {
            std::cout << "{\"error\": " << jsonString(loadMessage(player->lastError).c_str())
                      << "}\n";
        }
        return kExitLoadFailed;
    }
    if (args.has("--json")) {
        printJson(*player);
    } else {
        printText(*player);
    }
    return kExitOk;
}
