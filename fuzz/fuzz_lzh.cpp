/*
 * libFuzzer target for the LZH archive reader: lzhFindFirstMember over arbitrary bytes (an
 * exactly sized copy, so AddressSanitizer reports any read past it), then, for members of up
 * to 1 MiB, lzhExtractFirstMember and lzhCopyMemberPath. A refusal must name its reason; a
 * member found must lie inside the bytes, with a level, method and size in range; an
 * extraction must agree with the search and give bytes whose CRC-16 is the stored one.
 * Then a walk over every member (lzhNextMember, extracting those up to 1 MiB): each step
 * moves forward inside the bytes, or ends, or stops at a damaged header with a reason.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lh5/Lh5Decode.h"
#include "lh5/LzhArchive.h"

namespace {

constexpr uint32_t kMaxExtracted = 1u << 20;  // bytes; larger members are only searched

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Walks every member: found and refused members lie inside the bytes and move the walk on;
// an extraction gives bytes with the stored CRC or kLzhMsgDepack.
void walkMembers(const uint8_t* begin, size_t size) {
    size_t pos = 0;
    for (;;) {
        LzhMemberInfo member;
        const char* message = nullptr;
        const size_t before = pos;
        const int walk = lzhNextMember(begin, size, &pos, &member, &message);
        check(pos >= before && pos <= size);  // directories skipped, if any
        if (walk == kLzhWalkEnd) return;
        if (walk == kLzhWalkDamaged) {
            check(message != nullptr && message[0] != 0);
            return;
        }
        check(pos > before && pos <= size);
        check(member.data >= begin && member.dataBytes <= size - size_t(member.data - begin));
        if (walk == kLzhWalkRefused) {
            check(message != nullptr && message[0] != 0);
            continue;
        }
        check(walk == kLzhWalkFound);
        check(member.unpackedBytes >= 1 && member.unpackedBytes <= kLzhMaxUnpackedBytes);
        if (member.unpackedBytes > kMaxExtracted) continue;
        uint8_t* image = nullptr;
        if (lzhExtractMember(member, &image, &message) == 1) {
            check(lh5Crc16(image, member.unpackedBytes) == member.crc);
        } else {
            check(image == nullptr && std::strcmp(message, kLzhMsgDepack) == 0);
        }
        std::free(image);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size != 0) std::memcpy(copy.get(), data, size);
    const uint8_t* begin = copy.get();

    LzhMemberInfo info;
    const char* message = nullptr;
    const int found = lzhFindFirstMember(begin, size, &info, &message);
    if (found == 0) {
        check(message != nullptr && message[0] != 0);
    } else {
        check(found == 1);
        check(info.level >= 0 && info.level <= 3);
        check(info.methodCode == kLzhStored || info.methodCode == kLzhLh5 ||
              info.methodCode == kLzhLh6 || info.methodCode == kLzhLh7);
        check(info.unpackedBytes >= 1 && info.unpackedBytes <= kLzhMaxUnpackedBytes);
        check(info.data >= begin && info.dataBytes <= size - size_t(info.data - begin));
        check(info.dataBytes <= info.packedBytes);
        check(info.name == nullptr || (info.name >= begin && info.nameBytes <= size));
        char* path = lzhCopyMemberPath(info);
        check(path != nullptr);
        std::free(path);
    }
    walkMembers(begin, size);
    if (found == 1 && info.unpackedBytes > kMaxExtracted) return 0;

    uint8_t* image = nullptr;
    size_t imageSize = 0;
    LzhMemberInfo extracted;
    const char* extractMessage = nullptr;
    const int result =
        lzhExtractFirstMember(begin, size, &image, &imageSize, &extracted, &extractMessage);
    if (result == 1) {
        check(found == 1 && imageSize == info.unpackedBytes && image != nullptr);
        check(lh5Crc16(image, imageSize) == info.crc);
        check(std::memcmp(extracted.method, info.method, sizeof info.method) == 0);
    } else {
        check(image == nullptr && imageSize == 0 && extractMessage != nullptr);
        // The search refused with the same text, or the data did not decode.
        check(found == 1 ? std::strcmp(extractMessage, kLzhMsgDepack) == 0
                         : std::strcmp(extractMessage, message) == 0);
    }
    std::free(image);
    return 0;
}
