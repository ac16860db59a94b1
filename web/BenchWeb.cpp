/*
 * bench_web: the engine's render speed as the browser runs it. The same source compiles
 * with g++ (native figure) and with Emscripten (run under Node). Renders a tune with
 * tw_render in 4096-frame calls for a fixed amount of output and prints mono samples per
 * second (best of five runs, processor time of the process, so that other work on the machine
 * counts less). With --worklet it renders as the npm
 * package's AudioWorklet does: stereo floats (tw_render_float) in 512-frame calls, and prints
 * sample frames per second. web/npm/bench.mjs measures the package's module the same ways.
 * Usage: bench_web TUNE [SECONDS] [--worklet]   (SECONDS of output per run, default 600)
 */
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "include/tarnwhistle/tarnwhistle.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_web TUNE [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 600.0;
    const bool worklet = argc > 3 && std::string(argv[3]) == "--worklet";
    tw_settings settings;
    tw_default_settings(&settings);
    settings.repeat = -1;  // endless: the whole time is rendering
    if (worklet) settings.channels = 2;
    int error = 0;
    const char* message = nullptr;
    tw_tune* tune = tw_open_file(argv[1], &settings, &error, &message);
    if (tune == nullptr) {
        std::fprintf(stderr, "bench_web: %s: %s\n", argv[1], message ? message : "cannot open");
        return 1;
    }
    const size_t total = size_t(seconds * settings.sample_rate);
    std::vector<int16_t> buffer(4096);
    std::vector<float> floats(512 * 2);
    double best = 0;
    for (int run = 0; run < 5; run++) {
        const std::clock_t start = std::clock();
        if (worklet) {
            for (size_t done = 0; done < total;) done += tw_render_float(tune, floats.data(), 512);
        } else {
            for (size_t done = 0; done < total;)
                done += tw_render(tune, buffer.data(), buffer.size());
        }
        const double took = double(std::clock() - start) / CLOCKS_PER_SEC;
        const double rate = double(total) / took;
        if (rate > best) best = rate;
    }
    std::printf(
        worklet ? "%s: %.1f M sample frames/s (tw_render_float, stereo 44100 Hz, 512-frame "
                  "calls, best of 5 x %.0f s of output)\n"
                : "%s: %.1f M samples/s (tw_render, mono 44100 Hz, best of 5 x %.0f s of output)\n",
        argv[1], best / 1e6, seconds);
    tw_close(tune);
    return 0;
}
