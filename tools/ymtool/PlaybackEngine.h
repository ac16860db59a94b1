/*
 * PlaybackEngine: plays one tune at a time through an AudioOut. A render thread of its own
 * keeps a queue of rendered sample frames between kLeadMs and kQueueMs ahead of the device,
 * so that a busy machine does not starve it; the device's fill function only copies from
 * the queue. Seeks and re-opens (hi-fi, loop switched) are rendered ahead on the render
 * thread and then replace the queue at once, so they make no gap either.
 *
 * Positions are sample frames of the tune at the output rate. The played position is the
 * frame the device takes next; the voices shown are those the render thread saw at that
 * position. An underrun is a fill call that found fewer frames queued than it needed while
 * playing (not paused, the tune not ended).
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/ymtool/CommandLine.h"

struct AudioOut;

class PlaybackEngine {
  public:
    static constexpr int kLeadMs = 250;     // rendered ahead at least this (after the start)
    static constexpr int kQueueMs = 600;    // and at most this
    static constexpr float kRampMs = 5.0f;  // pause and resume fade over this

    PlaybackEngine(int rateHz, int channels);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Opens the device; false with `why` when none can be had.
    bool openDevice(std::string& why);
    // Plays `tune` from frame `start` up to frame `end` (-1: without end), replacing what
    // played before (its queued sound is dropped).
    void play(tw::Tune tune, int64_t start, int64_t end);
    // Replaces the tune by `tune` (the same one opened with other settings) at the frame
    // playing now, without a gap; `end` as for play.
    void replace(tw::Tune tune, int64_t end);
    // Moves to frame `frame` (clamped to 0..end).
    void seek(int64_t frame);
    void setPaused(bool paused);

    bool paused() const { return paused_.load(); }
    int64_t position() const { return played_.load(); }
    int64_t end() const;
    // True when the tune has been played to its end.
    bool finished() const;
    uint64_t underruns() const { return underruns_.load(); }
    bool deviceLost() const;
    // The voices at the played position; 0 when the tune gives none.
    int voices(tw_voice out[3]) const;

  private:
    struct Snapshot {
        int64_t frame;
        int count;
        tw_voice voices[3];
    };
    struct Command {
        enum Kind { None, Play, Replace, Seek } kind = None;
        tw::Tune tune;
        int64_t frame = 0;
        int64_t end = -1;
    };

    static void fill(void* self, int16_t* out, uint32_t frames);
    void fillDevice(int16_t* out, uint32_t frames);
    void renderLoop();
    // Renders up to `frames` from the current tune into `into`, with voice snapshots.
    int64_t renderInto(std::vector<int16_t>& into, std::vector<Snapshot>& snapshots,
                       int64_t frames);
    void restartAt(tw::Tune tune, int64_t frame, int64_t end);

    const int rateHz_;
    const int channels_;
    AudioOut* device_ = nullptr;

    // Render thread only.
    tw::Tune tune_;
    int64_t renderFrame_ = 0;  // next frame the tune renders
    int64_t renderEnd_ = -1;

    // Shared, under lock_.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    Command command_;
    bool quit_ = false;
    std::deque<int16_t> queue_;       // rendered samples, interleaved
    std::deque<Snapshot> snapshots_;  // voices by frame, for what is queued
    int64_t queueFrame_ = 0;          // frame of the queue's first sample
    bool renderDone_ = false;         // the tune's last frame is queued
    bool active_ = false;             // a tune is playing (the queue is its sound)
    int64_t end_ = -1;

    float gain_ = 1.0f;  // device side, under lock_: the pause ramp's gain now

    std::atomic<int64_t> played_{0};
    std::atomic<bool> paused_{false};
    std::atomic<bool> finished_{false};
    std::atomic<uint64_t> underruns_{0};
    std::thread renderer_;
};
