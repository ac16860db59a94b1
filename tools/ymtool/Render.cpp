/*
 * ymtool render FILE... -o OUT [options]: renders tunes to audio files through the public
 * library, one file or a batch into a folder, files in parallel (-j), each output written
 * under a temporary name and renamed when complete. `--chunk N` renders the intro's way
 * instead: mono 44100 Hz through the frame player in calls of exactly N samples.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <thread>

#include "api/tarnwhistle_private.h"
#include "tools/ymtool/Console.h"
#include "tools/ymtool/OutputNames.h"
#include "tools/ymtool/Progress.h"
#include "tools/ymtool/SoundFile.h"
#include "tools/ymtool/SoundOptions.h"

namespace {

constexpr int kChunkRateHz = 44100;                // the intro's stream: 44100 Hz mono
constexpr int64_t kMaxChunk = 1 << 20;             // samples per call at most
constexpr int64_t kBlockFrames = 16384;            // frames per render call otherwise
constexpr int64_t kUnlimitedChunkSeconds = 86400;  // a non-looping tune always ends; a guard
constexpr int64_t kChunkFramesUnknown = -1;        // a chunked length found while rendering

const char kHelpHead[] =
    "Usage: ymtool render FILE... -o OUT [options]\n"
    "Renders each FILE to an audio file. With one FILE, OUT is the file to write ('-':\n"
    "standard output, WAV unless --format raw) unless it ends in '/' or is a folder; with\n"
    "several, OUT is a folder (created when missing) and --name names each output. The\n"
    "format follows the extension (or --format); an unknown extension is refused. Each\n"
    "output is written under a temporary name and renamed when complete; a refused FILE\n"
    "leaves no output. Without --chunk the samples are the tarnwhistle library's.\n"
    "\n"
    "  -o, --output OUT    the file or folder to write (required)\n"
    "  --name TEMPLATE     output names in a folder, from the fields {file} {title}\n"
    "                      {author} {comment} {format} {index} ({file}.wav, with the\n"
    "                      --format extension when given)\n"
    "  --format F          wav, flac, ogg, opus, mp3 or raw (from the extension)\n"
    "  --bits B            wav: 16, 24 or 32f; flac and raw: 16 or 24 (16)\n"
    "  --quality Q         ogg, opus, mp3: 0 (smallest) .. 10 (best) (6)\n";

const char kHelpTail[] =
    "  --seconds S         stop after S seconds of output, floor(S x rate) frames (the\n"
    "                      whole tune; with --loop one pass)\n"
    "  --chunk N           the intro's timing: mono 44100 Hz through the frame player in\n"
    "                      calls of exactly N samples, 1..1048576, the engine's raw signal,\n"
    "                      no tags; only --seconds and --loop combine with it (off)\n"
    "  -j, --jobs N        files rendered at once, 1..256 (the number of cores)\n"
    "  -q, --quiet         no progress line (shown on a terminal only)\n"
    "  -h, --help          this help\n"
    "\n"
    "Exit codes: 0 every output written; 1 a FILE was refused or failed (the others are\n"
    "still written; a last line says how many failed); 2 bad usage, or with one FILE an\n"
    "unreadable FILE or an OUT that cannot be written.\n";

enum { kOutput = 1, kName, kFormat, kBits, kQuality, kChunk, kJobs, kQuiet };

struct RenderOptions {
    SoundOptions sound;
    std::string output;
    std::string name;
    bool formatGiven = false;
    Encoding encoding;
    bool bitsGiven = false;
    bool qualityGiven = false;
    int64_t chunk = 0;  // 0: the library's frame-aligned stream
    int64_t jobs = 0;
    bool quiet = false;
};

struct Job {
    std::string input;
    std::string output;
    int64_t frames = 0;  // expected output length (progress)
    int code = kExitOk;  // per-file outcome
};

bool parseRenderOptions(int argc, char** argv, RenderOptions& o, std::vector<std::string>& files,
                        bool& help) {
    std::vector<OptionSpec> specs = {{"output", 'o', true, kOutput}, {"name", 0, true, kName},
                                     {"format", 0, true, kFormat},   {"bits", 0, true, kBits},
                                     {"quality", 0, true, kQuality}, {"chunk", 0, true, kChunk},
                                     {"jobs", 'j', true, kJobs},     {"quiet", 'q', false, kQuiet}};
    for (const OptionSpec& s : soundOptionSpecs(true)) specs.push_back(s);
    return parseOptions(
        "render", argc, argv, specs, files, help, [&](int id, const std::string& v) {
            int64_t n = 0;
            switch (id) {
                case kOutput:
                    o.output = v;
                    return true;
                case kName:
                    o.name = v;
                    return true;
                case kFormat:
                    o.formatGiven = formatFromName(v, o.encoding.format) && v[0] != '.';
                    if (!o.formatGiven) {
                        complain("bad value '" + v +
                                 "' for --format (wav, flac, ogg, opus, mp3 or raw)");
                    }
                    return o.formatGiven;
                case kBits:
                    o.bitsGiven = true;
                    if (v == "16" || v == "24" || v == "32f") {
                        o.encoding.bits = v == "16"   ? SampleBits::Pcm16
                                          : v == "24" ? SampleBits::Pcm24
                                                      : SampleBits::Float32;
                        return true;
                    }
                    complain("bad value '" + v + "' for --bits (16, 24 or 32f)");
                    return false;
                case kQuality:
                    o.qualityGiven = true;
                    if (!parseInt("--quality", v, 0, 10, n)) return false;
                    o.encoding.quality = static_cast<int>(n);
                    return true;
                case kChunk:
                    return parseInt("--chunk", v, 1, kMaxChunk, o.chunk);
                case kJobs:
                    return parseInt("-j", v, 1, 256, o.jobs);
                case kQuiet:
                    o.quiet = true;
                    return true;
                default:
                    return soundOption(id, v, o.sound);
            }
        });
}

bool isFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The format of `path` by its extension; false when it has none that is known.
bool formatOfPath(const std::string& path, FileFormat& format) {
    const std::string base = std::filesystem::path(path).filename().string();
    const size_t dot = base.rfind('.');
    return dot != std::string::npos && dot > 0 && formatFromName(base.substr(dot + 1), format);
}

// Checks the option combination and settles the format; false after a message.
bool settle(RenderOptions& o, bool toFolder) {
    if (o.output.empty()) {
        complain("render: -o OUT is required (see 'ymtool render --help')");
        return false;
    }
    if (o.chunk > 0 && !o.sound.given.empty()) {
        complain("render: --chunk cannot be combined with " + o.sound.given.front() +
                 " (it renders the intro's mono 44100 Hz raw signal)");
        return false;
    }
    if (!checkSoundOptions(o.sound)) return false;
    if (!o.name.empty() && !toFolder) {
        complain("render: --name names outputs in a folder: give OUT as a folder (ending in /)");
        return false;
    }
    if (toFolder && o.name.empty()) {
        o.name = std::string("{file}") +
                 formatExtension(o.formatGiven ? o.encoding.format : FileFormat::Wav);
    }
    const std::string problem = toFolder ? templateProblem(o.name) : "";
    if (!problem.empty()) {
        complain("render: --name: " + problem);
        return false;
    }
    if (!o.formatGiven) {
        const std::string& named = toFolder ? o.name : o.output;
        if (named == "-") {
            o.encoding.format = FileFormat::Wav;
        } else if (!formatOfPath(named, o.encoding.format)) {
            complain("render: " + named +
                     ": unknown extension (use .wav, .flac, .ogg, .opus, .mp3, .raw or --format)");
            return false;
        }
    }
    if (!o.bitsGiven && o.encoding.format == FileFormat::Raw) o.encoding.bits = SampleBits::Pcm16;
    std::string why = bitsProblem(o.encoding.format, o.encoding.bits);
    if (why.empty() && o.qualityGiven && o.encoding.format != FileFormat::Ogg &&
        o.encoding.format != FileFormat::Opus && o.encoding.format != FileFormat::Mp3) {
        why = "--quality applies to ogg, opus and mp3";
    }
    tw_settings& s = o.sound.settings;
    if (!o.sound.rateGiven && o.encoding.format == FileFormat::Opus) s.sample_rate = 48000;
    if (o.chunk > 0) {
        s = tw::defaultSettings();  // 44100 Hz mono, raw signal, the exact model
        s.quality = 0;
        s.repeat = o.sound.loop ? -1 : 0;
    }
    if (why.empty()) why = rateProblem(o.encoding.format, s.sample_rate);
    if (!why.empty()) {
        complain("render: " + why);
        return false;
    }
    return true;
}

// The file name of `path` without folder and extension.
std::string stem(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

// The chunked render's length: --seconds, else one pass with --loop, else until the frame
// player reports the end (counted by a dry run when the output needs it beforehand).
int64_t chunkLimit(const tw::Tune& tune, const RenderOptions& o) {
    if (o.sound.secondsGiven) {
        return static_cast<int64_t>(std::floor(o.sound.seconds * kChunkRateHz));
    }
    const int64_t pass = tune.info().pass_frames;
    if (o.sound.loop || pass == 0) return pass;
    return kUnlimitedChunkSeconds * kChunkRateHz;
}

// Renders one chunked stream into `sink` (nullptr: only counts); returns the frames made.
template <typename Sink>
int64_t renderChunks(tw::Tune& tune, const RenderOptions& o, Sink&& sink) {
    const int64_t limit = chunkLimit(tune, o);
    std::vector<int16_t> buffer(static_cast<size_t>(o.chunk));
    int64_t written = 0;
    while (written < limit) {
        std::fill(buffer.begin(), buffer.end(), int16_t{0});
        const int result = tw_render_chunk(tune.get(), buffer.data(), buffer.size());
        if (result <= 0 && !o.sound.loop) break;
        const int64_t n = std::min<int64_t>(o.chunk, limit - written);
        if (!sink(buffer.data(), n)) break;
        written += n;
    }
    return written;
}

class Renderer {
  public:
    Renderer(const RenderOptions& o, Progress& progress) : o_(o), progress_(progress) {}

    // Renders one job; on failure prints why and returns the exit code for it.
    int run(const Job& job) {
        tw::Tune tune;
        const OpenResult opened = openTune(job.input, o_.sound.settings, tune);
        if (opened.code != kExitOk) {
            complain(opened.message);
            return opened.code;
        }
        AtomicOutput out;
        std::string why;
        if (!out.open(job.output, why)) return fail(why);
        const tw_settings& s = o_.sound.settings;
        const FrameSpan span =
            o_.chunk > 0 ? FrameSpan{0, countChunks(job, out)} : frameSpan(tune, o_.sound);
        Tags tags{std::string(tune.text("title")), std::string(tune.text("author")),
                  std::string(tune.text("comment")), std::string("ymtool ") + tw_version()};
        const bool lengthKnown = span.frames != kChunkFramesUnknown;
        SoundFile file;
        if (!file.open(out.fd(), out.seekable(), o_.encoding, s.sample_rate, s.channels,
                       std::max<int64_t>(span.frames, 0), o_.chunk > 0 ? nullptr : &tags, why)) {
            return fail(job.output + ": cannot write: " + why);
        }
        const int64_t made =
            o_.chunk > 0 ? renderChunked(tune, file) : renderStream(tune, span, file);
        if ((lengthKnown && made != span.frames) || !file.close(why)) {
            return fail(job.output + ": cannot write: " + (why.empty() ? "write error" : why));
        }
        if (!out.commit(why)) return fail(why);
        return kExitOk;
    }

  private:
    int fail(const std::string& why) {
        complain(why);
        return kExitUsage;
    }

    int64_t countChunks(const Job& job, const AtomicOutput& out) {
        if (out.seekable()) return kChunkFramesUnknown;
        tw::Tune dry;
        openTune(job.input, o_.sound.settings, dry);
        return renderChunks(dry, o_, [](const int16_t*, int64_t) { return true; });
    }

    int64_t renderChunked(tw::Tune& tune, SoundFile& file) {
        return renderChunks(tune, o_, [&](const int16_t* samples, int64_t n) {
            progress_.add(n);
            return file.write(samples, n);
        });
    }

    int64_t renderStream(tw::Tune& tune, const FrameSpan& span, SoundFile& file) {
        const int channels = o_.sound.settings.channels;
        if (span.start > 0) tune.seek(span.start);
        const bool asFloat = o_.encoding.bits == SampleBits::Float32;
        std::vector<int16_t> shorts(asFloat ? 0 : static_cast<size_t>(kBlockFrames * channels));
        std::vector<float> floats(asFloat ? static_cast<size_t>(kBlockFrames * channels) : 0);
        int64_t made = 0;
        while (made < span.frames) {
            const auto want = static_cast<size_t>(std::min(kBlockFrames, span.frames - made));
            const size_t got =
                asFloat ? tune.render(floats.data(), want) : tune.render(shorts.data(), want);
            if (got == 0) break;
            const bool ok = asFloat ? file.write(floats.data(), static_cast<int64_t>(got))
                                    : file.write(shorts.data(), static_cast<int64_t>(got));
            if (!ok) break;
            made += static_cast<int64_t>(got);
            progress_.add(static_cast<int64_t>(got));
        }
        return made;
    }

    const RenderOptions& o_;
    Progress& progress_;
};

}  // namespace

int ymtoolRender(int argc, char** argv) {
    RenderOptions o;
    std::vector<std::string> files;
    bool help = false;
    if (!parseRenderOptions(argc, argv, o, files, help)) return kExitUsage;
    if (help) {
        std::cout << kHelpHead << kSoundOptionsHelp << kHelpTail;
        return kExitOk;
    }
    if (files.empty()) {
        complain("render: give at least one FILE (see 'ymtool render --help')");
        return kExitUsage;
    }
    const bool toFolder = files.size() > 1 || (!o.output.empty() && o.output != "-" &&
                                               (o.output.back() == '/' || isFolder(o.output)));
    if (files.size() > 1 && o.output == "-") {
        complain("render: standard output takes one FILE");
        return kExitUsage;
    }
    if (!settle(o, toFolder)) return kExitUsage;
    if (toFolder) {
        std::error_code error;
        std::filesystem::create_directories(o.output, error);
        if (!isFolder(o.output)) {
            complain(o.output + ": cannot make the folder: " +
                     (error ? error.message() : std::string("not a folder")));
            return kExitUsage;
        }
    }

    // Plan: open each FILE once in order for its texts and length, name its output.
    std::vector<Job> jobs(files.size());
    std::vector<std::string> names;
    std::vector<size_t> named;
    int64_t totalFrames = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        Job& job = jobs[i];
        job.input = files[i];
        tw::Tune tune;
        const OpenResult opened = openTune(job.input, o.sound.settings, tune);
        if (opened.code != kExitOk) {
            complain(opened.message);
            job.code = opened.code;
            continue;
        }
        job.frames = o.chunk > 0 ? chunkLimit(tune, o) : frameSpan(tune, o.sound).frames;
        if (o.chunk > 0 && !o.sound.secondsGiven && !o.sound.loop) {
            job.frames = tune.info().pass_frames;  // an estimate for the progress line
        }
        totalFrames += job.frames;
        if (!toFolder) {
            job.output = o.output;
            continue;
        }
        NameFields fields{stem(job.input),
                          std::string(tune.text("title")),
                          std::string(tune.text("author")),
                          std::string(tune.text("comment")),
                          std::string(tune.text("format")),
                          static_cast<int>(i + 1),
                          static_cast<int>(files.size())};
        names.push_back(expandName(o.name, fields));
        named.push_back(i);
    }
    makeUnique(names);
    for (size_t n = 0; n < named.size(); ++n) {
        jobs[named[n]].output = (std::filesystem::path(o.output) / names[n]).string();
    }

    // Render: workers take the next job in order; each output depends on its job alone.
    const int workers = static_cast<int>(
        std::min<int64_t>(o.jobs > 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency()),
                          static_cast<int64_t>(jobs.size())));
    {
        Progress progress(static_cast<int>(jobs.size()), totalFrames, o.sound.settings.sample_rate,
                          !o.quiet && isatty(STDERR_FILENO) != 0);
        Renderer renderer(o, progress);
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t i = next++; i < jobs.size(); i = next++) {
                if (jobs[i].code == kExitOk) jobs[i].code = renderer.run(jobs[i]);
                progress.fileDone();
            }
        };
        std::vector<std::thread> pool;
        for (int w = 1; w < workers; ++w) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
    }

    size_t failed = 0;
    int worst = kExitOk;
    for (const Job& job : jobs) {
        if (job.code != kExitOk) ++failed;
        worst = std::max(worst, job.code);
    }
    if (jobs.size() == 1) return worst;
    if (failed > 0) {
        complain("render: " + std::to_string(failed) + " of " + std::to_string(jobs.size()) +
                 " files failed");
        return kExitLoadFailed;
    }
    return kExitOk;
}
