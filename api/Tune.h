/*
 * The state behind one tw_tune: the loaded tune (LoadedTune, never changed once loaded),
 * the one TunePlayer that plays it (its playback state; frame-aligned timing), the one
 * synthesis that turns its frames into samples (exact, hi-fi or tracker; Synthesis.h), the
 * stream position, and the output stages (gain, DC filter, fade, the shape before
 * end_frame).
 *
 * Timing is frame-aligned: frame n of the played sequence (register frames or tracker rows,
 * loops unrolled) applies at sample frame floor(n * rate / frames per second), in exact
 * integer arithmetic, whatever sizes the caller's calls have (TunePlayback.cpp).
 */
#pragma once

#include <cstdint>
#include <memory>

#include "api/AtariText.h"
#include "api/OutputStage.h"
#include "api/Synthesis.h"
#include "music/LoadedTune.h"
#include "music/TunePlayer.h"
#include "tarnwhistle/tarnwhistle.h"

struct tw_tune {
    explicit tw_tune(const tw_settings& chosen);

    tw_settings settings;
    tarnwhistle::LoadedTune tune;      // what was loaded
    tarnwhistle::TunePlayer playback;  // plays `tune`: the one playback state and clock
    std::unique_ptr<tarnwhistle::api::Synthesis> synthesis;  // null for MIX1 tunes

    int64_t sequenceFrames = 0;    // frames of the played sequence (pass + repeats); -1 endless
    int64_t passFrames = 0;        // sample frames of the first pass
    int64_t loopFrames = 0;        // sample frames of the first pass through the loop section
    int64_t foldSpan = 0;          // sample frames after which the timing of the loop repeats
                                   // exactly (a whole number of loop passes); seeks into an
                                   // endless tune fold the synthesis back by whole spans
    int64_t foldFrames = 0;        // sequence frames of foldSpan
    int64_t fadeFrames = 0;        // sample frames of the fade
    int64_t length = 0;            // sample frames in all, saturating at INT64_MAX; -1 without end
    int64_t position = 0;          // sample frames rendered (or seeked to), saturating at
                                   // INT64_MAX
    int64_t synthAt = 0;           // the synthesis's own sample position: position less the
                                   // whole fold spans a seek skipped (see seek)

    tarnwhistle::api::OutputStage stages;  // gain, DC filter, fade
    tarnwhistle::api::EndShape endShape;   // the fade or ramp before end_frame
    bool primePending = true;  // the synthesis primes its smoothing after the first frame

    // Renders n <= kBlock sample frames of the synthesis (no DC filter or fade) into `out`,
    // interleaved; advances position.
    static constexpr int32_t kBlock = tarnwhistle::api::Synthesis::kBlock;
    void synthesise(int16_t* out, int32_t n);
    // Renders up to `frames` sample frames with every output stage; returns how many.
    // int16_t output is clamped to 16 bits; float output (full scale 1.0) is not.
    template <class Sample>
    size_t render(Sample* out, size_t frames);
    // Renders n <= kBlock sample frames with the output stages (not the end shape).
    template <class Sample>
    void renderBlock(Sample* block, int32_t n);
    // Puts the stream at sample frame `frame` exactly (see tw_seek).
    void seek(int64_t frame);
    // Lengths and timing of the loaded tune under the settings; sets the stream to its start
    // (the synthesis keeps that state as its first checkpoint).
    void computeTiming();

    // Loads tune `member` of the image (see tw_open_memory) and starts the player, looping
    // (lengths are cut here, never by the player). True when loaded; else false with the
    // loader's message in *why.
    bool load(const void* image, uint32_t size, int32_t member, int32_t* tuneCount,
              const char** why);
    // Configures the output stages and makes the synthesis of the loaded tune; false when
    // memory cannot be had.
    bool prepareSynthesis();

    int32_t memberCount = 1;       // tunes in the archive the tune came from (1 when bare)
    tarnwhistle::api::TuneTexts texts;  // tw_get_text's texts, UTF-8, converted at open

    bool isRegisterDump() const;
    // True for formats that carry their own title, author and comment.
    bool textsFromFile() const;
    bool isTracker() const;

  private:
    // Applies the player's next sequence frame through the synthesis (priming it after the
    // very first when the DC filter is on).
    void applyNextFrame();
};
