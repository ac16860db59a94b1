/*
 * LZH member headers at levels 0 to 3 and their extended headers (layouts in LzhArchive.h):
 * walking the members, checking every size against the bytes there are, and extracting one.
 */
#include "lh5/LzhArchive.h"

#include <cstdlib>
#include <cstring>

#include "lh5/Lh5Crc16.h"
#include "lh5/Lh5Decode.h"

namespace {

constexpr size_t kMethodOffset = 2;  // 5 bytes, "-lh5-" and the like
constexpr size_t kMethodBytes = 5;
constexpr size_t kLevelOffset = 20;
constexpr size_t kLevel0Fixed = 22;  // bytes before the name at levels 0 and 1
constexpr size_t kLevel1Tail = 5;    // after the name: CRC (2), OS id (1), next size (2)
constexpr size_t kLevel2Fixed = 26;  // bytes before the extended headers at level 2
constexpr size_t kLevel3Fixed = 32;  // ... and at level 3
constexpr uint16_t kLevel3WordSize = 4;

enum ExtendedType : uint8_t {
    kExtHeaderCrc = 0x00,
    kExtFileName = 0x01,
    kExtDirectory = 0x02,
    kExtLargeSizes = 0x42,
};

struct MethodEntry {
    char name[6];
    int code;  // lzhDecode's method; -1 for a directory; -2 for a method not taken
    const char* refusal;
};

const MethodEntry kMethods[] = {
    {"-lh0-", kLzhStored, nullptr},
    {"-lh5-", kLzhLh5, nullptr},
    {"-lh6-", kLzhLh6, nullptr},
    {"-lh7-", kLzhLh7, nullptr},
    {"-lhd-", -1, nullptr},
    {"-lh1-", -2, "LHARC method -lh1- not supported !"},
    {"-lh2-", -2, "LHARC method -lh2- not supported !"},
    {"-lh3-", -2, "LHARC method -lh3- not supported !"},
    {"-lh4-", -2, "LHARC method -lh4- not supported !"},
    {"-lhx-", -2, "LHARC method -lhx- not supported !"},
    {"-lzs-", -2, "LHARC method -lzs- not supported !"},
    {"-lz4-", -2, "LHARC method -lz4- not supported !"},
    {"-lz5-", -2, "LHARC method -lz5- not supported !"},
    {"-pm0-", -2, "LHARC method -pm0- not supported !"},
    {"-pm1-", -2, "LHARC method -pm1- not supported !"},
    {"-pm2-", -2, "LHARC method -pm2- not supported !"},
};
constexpr int kDirectoryCode = -1;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t le64(const uint8_t* p) {
    return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32;
}

bool isMethodChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One member header as read, before the method is judged.
struct Header {
    int32_t level = 0;
    uint64_t packedBytes = 0;
    uint64_t unpackedBytes = 0;
    uint16_t crc = 0;
    size_t headerBytes = 0;      // from the member's first byte to its data
    size_t headerCrcOffset = 0;  // where the stored header CRC lies, when hasHeaderCrc
    uint16_t headerCrc = 0;
    bool hasHeaderCrc = false;
    bool hasLargeSizes = false;
    const uint8_t* name = nullptr;
    size_t nameBytes = 0;
    const uint8_t* directory = nullptr;
    size_t directoryBytes = 0;
};

// Walks the extended headers that start `at` bytes into the member `p`, the first of
// `next` bytes, each ending in a size field of `width` bytes. They must end by `limit`
// (levels 2 and 3: the whole header size; level 1: the bytes left), else `pastLimit` is
// the refusal. On success `at` is the offset after the last one and `sum` their total size.
const char* readExtended(const uint8_t* p, size_t limit, const char* pastLimit, size_t& at,
                         uint64_t next, unsigned width, Header& h, uint64_t& sum) {
    sum = 0;
    while (next != 0) {
        if (next < 1u + width) return kLzhMsgHeaderDamaged;
        if (next > limit - at) return pastLimit;
        const uint8_t* ext = p + at;
        const uint8_t* body = ext + 1;
        const size_t bodyBytes = static_cast<size_t>(next) - 1 - width;
        switch (ext[0]) {
            case kExtHeaderCrc:
                if (bodyBytes < 2) return kLzhMsgHeaderDamaged;
                h.hasHeaderCrc = true;
                h.headerCrc = le16(body);
                h.headerCrcOffset = at + 1;
                break;
            case kExtFileName:
                h.name = body;
                h.nameBytes = bodyBytes;
                break;
            case kExtDirectory:
                h.directory = body;
                h.directoryBytes = bodyBytes;
                break;
            case kExtLargeSizes:
                if (bodyBytes < 16) return kLzhMsgHeaderDamaged;
                h.hasLargeSizes = true;
                h.packedBytes = le64(body);
                h.unpackedBytes = le64(body + 8);
                break;
            default:
                break;  // attributes, times, owners, comments: not needed
        }
        const uint8_t* nextField = ext + next - width;
        at += static_cast<size_t>(next);
        sum += next;
        next = width == 2 ? le16(nextField) : le32(nextField);
    }
    return nullptr;
}

// Levels 0 and 1: the basic header with the name inside it.
const char* readLevel0Or1(const uint8_t* p, size_t avail, Header& h) {
    if (avail < kLevel0Fixed) return kLzhMsgHeaderTruncated;
    const size_t basic = 2u + p[0];
    if (basic > avail) return kLzhMsgHeaderTruncated;
    const size_t n = p[21];
    const size_t needed = kLevel0Fixed + n + (h.level == 0 ? 2 : kLevel1Tail);
    if (needed > basic) return kLzhMsgHeaderDamaged;
    h.name = p + kLevel0Fixed;
    h.nameBytes = n;
    h.crc = le16(p + kLevel0Fixed + n);
    h.packedBytes = le32(p + 7);
    h.unpackedBytes = le32(p + 11);
    h.headerBytes = basic;
    if (h.level == 0) return nullptr;
    // Level 1: the field at 7 counts the extended headers too.
    size_t at = basic;
    uint64_t sum = 0;
    const char* refusal =
        readExtended(p, avail, kLzhMsgHeaderTruncated, at, le16(p + basic - 2), 2, h, sum);
    if (refusal != nullptr) return refusal;
    if (sum > h.packedBytes) return kLzhMsgHeaderDamaged;
    h.packedBytes -= sum;
    h.headerBytes = at;
    return nullptr;
}

// Levels 2 and 3: the whole header size first, the name in an extended header.
const char* readLevel2Or3(const uint8_t* p, size_t avail, Header& h) {
    const bool level3 = h.level == 3;
    const size_t fixed = level3 ? kLevel3Fixed : kLevel2Fixed;
    if (avail < fixed) return kLzhMsgHeaderTruncated;
    if (level3 && le16(p) != kLevel3WordSize) return kLzhMsgHeaderDamaged;
    const uint64_t whole = level3 ? le32(p + 24) : le16(p);
    if (whole < fixed) return kLzhMsgHeaderDamaged;
    if (whole > avail) return kLzhMsgHeaderTruncated;
    h.packedBytes = le32(p + 7);
    h.unpackedBytes = le32(p + 11);
    h.crc = le16(p + 21);
    h.headerBytes = static_cast<size_t>(whole);
    size_t at = fixed;
    uint64_t sum = 0;
    const uint64_t first = level3 ? le32(p + 28) : le16(p + 24);
    return readExtended(p, h.headerBytes, kLzhMsgHeaderDamaged, at, first, level3 ? 4 : 2, h, sum);
}

// CRC-16/ARC of the header bytes with the stored header CRC taken as 0.
uint16_t headerCrcOf(const uint8_t* p, const Header& h) {
    static const uint8_t kZeros[2] = {0, 0};
    uint16_t crc = lh5Crc16Update(0, p, h.headerCrcOffset);
    crc = lh5Crc16Update(crc, kZeros, 2);
    const size_t after = h.headerCrcOffset + 2;
    return lh5Crc16Update(crc, p + after, h.headerBytes - after);
}

// Reads the member header at `p` (`avail` bytes left in the archive).
const char* readHeader(const uint8_t* p, size_t avail, Header& h) {
    if (avail <= kLevelOffset) return kLzhMsgHeaderTruncated;
    h.level = p[kLevelOffset];
    const char* refusal = nullptr;
    if (h.level <= 1) {
        refusal = readLevel0Or1(p, avail, h);
    } else if (h.level <= 3) {
        refusal = readLevel2Or3(p, avail, h);
    } else {
        return kLzhMsgLevel;
    }
    if (refusal != nullptr) return refusal;
    if (h.hasHeaderCrc && headerCrcOf(p, h) != h.headerCrc) return kLzhMsgHeaderCrc;
    return nullptr;
}

const MethodEntry* findMethod(const uint8_t* p) {
    for (const MethodEntry& m : kMethods) {
        if (std::memcmp(p + kMethodOffset, m.name, kMethodBytes) == 0) return &m;
    }
    return nullptr;
}

bool hasMethodShape(const uint8_t* p) {
    return p[kMethodOffset] == '-' && isMethodChar(p[3]) && isMethodChar(p[4]) &&
           isMethodChar(p[5]) && p[6] == '-';
}

int refuse(const char** message, const char* text) {
    if (message != nullptr) *message = text;
    return 0;
}

// Appends the bytes of one path part up to its first NUL, 0xFF becoming '/'.
size_t appendPart(char* out, const uint8_t* part, size_t bytes) {
    size_t n = 0;
    for (; n < bytes && part[n] != 0; ++n) out[n] = part[n] == 0xFF ? '/' : char(part[n]);
    return n;
}

}  // namespace

