/*
 * The plan of a render: which outputs, in input order (each tune of each input, or the
 * --member one), their names in the output folder, their lengths, and the inputs refused
 * before any rendering (a load failure, a MIX1 tune, an empty result).
 */
#pragma once

#include <vector>

#include "tools/ymtool/Inputs.h"
#include "tools/ymtool/RenderJob.h"

// The jobs for `inputs`; refused ones keep their exit code (and no output).
std::vector<Job> plan(const RenderOptions& o, const std::vector<InputFile>& inputs, bool toFolder);

// Makes the folder a job's output goes into; false with `why` ("FOLDER: cannot make the
// folder: reason") and `error` the errno of the failure (0 when a file stands there).
bool makeFolders(Job& job, std::string& why, int& error);
