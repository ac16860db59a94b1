/*
 * The written interface of a YM2149 chip model: what frame application (music/FrameApply.h)
 * and the library need of a chip, met by the exact model (ChipEmulator) and the band-limited
 * one (HifiChip). Registers are written with their masks; effect voices are started and
 * stopped by voice 0..2; `advance` moves the generators on without output, `generate`
 * renders signed 16-bit samples.
 */
#pragma once

#include <concepts>
#include <cstdint>

namespace tarnwhistle {

// The YM2149's master clock in Hz on the machine the tunes were written on; the chip runs at
// it until a tune gives its own.
inline constexpr uint32_t kDefaultMasterClockHz = 2000000;

template <class Chip>
concept ChipModel = requires(Chip& chip, const Chip& constChip, const uint8_t* data,
                             int16_t* out, int32_t n) {
    chip.reset();
    chip.setMasterClock(uint32_t{});
    chip.setRegister(n, n);
    { constChip.getRegister(n) } -> std::same_as<int32_t>;
    chip.startDrum(0, data, uint32_t{}, n);
    chip.stopDrums();
    chip.startSid(0, n, n);
    chip.stopSid(0);
    chip.startSinusSid(0, n, n);
    chip.startBuzzer(n, n);
    chip.stopBuzzer();
    chip.generate(out, n);
    chip.advance(n);
};

}  // namespace tarnwhistle
