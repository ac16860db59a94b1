/*
 * libFuzzer target for the -lh5-/-lh6-/-lh7- decoder. The input is a test record (u32 unpacked
 * size, u16 CRC, packed bits); the size's top two bits choose the method (0 or 3: -lh5-,
 * 1: -lh6-, 2: -lh7-), the rest is cut to 20000 bytes: past the 8192-byte dictionary,
 * small enough for many runs a second. The library and the plain reference decoder must agree: same
 * result, and the same bytes whenever the result is 0 or -1. The output buffer is exactly u bytes,
 * so AddressSanitizer reports any write past it.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lh5/Lh5Decode.h"
#include "tests/lh5/Lh5Reference.h"
#include "tests/lh5/Lh5TestData.h"

using namespace tarnwhistle;  // the engine's names

constexpr uint32_t kMaxUnpacked = 20000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > (1u << 20)) return 0;
    std::vector<uint8_t> record(data, data + size);
    uint32_t unpacked = record[0] | record[1] << 8 | record[2] << 16 | uint32_t(record[3]) << 24;
    const unsigned choice = unpacked >> 30;
    const int method = choice == 1 ? kLzhLh6 : choice == 2 ? kLzhLh7 : kLzhLh5;
    unpacked %= kMaxUnpacked + 1;
    for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(unpacked >> (8 * i));

    // Exactly u bytes on the heap, so any write past the end is caught.
    std::unique_ptr<uint8_t[]> out(unpacked ? new uint8_t[unpacked] : nullptr);
    const int result = lh5test::decodeRecord(record.data(), size, out.get(), method);
    if (result != kLh5Ok && result != kLh5CrcMismatch && result != kLh5CorruptStream) std::abort();

    std::vector<uint8_t> ref;
    const int refResult =
        lh5ref::decodeRecord(record.data(), static_cast<uint32_t>(size), ref, method);
    if (refResult != result) std::abort();
    if (result != kLh5CorruptStream && unpacked != 0 &&
        std::memcmp(out.get(), ref.data(), unpacked) != 0) {
        std::abort();
    }
    return 0;
}
