/*
 * One output of `ymtool render`: its options, what the plan knows of it, and the Renderer
 * that writes it (the library's samples, cut and faded as the span says, loudness measured
 * for ReplayGain tags and --normalize, written under a temporary name and renamed when
 * complete). `--chunk N` renders the intro's way instead.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/ymtool/CommandLine.h"
#include "tools/ymtool/Loudness.h"
#include "tools/ymtool/Progress.h"
#include "tools/ymtool/SoundFile.h"
#include "tools/ymtool/SoundOptions.h"

struct RenderOptions {
    SoundOptions sound;
    std::string output;
    std::string name;
    bool nameGiven = false;
    bool formatGiven = false;
    Encoding encoding;
    bool bitsGiven = false;
    bool qualityGiven = false;
    int64_t chunk = 0;  // 0: the library's frame-aligned stream
    int64_t jobs = 0;
    bool quiet = false;
    bool fatNames = true;
    bool replayGain = true;
    bool normalize = false;
    double targetLufs = -18.0;
    std::string album;
    bool albumGain = false;  // --album-gain: REPLAYGAIN_ALBUM_* per album
    int64_t track = 0;       // first track number; 0: none
    bool trackAuto = false;  // --track auto: 1.. per output folder, with the total
    bool skipExisting = false;
    bool dryRun = false;
    std::vector<FileId> inputIds;  // the inputs' files, which no output may replace
    int64_t member = 0;            // 1-based --member; 0: each (a batch) or the first
    std::string playlist;
};

struct Job {
    std::string input;
    int member = 0;  // 0-based, as the library counts
    std::string output;
    int64_t frames = 0;      // expected output length (progress)
    int64_t passFrames = 0;  // the tune's first pass (--loop alone renders one)
    int64_t passesEnd = -1;  // the tune's length without a fade; -1 without end
    double seconds = 0;      // the output's length
    TuneTexts texts;
    int track = 0;
    int trackTotal = 0;
    std::string album;    // the album it belongs to for --album-gain (the --album, or its folder)
    uint64_t record = 0;  // what made the output (input and settings), for --skip-existing
    bool kept = false;    // an output already complete from the same record: not rendered
    int code = kExitOk;   // per-output outcome
};

constexpr int kChunkRateHz = 44100;  // the intro's stream: 44100 Hz mono

// The library settings of a job.
tw_settings jobSettings(const RenderOptions& o, const Job& job);
// The job's tune as it plays without a span or fade (for its texts, facts and the length of
// its passes).
tw_settings passesSettings(const RenderOptions& o, const Job& job);
// The chunked render's length (see Render.cpp's help).
int64_t chunkLimit(const tw::Tune& tune, const RenderOptions& o);

// Finished outputs synced to disk and renamed into place on a thread of its own, so that
// the workers render on while the disk syncs. Each job's outcome lands in codes[job].
class Committer {
  public:
    explicit Committer(std::vector<int>& codes);
    ~Committer();  // commits what is queued (or, after an interrupt, removes it)
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;
    void push(size_t job, std::unique_ptr<AtomicOutput> out);

  private:
    void loop();
    std::vector<int>& codes_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<size_t, std::unique_ptr<AtomicOutput>>> queue_;
    bool done_ = false;
    std::thread thread_;
};

// A finished output held back from its commit until its album's gain is known
// (--album-gain): the temporary file (closed) and the loudness measured.
struct HeldOutput {
    std::unique_ptr<AtomicOutput> out;
    std::unique_ptr<LoudnessMeter> meter;
};

class Renderer {
  public:
    Renderer(const RenderOptions& o, Progress& progress, Committer& committer, size_t jobs);
    ~Renderer();
    // Renders job `index`, handing the finished output to the committer; on failure
    // prints why and returns the exit code for it.
    int run(const Job& job, size_t index);
    // Nanoseconds all workers spent rendering and encoding (the samples made and written,
    // the encoder's end), for the timings a benchmark asks for.
    int64_t renderNanoseconds() const { return renderNs_.load(); }
    // The same as processor time of the worker threads.
    int64_t renderCpuNanoseconds() const { return renderCpuNs_.load(); }
    // Processor time of the loudness measurement within it (ReplayGain tags).
    int64_t loudnessCpuNanoseconds() const { return loudnessCpuNs_.load(); }
    // True once an output could not be created for a reason that holds for every output
    // (no permission, a read-only or full file system): the batch stops there.
    bool stopped() const { return stopped_.load(); }
    // Samples --gain pushed to or past full scale, over all outputs.
    int64_t clippedSamples() const { return clipped_.load(); }
    // --album-gain: the outputs held back, by job (empty where none is held).
    std::vector<HeldOutput>& held() { return held_; }

  private:
    int fail(const std::string& why, int code);
    int failToOpen(const AtomicOutput& out, const std::string& why);
    TagList tagsOf(const Job& job, const LoudnessMeter* meter) const;
    bool normalizeGain(const Job& job, int64_t frames, double& gainDb);
    int64_t countChunks(const Job& job, const class AtomicOutput& out);
    int64_t renderChunked(tw::Tune& tune, SoundFile& file);
    int64_t renderStream(tw::Tune& tune, int64_t frames, SoundFile& file, LoudnessMeter* meter,
                         int64_t& clipped);

    const RenderOptions& o_;
    Progress& progress_;
    Committer& committer_;
    std::atomic<int64_t> renderNs_{0};
    std::atomic<int64_t> renderCpuNs_{0};
    std::atomic<int64_t> loudnessCpuNs_{0};
    std::atomic<bool> stopped_{false};
    std::atomic<int64_t> clipped_{0};
    std::vector<HeldOutput> held_;
};
