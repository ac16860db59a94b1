/*
 * The steps of a render batch around the rendering (see RenderBatch.h).
 */
#include "tools/ymtool/RenderBatch.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "tools/ymtool/Loudness.h"

// --skip-existing: the record of each output; those complete and current are kept. An
// album with one output to render is rendered whole (its album gain takes every tune).
std::unique_ptr<RenderRecords> keepComplete(const RenderOptions& o, bool toFolder,
                                            std::vector<Job>& jobs) {
    const std::string folder =
        toFolder ? o.output : std::filesystem::path(o.output).parent_path().string();
    auto records = std::make_unique<RenderRecords>(folder);
    records->load();
    std::set<std::string> renewed;
    for (Job& job : jobs) {
        if (job.code != kExitOk) continue;
        job.record = renderRecord(o, job);
        job.kept = records->current(job.output, job.record);
        if (!job.kept) renewed.insert(job.album);
    }
    for (Job& job : jobs) {
        if (o.albumGain && job.kept && renewed.count(job.album) != 0) job.kept = false;
    }
    return records;
}

// --dry-run: what would be written, one "INPUT -> OUTPUT" line each on standard output.
int dryRun(const std::vector<Job>& jobs) {
    int worst = kExitOk;
    for (const Job& job : jobs) {
        worst = std::max(worst, job.code);
        if (job.code != kExitOk) continue;
        std::cout << job.input << " -> " << job.output
                  << (job.kept ? " (kept: complete from the same input and settings)" : "") << '\n';
    }
    if (!flushStandardOutput()) return kExitUsage;
    return worst;
}

// --album-gain: each album's loudness over its tunes together; its gain and peak are added
// to each of its outputs, which are then committed.
void commitAlbums(const RenderOptions& o, std::vector<Job>& jobs, std::vector<HeldOutput>& held,
                  Committer& committer) {
    std::map<std::string, std::vector<size_t>> albums;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (held[i].out != nullptr) albums[jobs[i].album].push_back(i);
    }
    for (const auto& [album, members] : albums) {
        std::vector<const LoudnessMeter*> meters;
        double peak = 0;
        for (size_t i : members) {
            meters.push_back(held[i].meter.get());
            peak = std::max(peak, held[i].meter->peak());
        }
        double lufs = 0;
        const bool measured = LoudnessMeter::loudnessTogether(meters, lufs);
        for (size_t i : members) {
            TagList tags;
            if (measured) {
                tags = {{"REPLAYGAIN_ALBUM_GAIN", gainText(kReplayGainReferenceLufs - lufs)},
                        {"REPLAYGAIN_ALBUM_PEAK", peakText(peak)}};
                if (o.encoding.format == FileFormat::Opus) {
                    tags.emplace_back("R128_ALBUM_GAIN", std::to_string(opusGainQ78(lufs)));
                }
            }
            std::string why;
            if (!tags.empty() &&
                !addTags(held[i].out->writingPath(), o.encoding.format, tags, why)) {
                complain(jobs[i].output + ": " + why);
                jobs[i].code = kExitUsage;
                continue;
            }
            committer.push(i, std::move(held[i].out));
        }
    }
}

namespace {

// "h:mm:ss" of a number of seconds.
std::string clock(double seconds) {
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

}  // namespace

// The batch's last line: outputs written (and kept), audio length, time taken, failures.
void summarize(const std::vector<Job>& jobs, std::chrono::steady_clock::duration took) {
    size_t written = 0;
    size_t kept = 0;
    size_t failed = 0;
    double seconds = 0;
    for (const Job& job : jobs) {
        if (job.code != kExitOk) {
            ++failed;
            continue;
        }
        (job.kept ? kept : written) += 1;
        seconds += job.seconds;
    }
    char took_[32];
    std::snprintf(took_, sizeof took_, "%.1f s", std::chrono::duration<double>(took).count());
    std::string line = "render: " + std::to_string(written) +
                       (written == 1 ? " output written" : " outputs written");
    if (kept > 0) line += ", " + std::to_string(kept) + " kept (complete already)";
    line += ", " + clock(seconds) + " of audio, in " + took_;
    if (failed > 0) {
        line += "; " + std::to_string(failed) + " of " + std::to_string(jobs.size()) +
                " refused or failed";
    }
    complain(line);
}
