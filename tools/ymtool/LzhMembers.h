/*
 * The file members of an LZH archive, walked by their headers only (no unpacking): where
 * each member's header begins and the name it carries, so that `unpack` can hand the
 * library's tw_unpack the archive from that member on (tw_unpack unpacks the first file
 * member of what it is given).
 *
 * Header layouts (integers little-endian, offsets from the member's first byte): levels 0
 * and 1: 0 header size h, 2 method, 7 packed size (level 1: with the extended headers),
 * 20 level, 21 name length n, 22 name; the next member at 2 + h + packed size; level 1's
 * extended headers follow the 2 + h bytes (the size of the first in the last two of them).
 * Level 2: 0 whole header size (16 bits), 24 size of the first extended header, 26 the
 * extended headers; level 3: 24 whole header size (32 bits), 28 first extended header size,
 * 32 the extended headers; the next member at whole header size + packed size. An
 * extended header is a type byte, its data and the next one's size (16 bits; 32 at level
 * 3); type 0x01 holds the file name. A member whose first byte is 0 ends the archive.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LzhMember {
    size_t offset = 0;  // where its header begins in the archive
    std::string name;   // as stored (bytes; may hold folders before it), "" when none
};

// The file members (directory entries, "-lhd-", left out). False with `why` when the data
// is not an archive or a header is cut or damaged (the members before it are in `out`).
bool lzhMembers(const uint8_t* data, size_t size, std::vector<LzhMember>& out, std::string& why);
