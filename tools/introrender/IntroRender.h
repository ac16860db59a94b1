/*
 * The intro's way of rendering a tune: one MusicPlayer at 44100 Hz, mono, fed zeroed
 * buffers of exactly `chunk` samples per renderSamples call (as the sound stream hands
 * them over), frames applied where those calls put them, post-processing as the intro
 * has it. Samples are signed 16-bit.
 */
#pragma once

#include <cstdint>
#include <functional>

#include "music/MusicPlayer.h"

namespace tarnwhistle::introrender {

constexpr int32_t kRateHz = 44100;             // the intro's stream rate
constexpr int64_t kMaxChunk = int64_t{1} << 20;  // samples per call at most
constexpr double kMaxSeconds = 86400.0;        // --seconds at most; also the guard below

struct Options {
    int32_t chunk = 0;       // samples per call, 1..kMaxChunk
    bool loop = false;       // the tune loops (setLooping(1)); else it ends
    bool secondsGiven = false;
    double seconds = 0.0;    // output length in seconds when secondsGiven
};

// Sample frames to write at most: floor(seconds x 44100) with --seconds; with --loop alone
// one pass of the tune (its frames at the tune's frame rate, 0.02 s per tracker row);
// nothing for MIX1 without --seconds; otherwise the guard of kMaxSeconds (a tune that does
// not loop always ends before it).
int64_t sampleLimit(const MusicPlayer& player, const Options& options);

// Renders into `sink(samples, count)` call by call: without --loop rendering stops at the
// first call that returns 0 (its samples not written); the last call is cut at the limit.
// A sink returning false stops it. Returns the sample frames handed to the sink.
int64_t renderCalls(MusicPlayer& player, const Options& options,
                    const std::function<bool(const int16_t*, int64_t)>& sink);

}  // namespace tarnwhistle::introrender
