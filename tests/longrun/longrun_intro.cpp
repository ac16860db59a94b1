// Long run of the intro on the headless platform: the real intro (resources compiled in)
// with an Escape at a chosen simulated time, watched after every presented frame. Once per
// simulated second it prints one line:
//   SECOND RSS_KB UNDERRUNS SAMPLES_PLAYED FRAMES FRAME_HASH AUDIO_HASH
// RSS_KB is the process's resident memory (VmRSS), UNDERRUNS and SAMPLES_PLAYED are the
// wave-out device's counters, FRAME_HASH hashes the last presented picture and AUDIO_HASH
// the sound stream's two buffers (the latest 100 ms rendered). At the end it prints
// "exit CODE". Used by longrun.sh; not a test of its own.
// Usage: longrun_intro ESCAPE_SECONDS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Display.h"
#include "platform/Platform.h"
#include "platform/Resource.h"
#include "platform/WaveOut.h"
#include "platform/Window.h"
#include "shell/Intro.h"
#include "shell/ShellState.h"
#include "sound/SoundStream.h"

namespace {

// Resident memory of this process in kilobytes, from /proc/self/status.
long residentKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(f);
    return kb;
}

// FNV-1a, 64 bits.
uint64_t hashBytes(const void* data, size_t size, uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: longrun_intro ESCAPE_SECONDS\n");
        return 2;
    }
    const uint32_t escapeSeconds = uint32_t(std::atoi(argv[1]));
    PlatformConfig config;
    config.backend = PlatformBackend::Headless;
    if (!platformStartup(config)) return 3;

    std::vector<uint8_t> frame(size_t(kDisplayWidth) * kDisplayHeight);
    uint64_t presented = 0;
    IntroOptions options;
    options.keys.push_back(ScheduledKey{escapeSeconds * 1000u, VK_ESCAPE});
    options.afterPresent = [&] {
        if (++presented % 60 != 0) return;  // one line per simulated second
        uint32_t underruns = 0;
        uint64_t played = 0;
        uint64_t audioHash = 0;
        if (soundStream && soundStream->isOpen) {
            underruns = waveOutUnderruns(soundStream->device);
            played = waveOutSamplesPlayed(soundStream->device);
            audioHash = hashBytes(soundStream->buffers[0], size_t(soundStream->bufferBytes));
            audioHash =
                hashBytes(soundStream->buffers[1], size_t(soundStream->bufferBytes), audioHash);
        }
        displayLastPresented(frame.data(), nullptr);
        std::printf("%llu %ld %u %llu %u %016llx %016llx\n",
                    static_cast<unsigned long long>(presented / 60), residentKb(), underruns,
                    static_cast<unsigned long long>(played), displayPresentedFrames(),
                    static_cast<unsigned long long>(hashBytes(frame.data(), frame.size())),
                    static_cast<unsigned long long>(audioHash));
        std::fflush(stdout);
    };
    const int code = introMain(getModuleHandle(nullptr), SW_SHOWNORMAL, options);
    platformShutdown();
    std::printf("exit %d\n", code);
    return code;
}
