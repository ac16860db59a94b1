/*
 * ymtool render FILE -o OUT.wav [--seconds S] [--loop] [--chunk N]: renders a tune to a WAV
 * file, 44100 Hz mono signed 16-bit little-endian PCM. Every renderSamples call is for
 * exactly N samples into a zeroed buffer, as the intro's sound stream makes them.
 */
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "music/MusicPlayer.h"
#include "tools/ymtool/CommandLine.h"

namespace {

constexpr int64_t kDefaultChunk = 2205;  // samples per call: 50 ms, the sound stream's buffer
constexpr int64_t kMaxChunk = 1 << 20;
constexpr size_t kWavHeaderBytes = 44;

const char kHelp[] =
    "Usage: ymtool render FILE -o OUT.wav [--seconds S] [--loop] [--chunk N]\n"
    "Renders FILE to a WAV file (44100 Hz, mono, 16-bit). The output is written under a\n"
    "temporary name and renamed when complete.\n"
    "\n"
    "  -o, --output OUT.wav  the WAV file to write (required)\n"
    "  --seconds S           stop after floor(S x 44100) samples (default: without --loop,\n"
    "                        until the song ends; with --loop, one pass of the song)\n"
    "  --loop                the song loops (default: off; the output ends where the song\n"
    "                        ends)\n"
    "  --chunk N             samples per render call, 1 to 1048576 (default: 2205)\n"
    "  -h, --help            this help\n"
    "A MIX1 tune produces no synthesis: it renders --seconds of post-processed silence, and\n"
    "nothing without --seconds.\n";

void putLE(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 44-byte header of a mono 16-bit PCM WAV file with `samples` samples.
void wavHeader(uint8_t* h, uint32_t samples) {
    const uint32_t dataBytes = samples * 2;
    std::memcpy(h, "RIFF", 4);
    putLE(h + 4, 36 + dataBytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLE(h + 16, 16, 4);  // fmt chunk size
    putLE(h + 20, 1, 2);   // PCM
    putLE(h + 22, 1, 2);   // mono
    putLE(h + 24, kOutputRateHz, 4);
    putLE(h + 28, kOutputRateHz * 2, 4);  // bytes per second
    putLE(h + 32, 2, 2);                  // bytes per sample frame
    putLE(h + 34, 16, 2);                 // bits per sample
    std::memcpy(h + 36, "data", 4);
    putLE(h + 40, dataBytes, 4);
}

struct RenderOptions {
    std::string input;
    std::string output;
    bool loop = false;
    bool limited = false;  // --seconds given
    int64_t limit = 0;     // samples, when limited
    int64_t chunk = kDefaultChunk;
};

bool parseRenderOptions(int argc, char** argv, RenderOptions& o, int& exitCode) {
    ParsedArgs args;
    exitCode = kExitUsage;
    if (!parseArgs("render", argc, argv,
                   {{"--output", "-o", true},
                    {"--seconds", nullptr, true},
                    {"--loop", nullptr, false},
                    {"--chunk", nullptr, true}},
                   args)) {
        return false;
    }
    if (args.help) {
        std::cout << kHelp;
        exitCode = kExitOk;
        return false;
    }
    if (args.positional.size() != 1) {
        complain("render: give exactly one FILE (see 'ymtool render --help')");
        return false;
    }
    o.input = args.positional[0];
    const std::string* out = args.value("--output");
    if (out == nullptr || out->empty()) {
        complain("render: -o OUT.wav is required (see 'ymtool render --help')");
        return false;
    }
    o.output = *out;
    o.loop = args.has("--loop");
    if (const std::string* s = args.value("--seconds")) {
        double seconds = 0;
        if (!parseSeconds("--seconds", *s, seconds)) return false;
        o.limited = true;
        o.limit = static_cast<int64_t>(std::floor(seconds * kOutputRateHz));
    }
    if (const std::string* c = args.value("--chunk")) {
        if (!parseInt("--chunk", *c, 1, kMaxChunk, o.chunk)) return false;
    }
    return true;
}

}  // namespace

int ymtoolRender(int argc, char** argv) {
    RenderOptions o;
    int exitCode = kExitUsage;
    if (!parseRenderOptions(argc, argv, o, exitCode)) return exitCode;

    std::vector<uint8_t> bytes;
    if (!readFile(o.input, bytes)) return kExitUsage;
    auto player = std::make_unique<MusicPlayer>(kOutputRateHz);
    if (!loadTune(*player, o.input, bytes)) return kExitLoadFailed;
    player->setLooping(o.loop ? 1 : 0);
    const bool isMix = player->songType == kSongMix || player->songType == kSongMix + 1;
    if (!o.limited && (o.loop || isMix)) {
        o.limited = true;
        o.limit = isMix ? 0 : durationSamples(*player);
    }

    AtomicOutput out;
    if (!out.open(o.output)) return kExitUsage;
    uint8_t header[kWavHeaderBytes];
    wavHeader(header, 0);
    out.write(header, sizeof header);

    std::vector<int16_t> buffer(static_cast<size_t>(o.chunk));
    std::vector<uint8_t> pcm(static_cast<size_t>(o.chunk) * 2);
    int64_t written = 0;
    // Without a limit a non-looping song always ends; the cap only guards the WAV size.
    const int64_t cap = o.limited ? o.limit : int64_t{86400} * kOutputRateHz;
    while (written < cap) {
        std::fill(buffer.begin(), buffer.end(), int16_t{0});
        int result = player->renderSamples(buffer.data(), static_cast<int32_t>(o.chunk));
        if (result == 0 && !o.loop) break;
        int64_t n = std::min<int64_t>(o.chunk, cap - written);
        for (int64_t i = 0; i < n; ++i) {
            uint16_t s = static_cast<uint16_t>(buffer[static_cast<size_t>(i)]);
            pcm[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(s);
            pcm[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(s >> 8);
        }
        if (!out.write(pcm.data(), static_cast<size_t>(n) * 2)) break;
        written += n;
    }
    wavHeader(header, static_cast<uint32_t>(written));
    if (!out.writeAt(0, header, sizeof header)) {
        // A write or the return to the header failed (a full disk, an output that cannot
        // seek such as a pipe): say so; the temporary file goes with `out`.
        complain(o.output + ": cannot write: " + std::strerror(errno));
        return kExitUsage;
    }
    if (!out.commit()) return kExitUsage;
    return kExitOk;
}
