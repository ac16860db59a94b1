/*
 * HifiChip construction, registers, effect voices and output layout. Register writes turn
 * periods into tick periods in 32.32 output samples (exact integer division, rounded to
 * nearest): tone half periods 8 * P chip clocks, noise clocks and envelope steps 16 * P chip
 * clocks, drum bytes and SID switches 1 / rate seconds. The same limits as ChipEmulator hold:
 * tone periods up to 5 park the square high, noise periods up to 2 hold the noise gate open,
 * envelope period 0 freezes the envelope.
 */
#include "chip/HifiChip.h"

#include "chip/ChipModel.h"

#include <algorithm>

#include "chip/ChipTables.h"

namespace tarnwhistle {

namespace {

constexpr uint64_t kMaxPeriod = uint64_t{1} << 62;  // 2^30 samples: as good as never
// Timers are held to at most 16 ticks per output sample (only far-ultrasonic settings reach
// it, whose band-limited output is their mean level either way).
constexpr uint64_t kMinPeriod = uint64_t{1} << 28;

// num / den output samples as 32.32 fixed point, rounded to nearest (den > 0, den < 2^32).
uint64_t fixedSamples(uint64_t num, uint64_t den) {
    const uint64_t whole = num / den;
    if (whole >= (kMaxPeriod >> 32)) return kMaxPeriod;
    const uint64_t rem = num % den;
    const uint64_t fraction = ((rem << 32) + den / 2) / den;  // rem < den < 2^32: no overflow
    return std::max((whole << 32) + fraction, kMinPeriod);
}

}  // namespace

int64_t HifiTimer::ticksBefore(int64_t limit) {
    if (period == 0 || next >= limit) return 0;
    const int64_t ticks = (limit - 1 - next) / static_cast<int64_t>(period) + 1;
    next += ticks * static_cast<int64_t>(period);
    return ticks;
}

void HifiTimer::retime(uint64_t newPeriod, int64_t firstTick) {
    if (newPeriod == 0) {
        period = 0;
    } else if (period == 0) {
        next = firstTick;
        period = newPeriod;
    } else {
        const int64_t lastTick = next - static_cast<int64_t>(period);
        next = std::max<int64_t>(lastTick + static_cast<int64_t>(newPeriod), 0);
        period = newPeriod;
    }
}

HifiChip::HifiChip(uint32_t masterClockHz, uint32_t predivisor, int32_t sampleRateHz)
    : table(&stepTable()),
#if defined(__wasm_simd128__)
      packed(packedStepTable().usable ? &packedStepTable() : nullptr),
#else
      packed(nullptr),
#endif
      sampleRateHz(std::clamp(sampleRateHz, kMinRateHz, kMaxRateHz)),
      masterClock(predivisor == 0 ? masterClockHz : masterClockHz / predivisor) {
    reset();
    settleLevels();
}

void HifiChip::reset() {
    setRegister(7, 63);
    setRegister(8, 0);
    setRegister(9, 0);
    setRegister(10, 0);
    noiseOpen = true;
    noiseLfsr = 1;
    for (int voice = 0; voice < kVoiceCount; ++voice) stopSid(voice);
    stopDrums();
}

void HifiChip::setMasterClock(uint32_t hz) {
    masterClock = hz;
}

uint64_t HifiChip::clockTicksToPeriod(uint64_t chipClocks) const {
    if (masterClock == 0) return 0;
    return fixedSamples(chipClocks * static_cast<uint64_t>(sampleRateHz), masterClock);
}

uint64_t HifiChip::rateToPeriod(int32_t rateHz) const {
    if (rateHz <= 0) return 0;
    return fixedSamples(static_cast<uint64_t>(sampleRateHz), static_cast<uint64_t>(rateHz));
}

void HifiChip::recomputeTone(int voice) {
    const int32_t period = regs[2 * voice + 1] * 256 + regs[2 * voice];
    const uint64_t half = period <= 5 ? 0 : clockTicksToPeriod(8 * uint64_t(period));
    if (half == 0) {
        tone[voice].period = 0;
        toneHigh[voice] = true;  // parked high: the gate stays open
        return;
    }
    tone[voice].retime(half, static_cast<int64_t>(half));
}

void HifiChip::recomputeNoise() {
    const int32_t period = regs[6];
    const uint64_t clocks = period <= 2 ? 0 : clockTicksToPeriod(16 * uint64_t(period));
    if (clocks == 0) {
        noise.period = 0;
        noiseOpen = true;  // parked with its gate open
        return;
    }
    noise.retime(clocks, static_cast<int64_t>(clocks));
}

void HifiChip::recomputeEnvelope() {
    const int32_t period = regs[12] * 256 + regs[11];
    const uint64_t step = period == 0 ? 0 : clockTicksToPeriod(16 * uint64_t(period));
    envelope.retime(step, static_cast<int64_t>(step));  // 0: frozen on its level
}

void HifiChip::setRegister(int32_t reg, int32_t value) {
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
            recomputeNoise();
            break;
        case 7:
            for (int i = 0; i < kVoiceCount; ++i) {
                toneOff[i] = (value >> i) & 1;
                noiseOff[i] = (value >> (3 + i)) & 1;
            }
            break;
        case 8:
        case 9:
        case 10: {
            const int voice = reg - 8;
            fixedLevel[voice] = volumeTable[value & 15];
            envMode[voice] = (value & 0x10) != 0;
            break;
        }
        case 11:
        case 12:
            recomputeEnvelope();
            break;
        default:  // 13
            envShape = value;
            envColumn = 0;
            envRepeat = 0;
            envelope.next = static_cast<int64_t>(envelope.period);  // restart the step count
            break;
    }
}

