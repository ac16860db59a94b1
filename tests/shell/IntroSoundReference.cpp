// intro_sound_reference: renders the sound the intro must play, the way its sound stream
// and tune service drive the one music object: two 2205-sample buffers before any tune is
// loaded, the first tune (looping) from the third buffer on, and at buffer SWITCH the first
// tune unloaded and the second loaded (looping) into the same object, which keeps its chip
// and filter state across the switch. Output: TOTAL samples, raw signed 16-bit LE mono.
//
// Usage: intro_sound_reference FIRST SECOND SWITCH TOTAL OUT.raw
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "music/MusicPlayer.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr int kBufferSamples = 2205;  // one sound-stream buffer: 50 ms at 44100 Hz

// One object for the whole run, in static storage like the intro's.
MusicPlayer music(44100);

bool load(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    if (!file.good() && !file.eof()) return false;
    if (!music.loadFromMemory(bytes.data(), uint32_t(bytes.size()))) return false;
    music.setLooping(1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: intro_sound_reference FIRST SECOND SWITCH TOTAL OUT.raw\n");
        return 2;
    }
    const long switchBuffer = std::strtol(argv[3], nullptr, 10);
    const long total = std::strtol(argv[4], nullptr, 10);
    std::FILE* out = std::fopen(argv[5], "wb");
    if (!out || switchBuffer < 2 || total < 0) {
        std::fprintf(stderr, "intro_sound_reference: bad arguments\n");
        return 2;
    }
    std::vector<int16_t> buffer(kBufferSamples);
    long written = 0;
    for (long index = 0; written < total; ++index) {
        if (index == 2 && !load(argv[1])) {
            std::fprintf(stderr, "intro_sound_reference: cannot load %s\n", argv[1]);
            return 1;
        }
        if (index == switchBuffer) {
            music.unload();
            if (!load(argv[2])) {
                std::fprintf(stderr, "intro_sound_reference: cannot load %s\n", argv[2]);
                return 1;
            }
        }
        music.renderSamples(buffer.data(), kBufferSamples);
        const long n = total - written < kBufferSamples ? total - written : kBufferSamples;
        std::fwrite(buffer.data(), sizeof(int16_t), size_t(n), out);
        written += n;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
