/*
 * Inputs: folders, playlists and standard input as FILE arguments (see Inputs.h).
 */
#include "tools/ymtool/Inputs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/ymtool/CommandLine.h"

namespace fs = std::filesystem;

namespace {

bool hasExtension(const std::string& path, const char* extension) {
    const std::string name = fs::path(path).extension().string();
    if (name.size() != std::strlen(extension)) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != extension[i]) return false;
    }
    return true;
}

// The extensions tunes of the family and their archives carry.
bool hasTuneExtension(const std::string& path) {
    return hasExtension(path, ".ym") || hasExtension(path, ".lzh") || hasExtension(path, ".lha");
}

bool isPlaylist(const std::string& path) {
    return hasExtension(path, ".m3u") || hasExtension(path, ".m3u8");
}

// Collects the regular files under root/relative, each folder's entries in name order.
// Symbolic links to folders are followed, each folder (by device and inode) once, where
// path order first reaches it, so a link back up the tree ends there instead of looping.
bool collect(const fs::path& root, const fs::path& relative, std::vector<FileId>& seen,
             std::vector<fs::path>& found) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(root / relative, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
    if (error && error != std::errc::permission_denied) {
        complain((root / relative).string() + ": cannot read the folder: " + error.message());
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename().string() < b.path().filename().string();
              });
    for (const fs::directory_entry& entry : entries) {
        const fs::path name = relative / entry.path().filename();
        std::error_code kind;
        if (entry.is_directory(kind)) {
            FileId id;
            if (!fileIdOf(entry.path().string(), id) ||
                std::find(seen.begin(), seen.end(), id) != seen.end()) {
                continue;  // a folder already walked (a second link to it, or a cycle)
            }
            seen.push_back(id);
            if (!collect(root, name, seen, found)) return false;
        } else if (entry.is_regular_file(kind)) {
            found.push_back(name);
        }
    }
    return true;
}

// The files under `root` that look like tunes, sorted by their path relative to it.
bool walk(const std::string& root, std::vector<InputFile>& out) {
    std::vector<fs::path> found;
    std::vector<FileId> seen;
    FileId rootId;
    if (fileIdOf(root, rootId)) seen.push_back(rootId);
    if (!collect(fs::path(root), fs::path(), seen, found)) return false;
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    for (const fs::path& relative : found) {
        const std::string path = (fs::path(root) / relative).string();
        // Other files of a collection are skipped silently; one that looks like a tune by
        // its name or its first bytes is kept, so that a refusal is reported and counted.
        if (!hasTuneExtension(path) && !looksLikeTune(path)) continue;
        out.push_back({path, relative.parent_path().string(), false});
    }
    return true;
}

// The entries of a playlist: one path a line, '#' lines are comments, relative paths are
// relative to the playlist's folder.
bool readPlaylist(const std::string& list, std::vector<InputFile>& out) {
    std::ifstream in(list, std::ios::binary);
    if (!in) {
        complain(list + ": cannot read the playlist: " + std::strerror(errno));
        return false;
    }
    const fs::path base = fs::path(list).parent_path();
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // UTF-8 BOM
        first = false;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.compare(0, 7, "file://") == 0) line.erase(0, 7);
        const fs::path entry(line);
        out.push_back({entry.is_absolute() ? line : (base / entry).string(), "", true});
    }
    return true;
}

}  // namespace

bool looksLikeTune(const std::string& path) {
    char head[8] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(head, sizeof head) && in.gcount() < 4) return false;
    static const char* const kMagics[] = {"YM2!", "YM3!", "YM3b", "YM4!", "YM5!",
                                          "YM6!", "YMT1", "YMT2", "MIX1"};
    for (const char* magic : kMagics) {
        if (std::memcmp(head, magic, 4) == 0) return true;
    }
    // An LZH archive: the method "-lh?-" after the header's size and checksum bytes.
    return in.gcount() >= 7 && head[2] == '-' && head[3] == 'l' && head[4] == 'h' && head[6] == '-';
}

bool expandInputs(const std::vector<std::string>& args, bool playlists,
                  std::vector<InputFile>& out) {
    for (const std::string& arg : args) {
        std::error_code error;
        if (arg != "-" && fs::is_directory(arg, error)) {
            if (!walk(arg, out)) return false;
        } else if (playlists && arg != "-" && isPlaylist(arg)) {
            if (!readPlaylist(arg, out)) return false;
        } else {
            out.push_back({arg, "", true});
        }
    }
    return true;
}