int32_t HifiChip::getRegister(int32_t reg) const {
    if (reg < 0 || reg >= kRegisterCount) return -1;
    return regs[reg];
}

void HifiChip::startDrum(int voice, const uint8_t* data, uint32_t size, int32_t rateHz) {
    if (!isChipVoice(voice)) return;
    Drum& d = drums[voice];
    if (size == 0 || data == nullptr) {
        d.active = false;
        d.data = nullptr;
        return;
    }
    d.data = data;
    d.size = size;
    d.index = 0;
    d.active = true;
    d.timer.period = rateToPeriod(rateHz);  // 0: the first byte stands
    d.timer.next = static_cast<int64_t>(d.timer.period);
}

void HifiChip::stopDrums() {
    for (Drum& d : drums) {
        d.active = false;
        d.data = nullptr;
    }
}

void HifiChip::stopSid(int voice) {
    if (!isChipVoice(voice)) return;
    sids[voice].active = false;
}

void HifiChip::startSid(int voice, int32_t timerFreqHz, int32_t volume) {
    if (!isChipVoice(voice)) return;
    Sid& s = sids[voice];
    s.timer.retime(rateToPeriod(timerFreqHz), 0);  // a new timer switches at once
    s.volume = volume & 15;
    s.active = true;
}

void HifiChip::startSinusSid(int voice, int32_t timerFreqHz, int32_t volume) {
    (void)voice;
    (void)timerFreqHz;
    (void)volume;
}

void HifiChip::startBuzzer(int32_t timerFreqHz, int32_t shape) {
    buzzerShape = shape & 15;
    buzzerFreqHz = timerFreqHz;
    buzzerOn = 1;
}

void HifiChip::stopBuzzer() {
    buzzerOn = 0;
}

bool HifiChip::setOutput(int32_t channels, const int32_t newWeights[kMaxChannels][kVoiceCount]) {
    if ((channels != 1 && channels != 2) || newWeights == nullptr) return false;
    for (int c = 0; c < channels; ++c) {
        int32_t sum = 0;
        for (int v = 0; v < kVoiceCount; ++v) {
            if (newWeights[c][v] < 0 || newWeights[c][v] > kMaxWeight) return false;
            sum += newWeights[c][v];
        }
        if (sum > kMaxWeight) return false;
    }
    const int32_t oldChannels = channelCount;
    channelCount = channels;
    for (int c = 0; c < channels; ++c) {
        for (int v = 0; v < kVoiceCount; ++v) weights[c][v] = newWeights[c][v];
    }
    // A channel that was not rendered starts settled on the current level; a kept one steps
    // to its new weights at the next sample.
    for (int c = oldChannels; c < channels; ++c) {
        uint32_t sum = 0;
        for (int v = 0; v < kVoiceCount; ++v) {
            emitted[c][v] = channelLevel(c, v, steppedAmplitude[v]);
            sum += static_cast<uint32_t>(emitted[c][v]);
        }
        integrator[c] = (sum - kOutputOffset) << kStepScaleBits;  // wraps mod 2^32
        std::fill(cells[c], cells[c] + kChunk + kStepTaps, 0u);
    }
    return true;
}

static_assert(ChipModel<HifiChip>, "the band-limited model meets the chip interface");

}  // namespace tarnwhistle
