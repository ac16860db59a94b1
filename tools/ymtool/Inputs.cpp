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

bool isPlaylist(const std::string& path) {
    return hasExtension(path, ".m3u") || hasExtension(path, ".m3u8");
}

// The files under `root`, sorted by their path relative to it.
bool walk(const std::string& root, std::vector<InputFile>& out) {
    std::error_code error;
    std::vector<fs::path> found;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code kind;
        if (it->is_regular_file(kind)) found.push_back(it->path().lexically_relative(root));
    }
    if (error) {
        complain(root + ": cannot read the folder: " + error.message());
        return false;
    }
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    for (const fs::path& relative : found) {
        const std::string path = (fs::path(root) / relative).string();
        if (!looksLikeTune(path)) continue;  // other files in a collection: skipped silently
        std::string dir = relative.parent_path().string();
        out.push_back({path, dir, false});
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
