/*
 * The table of `info --table` (see InfoTable.h).
 */
#include "tools/ymtool/InfoTable.h"

#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Columns a character takes on a terminal: wcwidth() under a UTF-8 locale (2 for CJK and
// other wide characters, 0 for combining marks); 1 when it has no answer.
int columnsOf(char32_t cp) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8 == nullptr) return 1;
    const locale_t before = uselocale(utf8);
    const int w = ::wcwidth(static_cast<wchar_t>(cp));
    uselocale(before);
    return w < 0 ? 1 : w;
}

// The characters of valid UTF-8 text with their byte lengths and columns.
struct Glyph {
    size_t bytes;
    int columns;
};
std::vector<Glyph> glyphs(const std::string& t) {
    std::vector<Glyph> out;
    for (size_t i = 0; i < t.size();) {
        const auto c = static_cast<unsigned char>(t[i]);
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len && i + k < t.size(); ++k) cp = (cp << 6) | (t[i + k] & 0x3F);
        out.push_back({std::min(len, t.size() - i), columnsOf(cp)});
        i += len;
    }
    return out;
}

size_t columnsOf(const std::string& t) {
    size_t n = 0;
    for (const Glyph& g : glyphs(t)) n += static_cast<size_t>(g.columns);
    return n;
}

// `t` in exactly `w` columns: padded with spaces, or cut with "…" at its end.
std::string cell(const std::string& t, size_t w) {
    if (columnsOf(t) <= w) return t + std::string(w - columnsOf(t), ' ');
    std::string out;
    size_t used = 0;
    size_t at = 0;
    for (const Glyph& g : glyphs(t)) {
        if (used + static_cast<size_t>(g.columns) + 1 > w) break;  // room for the "…"
        out.append(t, at, g.bytes);
        used += static_cast<size_t>(g.columns);
        at += g.bytes;
    }
    if (w == 0) return "";
    return out + "\u2026" + std::string(w - used - 1, ' ');
}

// The width a table may take: COLUMNS when set, else the terminal's; 0 (no limit) for
// output that goes to no terminal.
size_t tableWidth() {
    if (const char* text = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (*text != '\0' && *end == '\0' && n > 0 && n <= 100000) return static_cast<size_t>(n);
    }
    winsize size{};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 0;
}

}  // namespace

std::string table(const std::vector<Row>& rows, double totalSeconds) {
    // FILE, TITLE, AUTHOR, FORMAT as wide as their widest cell; LENGTH after them.
    size_t w[5] = {4, 5, 6, 6, 6};
    for (const Row& r : rows) {
        const std::string* cols[5] = {&r.file, &r.title, &r.author, &r.format, &r.length};
        for (int c = 0; c < 5; ++c) w[c] = std::max(w[c], columnsOf(*cols[c]));
    }
    // Too wide for the terminal: the widest of FILE, TITLE and AUTHOR gives up a column at
    // a time, down to 4 each.
    constexpr size_t kNarrowest = 4;
    const size_t limit = tableWidth();
    const auto tableColumns = [&] { return w[0] + w[1] + w[2] + w[3] + w[4] + 8; };
    while (limit > 0 && tableColumns() > limit) {
        size_t* widest = std::max({&w[0], &w[1], &w[2]},
                                  [](const size_t* a, const size_t* b) { return *a < *b; });
        if (*widest <= kNarrowest) break;
        --*widest;
    }
    std::string out = cell("FILE", w[0]) + "  " + cell("TITLE", w[1]) + "  " +
                      cell("AUTHOR", w[2]) + "  " + cell("FORMAT", w[3]) + "  LENGTH\n";
    for (const Row& r : rows) {
        std::string line = cell(r.file, w[0]) + "  " + cell(r.title, w[1]) + "  " +
                           cell(r.author, w[2]) + "  " + cell(r.format, w[3]) + "  " + r.length;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    const long long total = static_cast<long long>(totalSeconds + 0.5);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    size_t loaded = 0;
    for (const Row& r : rows) loaded += r.length.empty() ? 0 : 1;
    out += std::to_string(loaded) + (loaded == 1 ? " tune" : " tunes") + ", total " + buf +
           " (one pass each)" +
           (loaded < rows.size() ? ", " + std::to_string(rows.size() - loaded) + " refused" : "") +
           "\n";
    return out;
}
