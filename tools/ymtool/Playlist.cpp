/*
 * The playlist of a render (see Playlist.h).
 */
#include "tools/ymtool/Playlist.h"

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

bool writePlaylist(const std::string& path, const std::vector<Job>& jobs) {
    std::error_code error;
    // Relative entries are computed against the playlist's own absolute folder; a failure of
    // fs::absolute is ignored here.
    const fs::path base = fs::absolute(fs::path(path), error).parent_path();
    std::string text = "#EXTM3U\n";
    for (const Job& job : jobs) {
        // Only outputs actually written go in: failed jobs, jobs without an output and standard
        // output ('-') are left out.
        if (job.code != kExitOk || job.output.empty() || job.output == "-") continue;
        std::string entry = job.output;
        const fs::path absolute = fs::absolute(fs::path(job.output), error);
        const fs::path relative =
            absolute.lexically_normal().lexically_relative(base.lexically_normal());
        // lexically_relative gives an empty path when no relative form exists, for example across
        // roots; the output path is then kept as given.
        if (!relative.empty()) entry = relative.string();
        std::string label =
            job.texts.author.empty() ? job.texts.title : job.texts.author + " - " + job.texts.title;
        for (char& c : label) {
            // Control characters become spaces so a title cannot break the one-line #EXTINF entry.
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        }
        text += "#EXTINF:" + std::to_string(std::lround(job.seconds)) + "," + validUtf8(label) +
                "\n" + entry + "\n";
    }
    std::string why;
    if (!writeFileAtomically(path, text.data(), text.size(), why)) {
        complain(why);
        return false;
    }
    return true;
}
