/*
 * The Renderer of one render output (see RenderJob.h).
 */
#include "tools/ymtool/RenderJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "api/tarnwhistle_private.h"

namespace {

// Frames asked of each tune.render call in renderFrames; the block buffer holds kBlockFrames *
// channels samples, so a stereo block is 32768 samples.
constexpr int64_t kBlockFrames = 16384;            // frames per render call
// chunkLimit's cap for a non-looping chunked render without --seconds: 86400 * 44100 =
// 3,810,240,000 frames, more than an int32 holds.
constexpr int64_t kUnlimitedChunkSeconds = 86400;  // a non-looping tune always ends; a guard
// Returned by countChunks for a seekable output, whose frames are not counted beforehand; run then
// skips its check that the frames made match.
constexpr int64_t kChunkFramesUnknown = -1;        // a chunked length found while rendering

// Renders one chunked stream into `sink` (nullptr: only counts); returns the frames made.
template <typename Sink>
int64_t renderChunks(tw::Tune& tune, const RenderOptions& o, Sink&& sink) {
    const int64_t limit = chunkLimit(tune, o);
    // One chunk of o.chunk 16-bit samples; the sink is handed them as frames, the chunked stream
    // being mono.
    std::vector<int16_t> buffer(static_cast<size_t>(o.chunk));
    int64_t written = 0;
    // A limit of 0 makes no call at all, and an interrupt stops the stream before the next chunk.
    while (written < limit && gInterruptSignal == 0) {
        // Cleared each round so any part of the buffer the call leaves untouched is silence, not
        // the previous chunk.
        std::fill(buffer.begin(), buffer.end(), int16_t{0});
        const int result = tw_render_chunk(tune.get(), buffer.data(), buffer.size());
        // A result of zero or less ends a non-looping stream; with --loop the chunk is written
        // anyway and only the limit stops the stream.
        if (result <= 0 && !o.sound.loop) break;
        // The last chunk is cut to what the limit leaves: with a limit of 100000 and a chunk of
        // 32768, the fourth round writes 1696 frames.
        const int64_t n = std::min<int64_t>(o.chunk, limit - written);
        // A sink that refuses (a failed write) stops the stream, and its frames are not counted.
        if (!sink(buffer.data(), n)) break;
        written += n;
    }
    return written;
}

// Renders `frames` sample frames (the library cuts and fades the span) block by block into
// `sink(samples, frames)`; returns the frames made (fewer when the sink refuses or an
// interrupt comes).
template <typename Sample, typename Sink>
int64_t renderFrames(tw::Tune& tune, int64_t frames, int channels, Sink&& sink) {
    std::vector<Sample> block(static_cast<size_t>(kBlockFrames * channels));
    int64_t made = 0;
    while (made < frames && gInterruptSignal == 0) {
        // A full block or the rest: 40000 frames are asked as 16384, 16384 and 7232.
        const auto want = static_cast<size_t>(std::min(kBlockFrames, frames - made));
        const auto got = static_cast<int64_t>(tune.render(block.data(), want));
        // A call that makes nothing ends the loop early, so the caller sees fewer frames than it
        // asked for.
        if (got == 0) break;
        // The sink gets `got` frames, which may be fewer than asked.
        if (!sink(block.data(), got)) break;
        made += got;
    }
    return made;
}

// Samples at full scale: a 16-bit sample the library held at -32768 or 32767, a float one
// at or past 1.0 in magnitude (the gain pushed it there; a tune alone stays below).
int64_t countClipped(const int16_t* samples, int64_t count) {
    int64_t n = 0;
    // `count` is samples, not frames: renderStream passes frames times channels.
    for (int64_t i = 0; i < count; ++i) n += samples[i] == INT16_MAX || samples[i] == INT16_MIN;
    return n;
}

int64_t countClipped(const float* samples, int64_t count) {
    int64_t n = 0;
    // The magnitude test catches both polarities, and 1.0 itself counts.
    for (int64_t i = 0; i < count; ++i) n += std::fabs(samples[i]) >= 1.0f;
    return n;
}

}  // namespace

tw_settings jobSettings(const RenderOptions& o, const Job& job) {
    // A chunked render takes the settings as given; otherwise withSpan applies the span using the
    // first pass and unfaded length that plan stored in the job.
    tw_settings s = o.chunk > 0
                        ? o.sound.settings
                        : withSpan(o.sound, o.sound.settings, job.passFrames, job.passesEnd);
    // Set after withSpan so the result always carries the job's 0-based tune.
    s.member = job.member;
    return s;
}

