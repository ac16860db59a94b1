/*
 * Progress of a batch render, shown on standard error when it is a terminal: files done and
 * left, the audio rendered, the speed in times real time and the time left. Worker threads
 * add frames; a thread of its own redraws the line five times a second.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class Progress {
  public:
    // `totalFrames` of audio at `rateHz` in `files` files; shown only when `visible`.
    Progress(int files, int64_t totalFrames, int rateHz, bool visible);
    ~Progress();  // stops the display and clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void add(int64_t frames) { frames_.fetch_add(frames, std::memory_order_relaxed); }
    void fileDone() { filesDone_.fetch_add(1, std::memory_order_relaxed); }

  private:
    void draw();

    const int files_;
    const int64_t totalFrames_;
    const int rateHz_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::atomic<int64_t> frames_{0};
    std::atomic<int> filesDone_{0};
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread display_;
};
