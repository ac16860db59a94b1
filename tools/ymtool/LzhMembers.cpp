/*
 * LZH member headers walked for their offsets and names (see LzhMembers.h).
 */
#include "tools/ymtool/LzhMembers.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian, built from the last byte backwards: bytes 34 12 with bytes = 2 give 0x1234. The
// caller must make sure `bytes` bytes lie at p.
uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The file name in the extended headers from `at` (first size `first`), each one's size
// field `sizeBytes` wide, within [at, end).
std::string extendedName(const uint8_t* data, size_t at, size_t end, uint32_t first,
                         int sizeBytes) {
    std::string name;
    std::string folder;
    // `size` is the whole extended header: type byte, data and the next header's size field. A
    // zero size ends the chain; so does a header too small to hold its own fields (which would
    // make `length` wrap) or one running past `end`.
    for (uint32_t size = first; size != 0;) {
        if (size < 1u + sizeBytes || at + size > end) break;
        const uint8_t type = data[at];
        const auto* body = reinterpret_cast<const char*>(data + at + 1);
        const size_t length = size - 1 - sizeBytes;
        if (type == 0x01) name.assign(body, length);
        if (type == 0x02) folder.assign(body, length);
        at += size;
        // The next header's size is the last sizeBytes bytes of the header just passed.
        size = le(data + at - sizeBytes, sizeBytes);
    }
    // The folder header separates folders with 0xFF: folder "a\xFFb" with name "x.ym" gives
    // "a/b/x.ym".
    for (char& c : folder) c = c == '\xFF' ? '/' : c;
    // A folder without a file name gives "", so the caller keeps the base header's name.
    return folder.empty() || name.empty() ? name
                                          : folder + (folder.back() == '/' ? "" : "/") + name;
}

}  // namespace

bool lzhMembers(const uint8_t* data, size_t size, std::vector<LzhMember>& out, std::string& why) {
    size_t at = 0;
    while (at < size && data[at] != 0) {
        const uint8_t* h = data + at;
        const size_t left = size - at;
        // At least 26 bytes are needed, since the level 2 fields are read up to offset 25; bytes
        // 2, 3 and 6 must be '-', 'l' and '-'. The message tells a non-archive (no member found
        // yet) from damage after good members.
        if (left < 26 || h[2] != '-' || h[3] != 'l' || h[6] != '-') {
            why = out.empty() ? "not an LZH archive" : "a damaged member header";
            return false;
        }
        const int level = h[20];
        const uint64_t packed = le(h + 7, 4);
        uint64_t header = 0;  // bytes before the member's data
        std::string name;
        if (level == 0 || level == 1) {
            // Example: h[0] = 35 gives 37 bytes before the data, which include the name.
            header = 2u + h[0];
            const size_t nameLength = h[21];
            // The name must end within the header, and the header within the bytes left.
            if (22 + nameLength > header || header > left) {
                why = "a damaged member header";
                return false;
            }
            name.assign(reinterpret_cast<const char*>(h + 22), nameLength);
            if (level == 1 && header >= 2) {
                // The extended headers lie within the packed size, after the base header.
                const std::string longer = extendedName(
                    h, header, static_cast<size_t>(std::min<uint64_t>(left, header + packed)),
                    le(h + header - 2, 2), 2);
                if (!longer.empty()) name = longer;
            }
        } else if (level == 2 || level == 3) {
            const int sizeBytes = level == 2 ? 2 : 4;
            // Level 3 reads its size at offset 24 only when 32 bytes remain; otherwise header = 0,
            // which fails the check below.
            header = level == 2 ? le(h, 2) : (left >= 32 ? le(h + 24, 4) : 0);
            const size_t first = level == 2 ? 26 : 32;
            if (header < first || header > left) {
                why = "a damaged member header";
                return false;
            }
            name = extendedName(h, first, static_cast<size_t>(header),
                                le(h + first - sizeBytes, sizeBytes), sizeBytes);
        } else {
            why = "a member header of level " + std::to_string(level) + " (0 to 3 are known)";
            return false;
        }
        // Directory entries are walked past but not listed.
        if (std::memcmp(h + 2, "-lhd-", 5) != 0) out.push_back({at, name});
        // Here header ≤ left, so left - header cannot wrap; a member whose data runs past the end
        // stops the walk.
        if (packed > left - header) {
            why = "a member cut short";
            return false;
        }
        at += static_cast<size_t>(header + packed);
    }
    return true;
}
