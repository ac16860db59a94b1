/*
 * Output names of a batch (see OutputNames.h).
 */
#include "tools/ymtool/OutputNames.h"

#include <set>

#include "tools/ymtool/Utf8.h"

namespace {

constexpr size_t kMaxNameBytes = 240;  // below the 255-byte limit of common file systems

const char* const kFields[] = {"file", "title", "author", "comment", "format", "index"};

std::string fieldValue(const std::string& field, const NameFields& f) {
    if (field == "index") {
        std::string number = std::to_string(f.index);
        const size_t width = std::to_string(f.count).size();
        return std::string(width > number.size() ? width - number.size() : 0, '0') + number;
    }
    const std::string& v = field == "file"      ? f.file
                           : field == "title"   ? f.title
                           : field == "author"  ? f.author
                           : field == "comment" ? f.comment
                                                : f.format;
    return v.find_first_not_of(' ') == std::string::npos ? "unknown" : v;
}

// UTF-8 as it is (the library's texts), other bytes above 127 read as Latin-1; '/', '\' and
// control characters to '_'.
std::string safeText(const std::string& text) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = bytes[i];
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
            out += '_';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const size_t n = utf8SequenceBytes(bytes + i, text.size() - i); n != 0) {
            out.append(text, i, n);
            i += n - 1;
        } else if (c < 0xA0) {
            out += '_';  // C1 control characters
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

size_t extensionStart(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

}  // namespace

std::string templateProblem(const std::string& pattern) {
    if (pattern.empty()) return "the name is empty";
    if (pattern.find('/') != std::string::npos)
        return "no '/' in a name (outputs go into one folder)";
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
                   "' (fields: {file} {title} {author} {comment} {format} {index})";
        }
    }
    return "";
}

std::string expandName(const std::string& pattern, const NameFields& fields) {
    std::string raw;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const size_t close = pattern[i] == '{' ? pattern.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            raw += pattern[i];
            continue;
        }
        raw += fieldValue(pattern.substr(i + 1, close - i - 1), fields);
        i = close;
    }
    std::string name = safeText(raw);
    if (name.empty()) name = "unknown";
    if (name[0] == '.') name[0] = '_';
    if (name.size() > kMaxNameBytes) {
        const size_t dot = extensionStart(name);
        const std::string extension = name.size() - dot < 16 ? name.substr(dot) : std::string();
        size_t keep = kMaxNameBytes - extension.size();
        // Cut before a UTF-8 continuation byte's character, never inside it.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep) + extension;
    }
    return name;
}

void makeUnique(std::vector<std::string>& names) {
    std::set<std::string> taken;
    for (std::string& name : names) {
        if (taken.insert(name).second) continue;
        const size_t dot = extensionStart(name);
        for (int n = 2;; ++n) {
            std::string candidate =
                name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
            if (taken.insert(candidate).second) {
                name = candidate;
                break;
            }
        }
    }
}
