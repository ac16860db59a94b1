/*
 * The state behind one tw_tune: the loaded tune in a MusicPlayer (whose chip is the exact
 * model and whose post-processing stage serves the mono or left channel), a second
 * post-processing stage for the right channel, the chip as the load left it (the start
 * point of seeks), and the stream position with the output stages (DC filter, fade).
 *
 * In hi-fi quality a register-dump tune plays through a HifiChip instead (band-limited, no
 * smoothing filters, no post-processing); the exact chip then stands still.
 *
 * Timing is frame-aligned: register frame k (in the played sequence, loops unrolled)
 * applies at sample frame k * samplesPerFrame, whatever sizes the caller's calls have.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "api/AtariText.h"
#include "chip/ChipEmulator.h"
#include "api/OutputStage.h"
#include "chip/HifiChip.h"
#include "music/MusicPlayer.h"
#include "music/PostProcessor.h"
#include "tarnwhistle/tarnwhistle.h"

struct tw_tune {
    explicit tw_tune(const tw_settings& chosen);

    tw_settings settings;
    MusicPlayer player;            // the tune; chip = exact model, base = mono/left post stage
    PostProcessor rightPost;       // right channel's post-processing stage
    ChipEmulator startChip;        // player.chip as the load left it
    TrackerVoice startVoices[MusicPlayer::kMaxVoices];  // tracker voices as the load left them
    int32_t weights[2][3] = {};    // stereo: per channel and voice, percent (0..200)
    std::unique_ptr<HifiChip> hifi;       // hi-fi quality, register dumps: the chip played
    std::unique_ptr<HifiChip> hifiStart;  // hifi as the load left it

    int64_t samplesPerFrame = 0;   // sample frames per register frame or tracker row
    int64_t passFrames = 0;        // sample frames of the first pass
    int64_t loopFrames = 0;        // sample frames of one more pass through the loop section
    int64_t fadeFrames = 0;        // sample frames of the fade
    int64_t length = 0;            // sample frames in all; -1 without end
    int64_t position = 0;          // sample frames rendered (or seeked to)
    int64_t frameOffset = 0;       // samples of the current register frame already rendered
    int32_t mode = 0;              // 0 unused, 1 streaming (tw_render), 2 chunks (intro timing)

    tarnwhistle_api::OutputStage stages;  // gain, DC filter, fade
    int32_t chunkLoopSet = 0;
    bool primePending = true;      // primeSmoothing is due after the first frame is applied      // flag: tw_render_chunk has set the player's looping

    // Renders n <= kBlock sample frames of the synthesis (no DC filter or fade) into `out`,
    // interleaved; advances position.
    static constexpr int32_t kBlock = 1024;
    void synthesise(int16_t* out, int32_t n);
    // Renders up to `frames` sample frames with every output stage; returns how many.
    // int16_t output is clamped to 16 bits; float output (full scale 1.0) is not.
    template <class Sample>
    size_t render(Sample* out, size_t frames);
    // With the DC filter on, the stream starts at the first frame's level rather than
    // rising to it from silence: the exact model's smoothing filters start from the first
    // sample's level, the band-limited chip settles on it. The DC filter, settled on that
    // first sample, then starts at 0 with no step.
    void primeSmoothing();
    // Puts the stream at sample frame `frame` exactly (see tw_seek).
    void seek(int64_t frame);

    // Creates the hi-fi chip for a loaded register-dump tune in hi-fi quality; false when
    // memory cannot be had.
    bool prepareHifi();

    int32_t memberCount = 1;       // tunes in the archive the tune came from (1 when bare)
    tarnwhistle_api::TuneTexts texts;  // tw_get_text's texts, UTF-8, converted at open

    bool isRegisterDump() const;
    // True for formats that carry their own title, author and comment.
    bool textsFromFile() const;
    bool isTracker() const;
};
