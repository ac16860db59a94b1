/*
 * The FILE arguments of render, play and info turned into the files to load: a folder is
 * searched recursively in a stable order (by path, byte for byte), and there only files
 * that look like tunes (a tune extension: .ym, .lzh, .lha; or a tune's or an archive's first
 * bytes) are kept, so that a broken one is refused with a message and counted; symbolic
 * links to folders are followed, each folder once; a playlist (.m3u, .m3u8) gives its entries
 * (play); "-" is standard input.
 */
#pragma once

#include <string>
#include <vector>

struct InputFile {
    std::string path;   // as given, or the folder's path joined with the found name
    std::string dir;    // the file's folder relative to the folder given ("" for a FILE)
    bool named = true;  // named on the command line or in a playlist (never skipped)
};

// Expands the arguments; `playlists` reads .m3u/.m3u8 files as lists of FILEs. A missing
// argument stays in the list (its open reports it); false after a message when a folder or
// playlist cannot be read.
bool expandInputs(const std::vector<std::string>& args, bool playlists,
                  std::vector<InputFile>& out);

// True when the file begins as a tune of the family or an LZH archive does.
bool looksLikeTune(const std::string& path);
