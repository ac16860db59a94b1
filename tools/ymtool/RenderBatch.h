/*
 * The steps of a render batch around the rendering: outputs kept as they are
 * (--skip-existing), the plan printed instead of written (--dry-run), album gains added
 * before the outputs are committed (--album-gain), and the batch's last line.
 */
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "tools/ymtool/RenderJob.h"
#include "tools/ymtool/RenderRecord.h"

// --skip-existing: notes each job's record and marks the jobs whose outputs are complete
// and current as kept; returns the records of the output folder, to note the new outputs in.
std::unique_ptr<RenderRecords> keepComplete(const RenderOptions& o, bool toFolder,
                                            std::vector<Job>& jobs);

// --dry-run: prints "INPUT -> OUTPUT" for each output on standard output; the exit code.
int dryRun(const std::vector<Job>& jobs);

// --album-gain: adds each album's gain and peak to its held outputs, then hands them to the
// committer (a job whose tags cannot be added fails, its output removed).
void commitAlbums(const RenderOptions& o, std::vector<Job>& jobs, std::vector<HeldOutput>& held,
                  Committer& committer);

// Prints the batch's last line on standard error: outputs written and kept, the length of
// audio, the time taken, and how many were refused or failed.
void summarize(const std::vector<Job>& jobs, std::chrono::steady_clock::duration took);
