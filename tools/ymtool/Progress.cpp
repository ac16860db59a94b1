/*
 * Progress line of a batch render (see Progress.h).
 */
#include "tools/ymtool/Progress.h"

#include <cstdio>
#include <string>

#include "tools/ymtool/Console.h"

namespace {

// 200 ms gives the five redraws a second.
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// "m:ss" of a number of seconds.
std::string clock(double seconds) {
    // Rounds to the nearest second: 59.6 s becomes 60, shown as "1:00".
    const long long s = static_cast<long long>(seconds + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

}  // namespace

Progress::Progress(int files, int64_t totalFrames, int rateHz, bool visible)
    : files_(files), totalFrames_(totalFrames), rateHz_(rateHz) {
    // Without a display no thread starts; the destructor then finds display_ not joinable and
    // skips the join.
    if (!visible) return;
    display_ = std::thread([this] {
        std::unique_lock<std::mutex> hold(lock_);
        while (!wake_.wait_for(hold, kRedrawEvery, [this] { return stop_; })) draw();
        consoleProgress("");
    });
}

Progress::~Progress() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // stop_ is set under the lock so the display thread cannot check it and then miss the
        // notify.
        stop_ = true;
    }
    wake_.notify_all();
    if (display_.joinable()) display_.join();
}

void Progress::draw() {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const int64_t frames = frames_.load(std::memory_order_relaxed);
    const int done = filesDone_.load(std::memory_order_relaxed);
    const double audio = static_cast<double>(frames) / rateHz_;
    const double speed = elapsed > 0 ? audio / elapsed : 0.0;
    // Time left extrapolates the rate so far: 1000 of 4000 frames in 2 s gives 3000 / 1000 × 2 = 6
    // s left.
    const double left =
        frames > 0 ? static_cast<double>(totalFrames_ - frames) / frames * elapsed : 0.0;
    char line[160];
    std::snprintf(line, sizeof line,
                  "%d of %d files done, %d left | %s of audio | %.0fx real time | %s left", done,
                  files_, files_ - done, clock(audio).c_str(), speed,
                  clock(left > 0 ? left : 0).c_str());
    consoleProgress(line);
}
