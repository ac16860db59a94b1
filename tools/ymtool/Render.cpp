/*
 * ymtool render FILE... -o OUT [options]: renders tunes to audio files through the public
 * library: one file, or a batch (several FILEs, folders searched recursively, every tune
 * of an archive) into a folder, files in parallel (-j). The plan (which outputs, their
 * names, their lengths) is made first, in input order; then workers render it.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "tools/ymtool/Inputs.h"
#include "tools/ymtool/Loudness.h"
#include "tools/ymtool/OutputNames.h"
#include "tools/ymtool/Playlist.h"
#include "tools/ymtool/RenderBatch.h"
#include "tools/ymtool/RenderJob.h"
#include "tools/ymtool/RenderPlan.h"
#include "tools/ymtool/RenderRecord.h"

namespace {

// 1 << 20 = 1048576, the upper bound --chunk accepts, as the help states.
constexpr int64_t kMaxChunk = 1 << 20;  // samples per call at most

// Printed before kSoundOptionsHelp, with kHelpTail after it, so the sound options appear in the
// middle of the option list.
const char kHelpHead[] =
    "Usage: ymtool render FILE... -o OUT [options]\n"
    "Renders each FILE to an audio file. A FILE may be a folder (searched recursively in\n"
    "path order, linked folders once; files that are not tunes are skipped, broken ones\n"
    "reported) or '-' (standard input). With one tune, OUT is the file to write ('-':\n"
    "standard output, WAV unless --format raw) unless it ends in '/' or is a folder; with\n"
    "several, OUT is a folder (created when missing) and --name names each output. The\n"
    "format follows the extension (or --format); an unknown extension, or one that\n"
    "contradicts --format, is refused. Each output is written under a temporary name and\n"
    "renamed when complete; a refused FILE, a MIX1 tune (no chip data to play) or an\n"
    "empty result leaves no output. Without --chunk the samples are the tarnwhistle\n"
    "library's.\n"
    "\n"
    "  -o, --output OUT    the file or folder to write (required)\n"
    "  --name TEMPLATE     output names in the folder, from the fields {file} {dir}\n"
    "                      {title} {author} {comment} {format} {index} {n} {member}\n"
    "                      {duration}; '/' makes sub-folders inside OUT; {index}: the\n"
    "                      input's number among the inputs (an archive's tunes share it),\n"
    "                      {n}: the output's number among the outputs\n"
    "                      ({dir}/{file}.EXT; {dir}/{file}-{member}.EXT for the tunes of\n"
    "                      an archive holding several)\n"
    "  --no-fat-names      names as the file system here allows (FAT/exFAT-safe: :*?\"<>|\n"
    "                      replaced, trailing dots, device names, case-insensitive\n"
    "                      collisions numbered)\n"
    "  --format F          wav, flac, ogg, opus, mp3 or raw (from the extension)\n"
    "  --bits B            wav: 16, 24 or 32f; flac and raw: 16 or 24 (16)\n"
    "  --quality Q         ogg, opus, mp3: 0 (smallest) .. 10 (best) (6)\n"
    "  --member N          the Nth tune of an archive holding several, 1.. (a batch: each;\n"
    "                      one output: the first)\n"
    "  --normalize         bring each output to the --target loudness (EBU R128), held\n"
    "                      below clipping (off)\n"
    "  --target LUFS       the --normalize target, -70..0 (-18, ReplayGain's reference)\n"
    "  --no-replaygain     no ReplayGain track tags (FLAC, Ogg, Opus and MP3 carry\n"
    "                      REPLAYGAIN_TRACK_GAIN and _PEAK, measured by EBU R128)\n"
    "  --album TEXT        the album tag (none)\n"
    "  --album-gain        REPLAYGAIN_ALBUM_GAIN and _PEAK (Opus: R128_ALBUM_GAIN too),\n"
    "                      measured over each album's tunes together: the --album given,\n"
    "                      else each output folder (off)\n"
    "  --track N|auto      the first output's track number tag, the next ones count on;\n"
    "                      auto: 1.. in each output folder, in path order, with TRACKTOTAL\n"
    "                      (none)\n"
    "  --skip-existing     keep outputs already complete from the same input and settings\n"
    "                      (noted in OUT's .ymtool-renders); render the others (off)\n"
    "  --dry-run           print what would be written (INPUT -> OUTPUT), write nothing\n"
    "  --playlist FILE     write the outputs, in order, as an M3U8 playlist (none)\n";

const char kHelpTail[] =
    "  --seconds S         stop after S seconds of output, floor(S x rate) frames, with a\n"
    "                      5 ms ramp at the cut; with --fade F the last F seconds fade out\n"
    "                      and the tune loops up to the cut (the whole tune; with --loop\n"
    "                      one pass)\n"
    "  --chunk N           the intro's timing: mono 44100 Hz through the frame player in\n"
    "                      calls of exactly N samples, 1..1048576, the engine's raw signal,\n"
    "                      no tags; only --seconds and --loop combine with it (off)\n"
    "  -j, --jobs N        files rendered at once, 1..256 (the number of cores)\n"
    "  -q, --quiet         no progress line (shown on a terminal only)\n"
    "  -h, --help          this help\n"
    "\n"
    "A batch ends with a line on standard error: outputs written (and kept), the length\n"
    "of audio, the time taken, and how many FILEs were refused or failed. No output ever\n"
    "replaces an input, and none is written through a symbolic link.\n"
    "\n"
    "Exit codes: 0 every output written; 1 a FILE was refused or failed (the others are\n"
    "still written; the last line counts them); 2 bad usage, an unreadable FILE or an OUT\n"
    "that cannot be written (a batch stops at the first output its folder refuses).\n"
    "Ctrl-C, SIGTERM, SIGHUP and SIGQUIT remove what was half-written.\n";

// Option ids for parseOptions' callback; ids not in this list come from soundOptionSpecs and reach
// the default case of the switch.
enum {
    kOutput = 1,
    kName,
    kFormat,
    kBits,
    kQuality,
    kChunk,
    kJobs,
    kQuiet,
    kNoFat,
    kMember,
    kNormalize,
    kTarget,
    kNoReplayGain,
    kAlbum,
    kTrack,
    kPlaylist,
    kAlbumGain,
    kSkipExisting,
    kDryRun
};

// Builds the render option table plus the shared sound options and lets parseOptions call the
// lambda once per option; a false return from the lambda makes the whole parse fail, which
// ymtoolRender turns into the usage exit code.
bool parseRenderOptions(int argc, char** argv, RenderOptions& o, std::vector<std::string>& files,
                        bool& help) {
    std::vector<OptionSpec> specs = {{"output", 'o', true, kOutput},
                                     {"name", 0, true, kName},
                                     {"format", 0, true, kFormat},
                                     {"bits", 0, true, kBits},
                                     {"quality", 0, true, kQuality},
                                     {"chunk", 0, true, kChunk},
                                     {"jobs", 'j', true, kJobs},
                                     {"quiet", 'q', false, kQuiet},
                                     {"no-fat-names", 0, false, kNoFat},
                                     {"member", 0, true, kMember},
                                     {"normalize", 0, false, kNormalize},
                                     {"target", 0, true, kTarget},
                                     {"no-replaygain", 0, false, kNoReplayGain},
                                     {"album", 0, true, kAlbum},
                                     {"track", 0, true, kTrack},
                                     {"playlist", 0, true, kPlaylist},
                                     {"album-gain", 0, false, kAlbumGain},
                                     {"skip-existing", 0, false, kSkipExisting},
                                     {"dry-run", 0, false, kDryRun}};
    for (const OptionSpec& s : soundOptionSpecs(true)) specs.push_back(s);
    return parseOptions(
        "render", argc, argv, specs, files, help, [&](int id, const std::string& v) {
            // Scratch for parseInt, used only by --quality, which stores an int.
            int64_t n = 0;
            switch (id) {
                case kOutput:
                    o.output = v;
                    return true;
                case kName:
                    o.name = v;
                    o.nameGiven = true;
                    return true;
                case kFormat:
                    // A known name is still refused when it starts with '.', so "--format .flac"
                    // fails even if formatFromName would accept it.
                    o.formatGiven = formatFromName(v, o.encoding.format) && v[0] != '.';
                    if (!o.formatGiven) {
                        complain("bad value '" + v +
                                 "' for --format (wav, flac, ogg, opus, mp3 or raw)");
                    }
                    return o.formatGiven;
                case kBits:
                    o.bitsGiven = true;
                    // Maps "16", "24" and "32f" to the sample type; whether the format takes that
                    // depth is checked later by bitsProblem in settle.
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
                case kNoFat:
                    o.fatNames = false;
                    return true;
                case kMember:
                    return parseInt("--member", v, 1, 65535, o.member);
                case kNormalize:
                    o.normalize = true;
                    return true;
                case kTarget: {
                    char* end = nullptr;
                    // The value must be wholly numeric (end reaches '\0', empty refused) and
                    // within -70..0; the negated range test also refuses NaN, since any comparison
                    // with NaN is false. "-23" passes, "-23dB" and "nan" are refused.
                    o.targetLufs = std::strtod(v.c_str(), &end);
                    if (v.empty() || *end != '\0' ||
                        !(o.targetLufs >= -70.0 && o.targetLufs <= 0.0)) {
                        complain("bad value '" + v + "' for --target (LUFS, from -70 to 0)");
                        return false;
                    }
                    return true;
                }
                case kNoReplayGain:
                    o.replayGain = false;
                    return true;
                case kAlbum:
                    o.album = v;
                    return true;
                case kTrack:
                    // "auto" sets track to 0 and trackAuto; a number clears trackAuto, so the last
                    // --track given wins.
                    o.trackAuto = v == "auto";
                    if (o.trackAuto) o.track = 0;
                    return o.trackAuto || parseInt("--track", v, 1, 99999, o.track);
                case kAlbumGain:
                    o.albumGain = true;
                    return true;
                case kSkipExisting:
                    o.skipExisting = true;
                    return true;
                case kDryRun:
                    o.dryRun = true;
                    return true;
                case kPlaylist:
                    o.playlist = v;
                    return true;
                default:
                    // Every other id belongs to the shared sound options.
                    return soundOption(id, v, o.sound);
            }
        });
}

bool isFolder(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a folder counts as one; any stat failure, such as
    // a missing path, counts as not a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The format of `path` by its extension; false when it has none that is known.
bool formatOfPath(const std::string& path, FileFormat& format) {
    // Only the last component is looked at, and the last dot wins: "a.b.flac" is FLAC, while
    // ".wav" (dot at 0) and "dir.wav/x" have no extension.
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
    // With --chunk, any sound option is refused, and the first one given is named in the message.
    if (o.chunk > 0 && !o.sound.given.empty()) {
        complain("render: --chunk cannot be combined with " + o.sound.given.front() +
                 " (it renders the intro's mono 44100 Hz raw signal)");
        return false;
    }
    if (o.chunk > 0 &&
        (o.normalize || !o.album.empty() || o.track > 0 || o.trackAuto || o.albumGain)) {
        complain("render: --chunk writes the raw signal without tags or loudness options");
        return false;
    }
    if (o.normalize &&
        std::find(o.sound.given.begin(), o.sound.given.end(), "--gain") != o.sound.given.end()) {
        complain("render: --normalize and --gain exclude each other (--normalize sets the gain)");
        return false;
    }
    if (!checkSoundOptions(o.sound)) return false;
    if (o.nameGiven && !toFolder) {
        complain("render: --name names outputs in a folder: give OUT as a folder (ending in /)");
        return false;
    }
    if (toFolder && o.output == "-") {
        complain("render: standard output takes one tune");
        return false;
    }
    FileFormat named = FileFormat::Wav;
    if (toFolder) {
        // The default template carries no extension, so the branch below appends one:
        // "{dir}/{file}" with --format flac gets the FLAC extension, and without --format WAV's.
        if (!o.nameGiven) o.name = "{dir}/{file}";
        const std::string problem = templateProblem(o.name);
        if (!problem.empty()) {
            complain("render: --name: " + problem);
            return false;
        }
        // An extension in --name decides the format; a different --format is refused rather than
        // overridden.
        if (formatOfPath(o.name, named)) {
            if (o.formatGiven && named != o.encoding.format) {
                complain("render: --name '" + o.name +
                         "' ends in another format's extension than --format");
                return false;
            }
            o.encoding.format = named;
        } else if (o.formatGiven || !o.nameGiven) {
            o.name += formatExtension(o.formatGiven ? o.encoding.format : FileFormat::Wav);
            if (!o.formatGiven) o.encoding.format = FileFormat::Wav;
        } else {
            complain("render: --name '" + o.name +
                     "': unknown extension (use .wav, .flac, .ogg, .opus, .mp3, .raw or --format)");
            return false;
        }
    } else if (o.output == "-") {
        // Standard output writes WAV unless --format says otherwise.
        if (!o.formatGiven) o.encoding.format = FileFormat::Wav;
    } else if (formatOfPath(o.output, named)) {
        if (o.formatGiven && named != o.encoding.format) {
            complain("render: " + o.output + ": the extension says another format than --format");
            return false;
        }
        o.encoding.format = named;
    } else if (!o.formatGiven) {
        complain("render: " + o.output +
                 ": unknown extension (use .wav, .flac, .ogg, .opus, .mp3, .raw or --format)");
        return false;
    }
    // Raw output falls back to 16 bits unless --bits was given; other formats keep the encoding's
    // current depth.
    if (!o.bitsGiven && o.encoding.format == FileFormat::Raw) o.encoding.bits = SampleBits::Pcm16;
    // why holds the first problem found; each later check runs only while it is still empty, so
    // one message is reported.
    std::string why = bitsProblem(o.encoding.format, o.encoding.bits);
    if (why.empty() && o.qualityGiven && o.encoding.format != FileFormat::Ogg &&
        o.encoding.format != FileFormat::Opus && o.encoding.format != FileFormat::Mp3) {
        why = "--quality applies to ogg, opus and mp3";
    }
    tw_settings& s = o.sound.settings;
    // Opus defaults to 48000 Hz unless a rate was given; the rate is checked for the format at the
    // end.
    if (!o.sound.rateGiven && o.encoding.format == FileFormat::Opus) s.sample_rate = 48000;
    if (o.chunk > 0) {
        // --chunk replaces every sound setting with the library defaults; only the repeat count
        // follows --loop (-1 with it, 0 without). This runs before rateProblem, so the rate
        // checked is the default one.
        s = tw::defaultSettings();  // 44100 Hz mono, raw signal, the exact model
        s.quality = 0;
        s.repeat = o.sound.loop ? -1 : 0;
    }
    if (why.empty() && o.albumGain && !carriesReplayGain(o.encoding.format)) {
        why = "--album-gain applies to flac, ogg, opus and mp3";
    }
    if (why.empty() && o.albumGain && !o.replayGain) {
        why = "--album-gain and --no-replaygain exclude each other";
    }
    if (why.empty() && o.skipExisting && o.output == "-") {
        why = "--skip-existing needs a file or folder to write";
    }
    if (why.empty()) why = rateProblem(o.encoding.format, s.sample_rate);
    if (!why.empty()) {
        complain("render: " + why);
        return false;
    }
    return true;
}

}  // namespace

// Steps in order: parse, decide single file or folder, settle the options, expand the inputs, plan
// every job, optionally keep complete outputs, make folders, render in parallel, commit, then
// records, playlist and the summary.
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
    bool folderInput = false;
    // Any input other than '-' that is a folder makes the run a batch.
    for (const std::string& f : files) folderInput = folderInput || (f != "-" && isFolder(f));
    const bool outputIsFolder =
        !o.output.empty() && o.output != "-" && (o.output.back() == '/' || isFolder(o.output));
    // For example, one file with -o song.flac writes a single file, while two files, a folder
    // input or -o out/ write into a folder.
    const bool toFolder = files.size() > 1 || folderInput || outputIsFolder;
    FileFormat looksLike;
    // A batch aimed at a path with a known audio extension, such as two inputs with -o mix.flac,
    // is refused.
    if (toFolder && !outputIsFolder && o.output != "-" && formatOfPath(o.output, looksLike)) {
        complain("render: several inputs write into a folder, and '" + o.output +
                 "' names a file: give a folder (ending in /)");
        return kExitUsage;
    }
    if (!settle(o, toFolder)) return kExitUsage;
    std::vector<InputFile> inputs;
    if (!expandInputs(files, false, inputs)) return kExitUsage;
    // Files were named but no tune was found in any of them, which exits with the load-failed code
    // rather than the usage code.
    if (inputs.empty()) {
        complain("render: no tunes found in " + files.front());
        return kExitLoadFailed;
    }
    for (const InputFile& input : inputs) {
        FileId id;
        // Collects the ids of the input files into o.inputIds; standard input, and any path whose
        // id fileIdOf cannot get, are left out.
        if (input.path != "-" && fileIdOf(input.path, id)) o.inputIds.push_back(id);
    }
    // Held until the function returns; the workers and the steps after them check
    // gInterruptSignal.
    const CatchInterrupts interrupts;
    const auto started = std::chrono::steady_clock::now();
    std::vector<Job> jobs = plan(o, inputs, toFolder);
    std::unique_ptr<RenderRecords> records;
    // records stays null without --skip-existing, which later skips noting and saving records.
    if (o.skipExisting) records = keepComplete(o, toFolder, jobs);
    // A dry run returns before any folder is made or anything is rendered.
    if (o.dryRun) return dryRun(jobs);
    bool stopped = false;
    int64_t totalFrames = 0;
    for (Job& job : jobs) {
        if (job.code != kExitOk || job.kept) continue;
        int error = 0;
        std::string why;
        // Once a folder refuses in a way folderUnwritable reports as stopping, every later job is
        // marked with the usage code without being tried.
        if (stopped) {
            job.code = kExitUsage;
        } else if (toFolder && !makeFolders(job, why, error)) {
            job.code = kExitUsage;
            stopped = folderUnwritable(error);
            complain(why + (stopped ? " (the batch stops here)" : ""));
        }
        // Only jobs still to be rendered add to the progress total; failed and kept jobs add
        // nothing.
        if (job.code == kExitOk) totalFrames += job.frames;
    }

    // Render: workers take the next job in order; each output depends on its job alone.
    const int workers = static_cast<int>(
        std::min<int64_t>(o.jobs > 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency()),
                          static_cast<int64_t>(jobs.size())));
    {
        Progress progress(static_cast<int>(jobs.size()), totalFrames, o.sound.settings.sample_rate,
                          !o.quiet && isatty(STDERR_FILENO) != 0);
        // Commit results are kept per job index apart from jobs[].code and merged into it once the
        // committer is gone.
        std::vector<int> commitCodes(jobs.size(), kExitOk);
        // Held by pointer so committer.reset() below can finish every commit before the codes are
        // merged.
        auto committer = std::make_unique<Committer>(commitCodes);
        Renderer renderer(o, progress, *committer, jobs.size());
        std::atomic<size_t> next{0};
        const auto work = [&] {
            // next++ hands each index to exactly one thread, in input order; an interrupt stops
            // threads from taking further jobs.
            for (size_t i = next++; i < jobs.size() && gInterruptSignal == 0; i = next++) {
                if (jobs[i].code == kExitOk && !jobs[i].kept) {
                    // After the renderer reports stopped, the remaining jobs get the usage code
                    // instead of being rendered.
                    jobs[i].code = renderer.stopped() ? kExitUsage : renderer.run(jobs[i], i);
                }
                // Counted for every index taken, including failed and kept jobs, so files done can
                // reach the file count.
                progress.fileDone();
            }
        };
        std::vector<std::thread> pool;
        // The loop starts at 1 because the calling thread runs work() too as the last worker.
        for (int w = 1; w < workers; ++w) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
        stopped = stopped || renderer.stopped();
        // Album gain needs every tune of an album rendered, so it runs after all workers have
        // joined, and not after an interrupt.
        if (o.albumGain && gInterruptSignal == 0) {
            commitAlbums(o, jobs, renderer.held(), *committer);
        }
        committer.reset();  // every output synced and renamed (or removed after an interrupt)
        for (size_t i = 0; i < jobs.size(); ++i)
            jobs[i].code = std::max(jobs[i].code, commitCodes[i]);
        if (std::getenv("YMTOOL_TIMINGS") != nullptr) {
            // For bench/: how much of the workers' time went into rendering and encoding.
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const double busy = static_cast<double>(renderer.renderNanoseconds()) / 1e9;
            // Processor time too: on a machine shared with other work, wall time counts
            // the waits for a core as well.
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            const double busyCpu = static_cast<double>(renderer.renderCpuNanoseconds()) / 1e9;
            const double loudness = static_cast<double>(renderer.loudnessCpuNanoseconds()) / 1e9;
            char line[400];
            // The share outside rendering is taken over all workers: 10 s wall, 4 workers and 30 s
            // busy give 1 - 30/40 = 25 %.
            std::snprintf(line, sizeof line,
                          "timings: %.3f s wall, %d workers, %.3f s rendering and encoding, "
                          "%.1f %% outside them; processor time %.3f s, %.3f s of it rendering "
                          "and encoding, %.1f %% outside them; loudness measurement (within "
                          "rendering) %.3f s",
                          wall, workers, busy, 100.0 * (1.0 - busy / (wall * workers)), cpu,
                          busyCpu, 100.0 * (1.0 - busyCpu / cpu), loudness);
            complain(line);
        }
    }
    // The Progress destructor at the end of the block above has already cleared the line before
    // this message.
    if (gInterruptSignal != 0) {
        complain("render: interrupted; no half-written output is left");
        endWithSignal();
    }

    size_t failed = 0;
    int worst = kExitOk;
    for (const Job& job : jobs) {
        if (job.code != kExitOk) ++failed;
        worst = std::max(worst, job.code);
    }
    // Only outputs newly written get a record; a failed save raises the exit code to usage.
    if (records != nullptr) {
        for (const Job& job : jobs) {
            if (job.code == kExitOk && !job.kept) records->note(job.output, job.record);
        }
        if (!records->save()) worst = std::max(worst, kExitUsage);
    }
    // The playlist is written after every commit, from the final job codes; a failure raises the
    // exit code to usage.
    if (!o.playlist.empty() && !writePlaylist(o.playlist, jobs))
        worst = std::max(worst, kExitUsage);
    // A single output to a file prints no summary line and returns its own code.
    if (jobs.size() == 1 && !toFolder) return worst;
    summarize(jobs, std::chrono::steady_clock::now() - started);
    if (stopped) return kExitUsage;
    // With any failure, a worst code equal to the usage code is lowered to the load-failed code;
    // with 0, 1 and 2, a batch where one job failed with code 2 and the rest succeeded exits with
    // 1.
    return failed > 0 ? std::max(worst == kExitUsage ? kExitLoadFailed : worst, kExitLoadFailed)
                      : worst;
}
