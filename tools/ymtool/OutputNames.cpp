/*
 * Output names of a batch (see OutputNames.h).
 */
#include "tools/ymtool/OutputNames.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "tools/ymtool/CommandLine.h"

namespace {

constexpr size_t kMaxPartBytes = 240;  // below the 255-byte limit of common file systems

// The field names templateProblem accepts. fieldValue returns {format} for any name not matched,
// so patterns must pass templateProblem first.
const char* const kFields[] = {"file",   "dir",   "title", "author", "comment",
                               "format", "index", "n",     "member", "duration"};

// Zero-padded to the digit count of `count`: value 7 of 120 gives "007"; a value wider than count
// is not cut.
std::string padded(int value, int count) {
    std::string number = std::to_string(value);
    const size_t width = std::to_string(count).size();
    return std::string(width > number.size() ? width - number.size() : 0, '0') + number;
}

// One field's text as part of a name: no '/', '\' or control characters.
std::string safeField(const std::string& text) {
    // Empty text and text of spaces only both give "unknown".
    std::string out = validUtf8(text);
    for (char& ch : out) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') ch = '_';
    }
    return out.find_first_not_of(' ') == std::string::npos ? "unknown" : out;
}

std::string fieldValue(const std::string& field, const NameFields& f) {
    if (field == "index") return padded(f.index, f.count);
    if (field == "n") return padded(f.n, f.outputs);
    if (field == "member") return std::to_string(f.member);
    if (field == "duration") return durationField(f.durationSeconds);
    // {dir} keeps its '/' so that expandName can turn them into folder separators.
    if (field == "dir") return f.dir;  // path separators kept: handled by the caller
    return safeField(field == "file"      ? f.file
                     : field == "title"   ? f.title
                     : field == "author"  ? f.author
                     : field == "comment" ? f.comment
                                          : f.format);
}

// Position of the last dot; a name with no dot, or whose only dot is the first byte (".hidden"),
// has no extension, and name.size() is returned. "a.b.wav" gives 3.
size_t extensionStart(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

// Compares the part before the first dot, case-insensitively, so "nul.txt" and "Com3.wav" match,
// while "COM0" and "CONSOLE" do not.
bool deviceName(const std::string& part) {
    std::string base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();  // "CON .wav" is CON too
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// One part of the path made safe; "" when it is to be dropped.
std::string safePart(std::string part, bool fat) {
    // Spaces at the ends of a name are trouble everywhere (hard to type, FAT drops them).
    while (!part.empty() && part.back() == ' ') part.pop_back();
    // Empty, "." and ".." parts are dropped, so no part can climb out of the output folder.
    if (part.empty() || part == "." || part == "..") return "";
    if (fat) {
        for (char& c : part) {
            if (std::strchr(":*?\"<>|", c) != nullptr) c = '_';
        }
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.back() = '_';
        // Example: "aux.wav" becomes "_aux.wav".
        if (deviceName(part)) part = std::string("_") + part;
    }
    // Applied after trimming, so " .x" still becomes "_x".
    if (part[0] == '.') part[0] = '_';
    // The extension is kept only when shorter than 16 bytes, and the cut steps back over UTF-8
    // continuation bytes. Example: a 300-byte name ending in ".wav" keeps 236 bytes plus ".wav",
    // 240 in all.
    if (part.size() > kMaxPartBytes) {
        const size_t dot = extensionStart(part);
        const std::string extension = part.size() - dot < 16 ? part.substr(dot) : std::string();
        size_t keep = kMaxPartBytes - extension.size();
        while (keep > 0 && (static_cast<unsigned char>(part[keep]) & 0xC0) == 0x80) --keep;
        part = part.substr(0, keep) + extension;
    }
    return part;
}

// Lowercases ASCII bytes only (tolower in the default C locale); bytes above 0x7F are unchanged.
std::string folded(const std::string& path) {
    std::string out = path;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Rounds to whole seconds: 184.6 gives 185, "3m05s"; an hour gives "60m00s".
std::string durationField(double seconds) {
    const long long s = static_cast<long long>(seconds + 0.5);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lldm%02llds", s / 60, s % 60);
    return buf;
}

std::string templateProblem(const std::string& pattern) {
    if (pattern.empty()) return "the name is empty";
    // Each '{' must open a known field; an unclosed '{' yields an empty field name, which is
    // reported as unknown. A lone '}' is plain text.
    for (size_t open = pattern.find('{'); open != std::string::npos;
         open = pattern.find('{', open + 1)) {
        const size_t close = pattern.find('}', open);
        const std::string field =
            close == std::string::npos ? "" : pattern.substr(open + 1, close - open - 1);
        bool known = false;
        for (const char* k : kFields) known = known || field == k;
        if (!known) {
            return "unknown field '" +
                   pattern.substr(
                       open, close == std::string::npos ? std::string::npos : close - open + 1) +
                   "' (fields: {file} {dir} {title} {author} {comment} {format} {index} {n} "
                   "{member} {duration})";
        }
    }
    if (pattern.back() == '/') return "the name ends in '/' (it names files)";
    return "";
}

std::string expandName(const std::string& pattern, const NameFields& fields, bool fat) {
    // Build the path with '\0' as the separator the pattern and {dir} give, so that no
    // field's text can add one.
    std::string raw;
    // A '{' with no '}' after it is copied as a plain character, and a '\' in the pattern becomes
    // '_'.
    for (size_t i = 0; i < pattern.size(); ++i) {
        const size_t close = pattern[i] == '{' ? pattern.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            raw += pattern[i] == '/' ? '\0' : pattern[i] == '\\' ? '_' : pattern[i];
            continue;
        }
        const std::string field = pattern.substr(i + 1, close - i - 1);
        std::string value = fieldValue(field, fields);
        // Only {dir}'s own '/' become separators; in every other field safeField has already
        // turned them into '_'.
        if (field == "dir") {
            value = validUtf8(value);
            for (char& c : value) c = c == '/' ? '\0' : c;
        }
        raw += value;
        i = close;
    }
    std::string path;
    size_t start = 0;
    // Splits on the separators, replaces control bytes, makes each part safe and skips empty ones:
    // "{dir}/{file}.wav" with an empty dir gives "song.wav", not "/song.wav".
    for (;;) {
        const size_t end = raw.find('\0', start);
        std::string part =
            raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (char& c : part) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7F) c = '_';
        }
        part = safePart(part, fat);
        if (!part.empty()) path += (path.empty() ? "" : "/") + part;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return path.empty() ? "unknown" : path;
}

// The first holder of a path keeps it, and later ones get " (n)" from 2 up. Candidates join
// `taken`, so ["x.wav", "x.wav", "x (2).wav"] gives "x.wav", "x (2).wav", "x (2) (2).wav".
void makeUnique(std::vector<std::string>& paths, bool ignoreCase) {
    std::set<std::string> taken;
    const auto key = [&](const std::string& p) { return ignoreCase ? folded(p) : p; };
    for (std::string& path : paths) {
        if (taken.insert(key(path)).second) continue;
        const size_t slash = path.rfind('/');
        const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        // The extension is sought in the last part only, so a dot in a folder name is never taken
        // for one.
        const size_t dot = nameStart + extensionStart(path.substr(nameStart));
        for (int n = 2;; ++n) {
            std::string candidate =
                path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
            if (taken.insert(key(candidate)).second) {
                path = candidate;
                break;
            }
        }
    }
}
