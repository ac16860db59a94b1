/*
 * The plan of a render (see RenderPlan.h).
 */
#include "tools/ymtool/RenderPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tools/ymtool/OutputNames.h"

namespace {

bool isFolder(const std::string& path) {
    struct stat info;
    // False when stat fails as well as when the path is not a directory.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// The outputs in order: each tune of each input (or the --member one), named, with its
// length; refused inputs keep a job with their exit code (and no output).
std::vector<Job> plan(const RenderOptions& o, const std::vector<InputFile>& inputs, bool toFolder) {
    std::vector<Job> jobs;
    std::vector<NameFields> fields;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const InputFile& input = inputs[i];
        Job first;
        first.input = input.path;
        // Opened without span or fade (passesSettings) to learn the member count and the length of
        // its passes.
        first.member = 0;  // the first tune says how many the archive holds
        tw::Tune tune;
        const OpenResult opened = openTune(input.path, passesSettings(o, first), tune);
        if (opened.code != kExitOk) {
            complain(opened.message);
            first.code = opened.code;
            // A refused input keeps one job and an empty NameFields, so jobs and fields stay
            // aligned by index.
            jobs.push_back(first);
            fields.emplace_back();
            continue;
        }
        const tw_info info = tune.info();
        // --member is 1-based and checked against at least 1: a single tune accepts only --member
        // 1.
        if (o.member > std::max(1, info.member_count)) {
            complain(input.path + ": --member " + std::to_string(o.member) + ": it holds " +
                     std::to_string(std::max(1, info.member_count)) +
                     (info.member_count > 1 ? " tunes" : " tune"));
            first.code = kExitLoadFailed;
            jobs.push_back(first);
            fields.emplace_back();
            continue;
        }
        // One job per tune only when writing into a folder without --member; otherwise just one
        // tune of the input.
        const int members = o.member > 0 || !toFolder ? 1 : std::max(1, info.member_count);
        for (int m = 0; m < members; ++m) {
            Job job = first;
            // --member 3 selects member 2, as the library counts.
            job.member = o.member > 0 ? static_cast<int>(o.member - 1) : m;
            // Member 0 is already open from `first`; any other member reopens `tune`.
            if (job.member > 0) {
                const int n = job.member;
                if (openTune(input.path, passesSettings(o, job), tune).code != kExitOk) {
                    complain(input.path + ": tune " + std::to_string(n + 1) + " cannot be opened");
                    job.code = kExitLoadFailed;
                    jobs.push_back(job);
                    fields.emplace_back();
                    continue;
                }
            }
            const std::string where =
                input.path +
                (info.member_count > 1 ? " (tune " + std::to_string(job.member + 1) + ")" : "");
            // Only the frame-aligned stream refuses a tune without chip data; a chunked render
            // goes ahead.
            if (o.chunk == 0 && !playable(tune.info())) {
                complain(where +
                         ": a MIX1 tune holds sampled sound only, no chip data to play: "
                         "not rendered");
                job.code = kExitLoadFailed;
            }
            int64_t spanFrames = 0;
            if (o.chunk == 0) {
                job.passFrames = tune.info().pass_frames;
                // Read from the tune opened with passesSettings, so the fade plays no part in
                // these lengths.
                job.passesEnd = tune.length();
                tw::Tune spanned;  // the tune as the job renders it: its span says the length
                if (openTune(input.path, jobSettings(o, job), spanned).code == kExitOk) {
                    // The length comes from a tune opened as the job renders it, so the span
                    // decides it.
                    spanFrames = outputFrames(spanned, o.sound);
                } else {
                    job.code = kExitLoadFailed;
                }
            }
            job.frames = o.chunk > 0 ? chunkLimit(tune, o) : spanFrames;
            if (o.chunk > 0 && !o.sound.secondsGiven && !o.sound.loop) {
                job.frames = tune.info().pass_frames;  // an estimate for the progress line
            }
            // An empty span refuses the job: --seconds 0.00001 at 44100 Hz is 0.441 samples, under
            // one.
            if (job.code == kExitOk && o.chunk == 0 && spanFrames == 0) {
                complain(where + ": nothing to render (" +
                         (o.sound.secondsGiven && o.sound.seconds * o.sound.settings.sample_rate < 1
                              ? std::string("--seconds is shorter than one sample")
                              : std::string("--start is at or past the end")) +
                         "): not written");
                job.code = kExitLoadFailed;
            }
            // For a chunked job this divides by the output sample rate, not kChunkRateHz.
            job.seconds = static_cast<double>(job.frames) / o.sound.settings.sample_rate;
            job.texts = tuneTexts(tune, input.path);
            NameFields f;
            f.file = fileStem(input.path);
            f.dir = input.dir;
            f.title = job.texts.title;
            f.author = job.texts.author;
            f.comment = job.texts.comment;
            f.format = std::string(tune.text("format"));
            f.index = static_cast<int>(i + 1);
            f.count = static_cast<int>(inputs.size());
            f.member = job.member + 1;
            f.durationSeconds = job.seconds;
            // The default name tells the tunes of an archive apart by their number.
            if (!o.nameGiven && info.member_count > 1 && o.member == 0) {
                f.file += '-';
                f.file += std::to_string(f.member);
            }
            jobs.push_back(job);
            fields.push_back(f);
        }
    }
    std::vector<std::string> names;
    std::vector<size_t> named;
    int running = 0;
    int outputs = 0;
    // Outputs counted after refusals, for the name fields' total.
    for (const Job& job : jobs) outputs += job.code == kExitOk ? 1 : 0;
    for (size_t j = 0; j < jobs.size(); ++j) {
        Job& job = jobs[j];
        if (job.code != kExitOk) continue;
        ++running;
        // Track numbers count only jobs still to be written: --track 5 with a refused input
        // between gives 5, 6, 7.
        if (o.track > 0) job.track = static_cast<int>(o.track) + running - 1;
        if (!toFolder) {
            job.output = o.output;
            continue;
        }
        fields[j].n = running;
        fields[j].outputs = outputs;
        names.push_back(expandName(o.name, fields[j], o.fatNames));
        named.push_back(j);
    }
    // Duplicate names are made distinct; names and named stay parallel by position.
    makeUnique(names, o.fatNames);
    for (size_t n = 0; n < named.size(); ++n) {
        jobs[named[n]].output = (std::filesystem::path(o.output) / names[n]).string();
    }
    // An album is the --album given, else the output's folder; --track auto counts the
    // outputs of each folder in order from 1.
    std::map<std::string, std::vector<Job*>> folders;
    for (Job& job : jobs) {
        if (job.code != kExitOk) continue;
        const std::string folder = std::filesystem::path(job.output).parent_path().string();
        job.album = o.album.empty() ? folder : o.album;
        // Jobs gather by the folder even when --album names the album, so --track auto numbers per
        // folder.
        folders[folder].push_back(&job);
    }
    for (auto& [folder, members] : folders) {
        for (size_t k = 0; o.trackAuto && k < members.size(); ++k) {
            // --track auto overrides numbers from --track, following job order within each folder.
            members[k]->track = static_cast<int>(k + 1);
            members[k]->trackTotal = static_cast<int>(members.size());
        }
    }
    return jobs;
}

// Makes the folders the outputs go into; false (the job failed) after a message.
bool makeFolders(Job& job, std::string& why, int& error) {
    const std::filesystem::path folder = std::filesystem::path(job.output).parent_path();
    std::error_code made;
    // The error_code form does not throw, and a folder that already exists is no error.
    std::filesystem::create_directories(folder, made);
    error = made.value();
    // Success is judged by a folder standing there afterwards, whatever create_directories
    // reported.
    if (!isFolder(folder.string())) {
        why = folder.string() +
              ": cannot make the folder: " + (made ? made.message() : std::string("not a folder"));
        return false;
    }
    return true;
}
