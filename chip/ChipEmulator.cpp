/*
 * ChipEmulator construction and registers. Register writes turn periods into 32-bit phase
 * steps (double precision, see StepConversion.h), mixer bits into 0/0xFFFF gate masks and
 * the envelope-mode bit into a volume source, so that the per-sample loop is integer-only.
 * Tone steps are 2^32 per 16 * P chip clocks, noise steps 16.16 with 65536 per 16 * P chip
 * clocks, envelope steps 2^32 per 512 * P chip clocks (one pass of 32 levels).
 */
#include "chip/ChipEmulator.h"

#include "chip/ChipModel.h"
#include "chip/ChipTables.h"
#include "chip/StepConversion.h"

namespace tarnwhistle {

namespace {
constexpr int32_t kGateOpen = 0xFFFF;  // gate mask value: the gate lets the amplitude pass
}  // namespace

ChipEmulator::ChipEmulator(uint32_t masterClockHz, uint32_t predivisor, int32_t sampleRateHz) {
    for (VolumeSource& source : volumeSource) source = VolumeSource::kFixedVolume;
    // A predivisor of 0 would divide by zero; it counts as 1 (no division).
    masterClock = predivisor == 0 ? masterClockHz : masterClockHz / predivisor;
    sampleRate = sampleRateHz;
    reset();
}

void ChipEmulator::reset() {
    setRegister(7, 63);
    setRegister(8, 0);
    setRegister(9, 0);
    setRegister(10, 0);
    noiseOut = kGateOpen;
    noiseLfsr = 1;
    for (int voice = 0; voice < kVoiceCount; ++voice) stopSid(voice);
    // Drum data belongs to the caller and is released around a reset (tune switch).
    stopDrums();
}

void ChipEmulator::setMasterClock(uint32_t hz) {
    masterClock = hz;
}

uint32_t ChipEmulator::computeToneStep(int32_t coarse, int32_t fine) const {
    const int32_t period = (coarse & 15) * 256 + fine;
    if (period <= 5) return 0;
    const double divisor = static_cast<double>(sampleRate) * period * 8.0;
    return stepFromDouble(static_cast<double>(masterClock) / divisor * 2147483648.0);
}

uint32_t ChipEmulator::computeNoiseStep(int32_t period) const {
    const int32_t p = period & 31;
    if (p <= 2) return 0;
    const double divisor = static_cast<double>(sampleRate) * p * 8.0;
    return stepFromDouble(static_cast<double>(masterClock) / divisor * 32768.0);
}

uint32_t ChipEmulator::computeEnvelopeStep(int32_t coarse, int32_t fine) const {
    const int32_t period = coarse * 256 + fine;
    const double divisor = static_cast<double>(period) * sampleRate * 512.0;
    return stepFromDouble(static_cast<double>(masterClock) / divisor * 4294967296.0);
}

void ChipEmulator::recomputeTone(int voice) {
    toneStep[voice] = computeToneStep(regs[2 * voice + 1], regs[2 * voice]);
    if (toneStep[voice] == 0) tonePos[voice] = 0x80000000u;  // parked high: gate open
}

void ChipEmulator::setRegister(int32_t reg, int32_t value) {
    if (reg < 0 || reg >= kRegisterCount) return;  // not a register: ignored
    value &= kRegisterMasks[reg];
    regs[reg] = value;
    switch (reg) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            recomputeTone(reg / 2);
            break;
        case 6:
            noiseStep = computeNoiseStep(regs[6]);
            if (noiseStep == 0) {
                noisePos = 0;
                noiseOut = kGateOpen;
            }
            break;
        case 7:
            for (int i = 0; i < kVoiceCount; ++i) {
                toneOff[i] = (value >> i) & 1 ? kGateOpen : 0;
                noiseOff[i] = (value >> (3 + i)) & 1 ? kGateOpen : 0;
            }
            break;
        case 8:
        case 9:
        case 10: {
            const int voice = reg - 8;
            fixedVolume[voice] = volumeTable[value & 15];
            volumeSource[voice] =
                (value & 0x10) ? VolumeSource::kEnvelopeVolume : VolumeSource::kFixedVolume;
            break;
        }
        case 11:
        case 12:
            envStep = computeEnvelopeStep(regs[12], regs[11]);
            break;
        default:  // 13
            envPos = 0;
            envFirstPassDone = 0;
            envShape = value;
            break;
    }
}

int32_t ChipEmulator::getRegister(int32_t reg) const {
    if (reg < 0 || reg >= kRegisterCount) return -1;
    return regs[reg];
}

static_assert(ChipModel<ChipEmulator>, "the exact model meets the chip interface");

}  // namespace tarnwhistle
