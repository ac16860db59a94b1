/*
 * The M3U8 playlist `render --playlist` writes: the outputs written, in order, each with
 * its length and "author - title", paths relative to the playlist's folder.
 */
#pragma once

#include <string>
#include <vector>

#include "tools/ymtool/RenderJob.h"

// Writes the playlist (atomically); false after a message.
bool writePlaylist(const std::string& path, const std::vector<Job>& jobs);