int lzhLooksLikeArchive(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kMethodOffset + kMethodBytes || data[0] == 0) return 0;
    return hasMethodShape(data) ? 1 : 0;
}

int lzhNextMember(const uint8_t* data, size_t size, size_t* pos, LzhMemberInfo* info,
                  const char** message) {
    if (data == nullptr || pos == nullptr || info == nullptr) {
        refuse(message, kLzhMsgArgument);
        return kLzhWalkDamaged;
    }
    for (;;) {
        if (*pos >= size || data[*pos] == 0) return kLzhWalkEnd;
        const uint8_t* p = data + *pos;
        const size_t avail = size - *pos;
        if (avail < kMethodOffset + kMethodBytes) {
            refuse(message, kLzhMsgHeaderTruncated);
            return kLzhWalkDamaged;
        }
        if (!hasMethodShape(p)) {
            refuse(message, kLzhMsgHeaderDamaged);
            return kLzhWalkDamaged;
        }
        Header h;
        const char* refusal = readHeader(p, avail, h);
        if (refusal != nullptr) {
            refuse(message, refusal);
            return kLzhWalkDamaged;
        }
        const size_t dataStart = *pos + h.headerBytes;  // <= size: checked by readHeader
        const size_t dataLeft = size - dataStart;
        const MethodEntry* method = findMethod(p);
        if (method != nullptr && method->code == kDirectoryCode) {
            if (h.packedBytes > dataLeft) {
                refuse(message, kLzhMsgHeaderTruncated);
                return kLzhWalkDamaged;
            }
            *pos = dataStart + static_cast<size_t>(h.packedBytes);
            continue;
        }
        // The next member starts after this one's data; data cut short by the archive's end
        // ends the walk there (and fails its own CRC check when extracted).
        const size_t dataBytes =
            h.packedBytes < dataLeft ? static_cast<size_t>(h.packedBytes) : dataLeft;
        *pos = dataStart + dataBytes;
        *info = LzhMemberInfo{};
        info->level = h.level;
        info->packedBytes = h.packedBytes;
        info->crc = h.crc;
        info->headerCrcChecked = h.hasHeaderCrc ? 1 : 0;
        info->headerOffset = static_cast<size_t>(p - data);
        info->data = data + dataStart;
        info->dataBytes = dataBytes;
        info->name = h.name;
        info->nameBytes = h.nameBytes;
        info->directory = h.directory;
        info->directoryBytes = h.directoryBytes;
        if (method == nullptr) {
            std::memcpy(info->method, p + kMethodOffset, kMethodBytes);
            refuse(message, kLzhMsgUnknownMethod);
            return kLzhWalkRefused;
        }
        std::memcpy(info->method, method->name, sizeof info->method);
        info->methodCode = method->code;
        if (method->code < 0) {
            refuse(message, method->refusal);
            return kLzhWalkRefused;
        }
        if (h.unpackedBytes == 0) {
            refuse(message, kLzhMsgEmpty);
            return kLzhWalkRefused;
        }
        if (h.unpackedBytes > kLzhMaxUnpackedBytes) {
            refuse(message, kLzhMsgTooLarge);
            return kLzhWalkRefused;
        }
        info->unpackedBytes = static_cast<uint32_t>(h.unpackedBytes);
        return kLzhWalkFound;
    }
}