tw_settings passesSettings(const RenderOptions& o, const Job& job) {
    tw_settings s = o.sound.settings;
    s.member = job.member;
    // plan reads Job::passesEnd as tune.length() under these settings, so the frame-aligned stream
    // drops the fade; a chunked render keeps it.
    if (o.chunk == 0) s.fade_seconds = 0;
    return s;
}

int64_t chunkLimit(const tw::Tune& tune, const RenderOptions& o) {
    if (o.sound.secondsGiven) {
        // --seconds counts 44100 Hz frames rounded down: 2.5 seconds give 110250 frames.
        return static_cast<int64_t>(std::floor(o.sound.seconds * kChunkRateHz));
    }
    const int64_t pass = tune.info().pass_frames;
    // With --loop, or when the tune reports no pass length, the limit is the first pass; a 0
    // renders nothing and run reports the empty stream.
    if (o.sound.loop || pass == 0) return pass;
    return kUnlimitedChunkSeconds * kChunkRateHz;
}

int Renderer::fail(const std::string& why, int code) {
    // After an interrupt failures print nothing, though the code is still returned.
    if (gInterruptSignal == 0) complain(why);
    return code;
}

// --normalize: the gain that brings the output to the target loudness, held down so that
// its sample peak stays at or below full scale (a 16-bit output would clip above it).
bool Renderer::normalizeGain(const Job& job, int64_t frames, double& gainDb) {
    tw::Tune tune;
    // The measurement renders its own tune in float with the job's settings, so run's tune is
    // untouched; a tune that fails to open fails the measurement.
    if (openTune(job.input, jobSettings(o_, job), tune).code != kExitOk) return false;
    const int channels = o_.sound.settings.channels;
    LoudnessMeter meter(channels, o_.sound.settings.sample_rate);
    const int64_t made =
        renderFrames<float>(tune, frames, channels, [&](const float* s, int64_t n) {
            meter.add(s, n);
            return true;
        });
    // A short render (an interrupt or an early end) fails the measurement, which run reports as a
    // load failure.
    if (made != frames) return false;
    double lufs = 0;
    gainDb = 0;
    // With no loudness measured the gain stays 0 and the measurement still succeeds.
    if (!meter.loudness(lufs)) return true;  // silence: nothing to bring up
    gainDb = o_.targetLufs - lufs;
    const double peak = meter.peak();
    // The loudness gain is capped by the peak's headroom: target -18 and measured -24 ask +6 dB,
    // but a peak of 0.8 allows only about 1.94 dB.
    if (peak > 0) gainDb = std::min(gainDb, -20.0 * std::log10(peak));
    // The result never leaves the range of 24 dB either way.
    gainDb = std::clamp(gainDb, -24.0, 24.0);
    return true;
}

Committer::Committer(std::vector<int>& codes) : codes_(codes) {
    // The thread runs loop from construction until the destructor joins it.
    thread_ = std::thread([this] { loop(); });
}

Committer::~Committer() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock so the waiting loop cannot miss it between its test and its sleep.
        done_ = true;
    }
    wake_.notify_all();
    // loop returns only on an empty queue, so outputs pushed before destruction are still handled
    // before the join returns.
    thread_.join();
}

void Committer::push(size_t job, std::unique_ptr<AtomicOutput> out) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.emplace_back(job, std::move(out));
    }
    // Notifies after releasing the lock, so the woken thread can take it at once.
    wake_.notify_all();
}

void Committer::loop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] { return done_ || !queue_.empty(); });
        // Woken with an empty queue only once done_ is set, so this is the only way out.
        if (queue_.empty()) return;
        auto [job, out] = std::move(queue_.front());
        queue_.pop_front();
        // The lock is released while the output is committed, so workers pushing meanwhile do not
        // wait on it.
        hold.unlock();
        std::string why;
        if (gInterruptSignal != 0) {
            codes_[job] = kExitLoadFailed;  // `out` removes its temporary file
        } else if (!out->commit(why)) {
            complain(why);
            // A failed commit is reported and marks its job with kExitUsage.
            codes_[job] = kExitUsage;
        }
        // The output is destroyed before the lock is taken again, so its cleanup also runs outside
        // the lock.
        out.reset();
        hold.lock();
    }
}

Renderer::Renderer(const RenderOptions& o, Progress& progress, Committer& committer, size_t jobs)
    : o_(o), progress_(progress), committer_(committer) {
    // One slot per job only with --album-gain; run fills the slot at the job's index.
    if (o.albumGain) held_.resize(jobs);
}

Renderer::~Renderer() = default;

