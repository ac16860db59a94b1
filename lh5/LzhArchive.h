/*
 * LZH archive reader: walks the member headers of an LZH archive (header levels 0 to 3),
 * skips directory entries (-lhd-), finds the first file member (or each file member in turn)
 * and extracts it with lzhDecode (-lh0-, -lh5-, -lh6-, -lh7-).
 *
 * Member header layouts (integers little-endian, offsets from the member's first byte):
 *   level 0: 0 header size h (bytes from offset 2 to the data), 1 checksum, 2 method (5
 *            bytes), 7 packed size, 11 unpacked size, 15 date, 19 attribute, 20 level,
 *            21 name length n, 22 name, 22+n CRC-16 of the data; data at 2+h (bytes between
 *            24+n and 2+h are an extension area, not read)
 *   level 1: as level 0 up to the CRC, then 24+n OS id; the last two bytes of the 2+h
 *            (at least 27+n) give the size of the first extended header; the extended
 *            headers follow, then the data. The field at 7 counts the packed bytes plus all
 *            extended headers.
 *   level 2: 0 whole header size (16 bits), 2 method, 7 packed size, 11 unpacked size,
 *            15 time, 19 reserved, 20 level, 21 CRC-16, 23 OS id, 24 size of the first
 *            extended header (16 bits), 26 extended headers; data at the whole header size
 *   level 3: 0 word size (16 bits, always 4), 2 to 23 as level 2, 24 whole header size
 *            (32 bits), 28 size of the first extended header (32 bits), 32 extended headers;
 *            data at the whole header size
 * An extended header is one type byte, its data, and the size of the next extended header
 * (16 bits; 32 at level 3; 0 after the last); its own size counts all three. Types read:
 * 0x00 header CRC (CRC-16/ARC of the whole header, from the member's first byte to its
 * data, with these two bytes taken as 0; checked where present), 0x01 file name,
 * 0x02 directory name (parts separated by 0xFF), 0x42 64-bit packed and unpacked sizes.
 * Other types are skipped. A member whose first byte is 0 ends the archive (writers pad a
 * level-2 header whose size would have a low byte of 0).
 *
 * Every size and offset is checked against the bytes there are: a damaged header is a
 * refusal with its own static text, never a read past the end. The 8-bit header checksum
 * of levels 0 and 1 is not checked (the data's CRC-16 is). Nothing here allocates except
 * the extracted images and lzhCopyMemberPath's text; nothing throws.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Refusal texts (static; a caller stores the pointer).
inline constexpr char kLzhMsgNotArchive[] = "Not an LZH archive !";
inline constexpr char kLzhMsgArgument[] = "Invalid argument !";
inline constexpr char kLzhMsgHeaderTruncated[] = "LHARC Header truncated !";
inline constexpr char kLzhMsgHeaderDamaged[] = "LHARC Header damaged !";
inline constexpr char kLzhMsgHeaderCrc[] = "LHARC Header CRC error !";
inline constexpr char kLzhMsgLevel[] = "LHARC Header level must be 0 to 3 !";
inline constexpr char kLzhMsgNoFile[] = "LHARC archive holds no file !";
inline constexpr char kLzhMsgUnknownMethod[] = "LHARC method not supported !";
inline constexpr char kLzhMsgEmpty[] = "LH5 unpacked size is 0 !";
inline constexpr char kLzhMsgTooLarge[] = "File too large !";
inline constexpr char kLzhMsgMalloc[] = "MALLOC Failed !";
inline constexpr char kLzhMsgDepack[] = "LH5 Depacking Error !";
// Members of the known methods not taken are refused with "LHARC method -lh1- not
// supported !" and the like (-lh1- to -lh4-, -lhx-, -lzs-, -lz4-, -lz5-, -pm0- to -pm2-).

// Largest unpacked size taken, in bytes. A header can claim any size while a few bytes of
// packed data fill the whole output; real tunes are a few MiB at most.
constexpr uint32_t kLzhMaxUnpackedBytes = 64u << 20;

// A file member of an archive, as its header describes it. The pointers lead into
// the archive bytes that were read, and stay valid as long as those bytes.
struct LzhMemberInfo {
    char method[6] = {};                 // e.g. "-lh5-", NUL-terminated
    int32_t methodCode = 0;              // lzhDecode's method: 0, 5, 6 or 7
    int32_t level = 0;                   // header level, 0..3
    uint32_t unpackedBytes = 0;          // bytes after extraction, 1..kLzhMaxUnpackedBytes
    uint64_t packedBytes = 0;            // bytes of member data the header announces
    uint16_t crc = 0;                    // CRC-16/ARC of the unpacked bytes
    int32_t headerCrcChecked = 0;        // flag: the header carried a CRC, and it matched
    size_t headerOffset = 0;             // bytes from the archive's start to the header
    const uint8_t* data = nullptr;       // the member's data
    size_t dataBytes = 0;                // of it present: min(packedBytes, bytes left)
    const uint8_t* name = nullptr;       // file name bytes (no NUL), or null
    size_t nameBytes = 0;                //
    const uint8_t* directory = nullptr;  // directory name bytes (0xFF between parts), or null
    size_t directoryBytes = 0;           //
};

// 1 when `data` starts like an LZH member header: a non-zero first byte and a method name
// of the form "-xxx-" (letters or digits between dashes) at offset 2. Else 0.
int lzhLooksLikeArchive(const uint8_t* data, size_t size);

// Walks the members from the start of `data` to the first one that is not a directory and
// describes it in `info`. Returns 1, or 0 with a static text in *message (null allowed):
// not an archive, a truncated or damaged header, a header CRC that does not match, a level
// above 3, no file member, a method not taken, an unpacked size of 0 or above
// kLzhMaxUnpackedBytes.
int lzhFindFirstMember(const uint8_t* data, size_t size, LzhMemberInfo* info, const char** message);

// Results of lzhNextMember.
constexpr int kLzhWalkFound = 1;     // a file member that can be extracted
constexpr int kLzhWalkEnd = 0;       // no more members: the archive's end or its 0 end byte
constexpr int kLzhWalkRefused = -1;  // a file member whose header is sound but which is not
                                     // extracted: a method not taken, an unpacked size of 0
                                     // or above kLzhMaxUnpackedBytes
constexpr int kLzhWalkDamaged = -2;  // a header that cannot be read: the walk cannot go on

// One step of a walk over the members of the archive in `data`: from byte *pos (0 for the
// first member), skips directory entries to the next file member. kLzhWalkFound: `info`
// describes it and *pos is past its data (the next member's header, or the end). Refused:
// `info` describes it as far as its header goes (method, name; unpackedBytes 0), *pos is
// past it, *message says why, and the walk may go on. End: *pos is past the directories
// skipped. Damaged (also for a null pointer): *message says why, *pos is at the header that
// cannot be read (past the directories skipped). Every read is bounded by
// `size`; a member whose data the archive cuts short gets the bytes there are (dataBytes),
// and the walk ends after it.
int lzhNextMember(const uint8_t* data, size_t size, size_t* pos, LzhMemberInfo* info,
                  const char** message);

// Extracts the member `member` describes (found by lzhNextMember or lzhFindFirstMember,
// whose archive bytes must still be there), CRC checked. 1 with *image a malloc'ed block of
// member.unpackedBytes bytes (the caller frees it); or 0 with *image null and a static text
// in *message (null allowed): kLzhMsgMalloc, kLzhMsgDepack (the data does not decode or its
// CRC differs) or kLzhMsgArgument (a null `image`, or a member not found as extractable).
int lzhExtractMember(const LzhMemberInfo& member, uint8_t** image, const char** message);

// Extracts the first file member of the archive in `data`, whatever it holds, CRC checked.
// Returns 1 with *image a malloc'ed block of *imageSize bytes (the caller frees it) and, when
// `info` is not null, the member's description; or 0 with *image null, *imageSize 0 and a
// static text in *message (null allowed): those of lzhFindFirstMember, kLzhMsgMalloc,
// kLzhMsgDepack (the data does not decode or its CRC differs) or kLzhMsgArgument (a null
// `image` or `imageSize`).
int lzhExtractFirstMember(const uint8_t* data, size_t size, uint8_t** image, size_t* imageSize,
                          LzhMemberInfo* info, const char** message);

// The member's path as a new malloc'ed text: the directory, a '/' unless it already ends
// in one, then the name; 0xFF separators become '/', each part ends at a NUL byte if it
// holds one. "" when the header names nothing. Null when the allocation fails.
char* lzhCopyMemberPath(const LzhMemberInfo& info);