int lzhFindFirstMember(const uint8_t* data, size_t size, LzhMemberInfo* info,
                       const char** message) {
    if (info == nullptr) return refuse(message, kLzhMsgArgument);
    if (lzhLooksLikeArchive(data, size) == 0) return refuse(message, kLzhMsgNotArchive);
    size_t pos = 0;
    LzhMemberInfo member;
    const int walk = lzhNextMember(data, size, &pos, &member, message);
    if (walk == kLzhWalkEnd) return refuse(message, kLzhMsgNoFile);
    if (walk != kLzhWalkFound) return 0;
    *info = member;
    return 1;
}

int lzhExtractMember(const LzhMemberInfo& member, uint8_t** image, const char** message) {
    if (image == nullptr) return refuse(message, kLzhMsgArgument);
    *image = nullptr;
    if (member.unpackedBytes == 0 || member.unpackedBytes > kLzhMaxUnpackedBytes) {
        return refuse(message, kLzhMsgArgument);
    }
    uint8_t* out = static_cast<uint8_t*>(std::malloc(member.unpackedBytes));
    if (out == nullptr) return refuse(message, kLzhMsgMalloc);
    const int result = lzhDecode(member.methodCode, member.data, member.dataBytes, out,
                                 member.unpackedBytes, member.crc);
    if (result != kLh5Ok) {
        std::free(out);
        return refuse(message, kLzhMsgDepack);
    }
    *image = out;
    return 1;
}

int lzhExtractFirstMember(const uint8_t* data, size_t size, uint8_t** image, size_t* imageSize,
                          LzhMemberInfo* info, const char** message) {
    if (image == nullptr || imageSize == nullptr) return refuse(message, kLzhMsgArgument);
    *image = nullptr;
    *imageSize = 0;
    LzhMemberInfo member;
    if (lzhFindFirstMember(data, size, &member, message) == 0) return 0;
    if (lzhExtractMember(member, image, message) == 0) return 0;
    *imageSize = member.unpackedBytes;
    if (info != nullptr) *info = member;
    return 1;
}

char* lzhCopyMemberPath(const LzhMemberInfo& info) {
    const size_t dirBytes = info.directory != nullptr ? info.directoryBytes : 0;
    const size_t nameBytes = info.name != nullptr ? info.nameBytes : 0;
    char* path = static_cast<char*>(std::malloc(dirBytes + 1 + nameBytes + 1));
    if (path == nullptr) return nullptr;
    size_t n = appendPart(path, info.directory, dirBytes);
    if (n > 0 && path[n - 1] != '/') path[n++] = '/';
    n += appendPart(path + n, info.name, nameBytes);
    path[n] = 0;
    return path;
}