// An output that cannot be created: when the reason holds for every output of the batch
// (no permission, a read-only or full file system), the batch stops and only the first
// says so.
int Renderer::failToOpen(const AtomicOutput& out, const std::string& why) {
    // Any other reason fails this output alone.
    if (!folderUnwritable(out.error())) return fail(why, kExitUsage);
    // The exchange lets exactly one worker print the stop message; the others return the code in
    // silence.
    if (!stopped_.exchange(true)) fail(why + " (the batch stops here)", kExitUsage);
    return kExitUsage;
}

// The tags TagLib adds to a finished output: the track's ReplayGain (and Opus's R128)
// gain, the track total; an MP3's texts too (see addTags).
TagList Renderer::tagsOf(const Job& job, const LoudnessMeter* meter) const {
    TagList tags;
    const FileFormat format = o_.encoding.format;
    double lufs = 0;
    // Track gain tags need a meter that measured a loudness; a null meter or silence gives none.
    if (meter != nullptr && meter->loudness(lufs)) {
        // Gain is the reference minus the measured loudness: a track 5 LU below the reference gets
        // +5 dB.
        tags.emplace_back("REPLAYGAIN_TRACK_GAIN", gainText(kReplayGainReferenceLufs - lufs));
        tags.emplace_back("REPLAYGAIN_TRACK_PEAK", peakText(meter->peak()));
        if (format == FileFormat::Opus) {
            tags.emplace_back("R128_TRACK_GAIN", std::to_string(opusGainQ78(lufs)));
        }
    }
    // Only an MP3 gets its texts and track number in this list; other formats get only the track
    // total here.
    if (format == FileFormat::Mp3) {
        const std::pair<const char*, std::string> texts[] = {
            {"TITLE", job.texts.title},
            {"ARTIST", job.texts.author},
            {"COMMENT", job.texts.comment},
            {"ALBUM", o_.album},
            {"ENCODEDBY", std::string("ymtool ") + tw_version()}};
        for (const auto& [key, text] : texts) {
            // A text that tagText leaves empty adds no tag.
            if (!tagText(text).empty()) tags.emplace_back(key, tagText(text));
        }
        if (job.track > 0) {
            // Appended piece by piece: g++ 12 warns wrongly (-Wrestrict) on "/" + string.
            std::string number = std::to_string(job.track);
            // Track 3 of 12 becomes "3/12"; without a total, "3".
            if (job.trackTotal > 0) {
                number += '/';
                number += std::to_string(job.trackTotal);
            }
            tags.emplace_back("TRACKNUMBER", number);
        }
    } else if (job.trackTotal > 0) {
        tags.emplace_back("TRACKTOTAL", std::to_string(job.trackTotal));
    }
    return tags;
}

