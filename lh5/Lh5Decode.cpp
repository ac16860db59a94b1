/*
 * -lh5- decoder (placeholder until the decoding loop lands): validates the record only.
 */
#include "lh5/Lh5Decode.h"

int lh5Decode(const uint8_t* record, uint32_t recordBytes, uint8_t* output) {
    (void)output;
    if (record == nullptr || recordBytes < 6) return kLh5CorruptStream;
    return kLh5CorruptStream;
}