int Renderer::run(const Job& job, size_t index) {
    tw_settings settings = jobSettings(o_, job);
    tw::Tune tune;
    OpenResult opened = openTune(job.input, settings, tune);
    if (opened.code != kExitOk) return fail(opened.message, opened.code);
    // A chunked length is not known until countChunks runs below.
    const int64_t spanFrames = o_.chunk > 0 ? 0 : outputFrames(tune, o_.sound);
    if (o_.normalize) {
        double gainDb = 0;
        // Measured before the gain is applied, then the tune is reopened so rendering starts from
        // the beginning with the new gain.
        if (!normalizeGain(job, spanFrames, gainDb)) {
            return fail(job.input + ": cannot measure its loudness", kExitLoadFailed);
        }
        settings.gain_db = gainDb;
        opened = openTune(job.input, settings, tune);
        if (opened.code != kExitOk) return fail(opened.message, opened.code);
    }
    // Held on the heap so ownership can pass to the committer or to held_.
    auto output = std::make_unique<AtomicOutput>();
    AtomicOutput& out = *output;
    std::string why;
    // The inputs' file ids go along so no output replaces an input.
    if (!out.open(job.output, why, &o_.inputIds)) return failToOpen(out, why);
    const int64_t frames = o_.chunk > 0 ? countChunks(job, out) : spanFrames;
    Tags tags{job.texts.title,   job.texts.author,
              job.texts.comment, std::string("ymtool ") + tw_version(),
              o_.album,          job.track};
    SoundFile file;
    if (!file.open(out.fd(), out.seekable(), o_.encoding, settings.sample_rate, settings.channels,
                   std::max<int64_t>(frames, 0), o_.chunk > 0 ? nullptr : &tags, why)) {
        return fail(job.output + ": cannot write: " + why, kExitUsage);
    }
    // Loudness is measured only for the frame-aligned stream, with ReplayGain on and a format that
    // carries it.
    const bool measure = o_.chunk == 0 && o_.replayGain && carriesReplayGain(o_.encoding.format);
    auto meter =
        std::make_unique<LoudnessMeter>(measure ? settings.channels : 0, settings.sample_rate);
    const auto started = std::chrono::steady_clock::now();
    timespec cpuStart{};
    // Thread CPU time, measured alongside wall time since several workers render at once.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    int64_t clipped = 0;
    const int64_t made = o_.chunk > 0 ? renderChunked(tune, file)
                                      : renderStream(tune, spanFrames, file,
                                                     measure ? meter.get() : nullptr, clipped);
    // An interrupt returns without a message.
    if (gInterruptSignal != 0) return kExitLoadFailed;  // the temporary file goes with `out`
    const bool lengthKnown = frames != kChunkFramesUnknown;
    const bool closed = file.close(why);
    renderNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count();
    timespec cpuEnd{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
    renderCpuNs_ +=
        (cpuEnd.tv_sec - cpuStart.tv_sec) * 1000000000LL + (cpuEnd.tv_nsec - cpuStart.tv_nsec);
    // The frame count is checked only when the length was known beforehand; a failed close fails
    // the output either way.
    if ((lengthKnown && made != frames) || !closed) {
        return fail(job.output + ": cannot write: " + (why.empty() ? "write error" : why),
                    kExitUsage);
    }
    if (made == 0) {
        return fail(job.input + ": nothing to render (the chunked stream ended at once)",
                    kExitLoadFailed);
    }
    // Clipping is added to the total and reported only when --gain was given; otherwise the count
    // is dropped.
    if (clipped > 0 &&
        std::find(o_.sound.given.begin(), o_.sound.given.end(), "--gain") != o_.sound.given.end()) {
        clipped_ += clipped;
        complain(job.output + ": --gain clipped " + std::to_string(clipped) +
                 (clipped == 1 ? " sample" : " samples") +
                 " (at full scale); --normalize sets the loudest gain that does not clip");
    }
    // Tags are added to the closed temporary file by its path, only for a seekable output.
    if (out.seekable() && carriesReplayGain(o_.encoding.format)) {
        const TagList add = tagsOf(job, measure ? meter.get() : nullptr);
        if (!add.empty() && !addTags(out.writingPath(), o_.encoding.format, add, why)) {
            return fail(job.output + ": " + why, kExitUsage);
        }
    }
    if (o_.albumGain) {
        // With --album-gain the output is parked and held with its meter until commitAlbums knows
        // the album's gain.
        if (!out.park(why)) return fail(why, kExitUsage);
        held_[index] = {std::move(output), std::move(meter)};
        return kExitOk;
    }
    committer_.push(index, std::move(output));
    return kExitOk;
}

int64_t Renderer::countChunks(const Job& job, const AtomicOutput& out) {
    // Only a non-seekable output is counted first, by rendering the whole stream once more.
    if (out.seekable()) return kChunkFramesUnknown;
    tw::Tune dry;
    openTune(job.input, jobSettings(o_, job), dry);
    // A sink that keeps nothing yields the number of frames the real render with the same settings
    // makes.
    return renderChunks(dry, o_, [](const int16_t*, int64_t) { return true; });
}

int64_t Renderer::renderChunked(tw::Tune& tune, SoundFile& file) {
    return renderChunks(tune, o_, [&](const int16_t* samples, int64_t n) {
        // Progress is counted before the write, whether it succeeds or not.
        progress_.add(n);
        return file.write(samples, n);
    });
}

int64_t Renderer::renderStream(tw::Tune& tune, int64_t frames, SoundFile& file,
                               LoudnessMeter* meter, int64_t& clipped) {
    const int channels = o_.sound.settings.channels;
    // A generic lambda, so one body serves both the int16 and the float render.
    const auto write = [&](const auto* samples, int64_t n) {
        clipped += countClipped(samples, n * channels);
        if (meter != nullptr) {
            timespec a{};
            timespec b{};
            // The measurement's processor time is kept apart; it lies within the render time run
            // records.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            meter->add(samples, n);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            loudnessCpuNs_ += (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
        }
        progress_.add(n);
        return file.write(samples, n);
    };
    // The sample type follows the encoding: float for 32-bit float output, else 16-bit.
    if (o_.encoding.bits == SampleBits::Float32) {
        return renderFrames<float>(tune, frames, channels, write);
    }
    return renderFrames<int16_t>(tune, frames, channels, write);
}
