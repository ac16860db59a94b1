/*
 * ChipEmulator effect voices, starting and stopping: digidrums (unsigned 8-bit samples played
 * straight into a voice's amplitude, position 17.15 fixed point), SID voices (the volume
 * register switched between a value and 0 by a 32-bit phase whose sign is the switch) and the
 * sync-buzzer record. Timer frequencies arrive in Hz and become per-sample steps here; the
 * per-sample stepping is in ChipGenerate.cpp.
 */
#include "chip/ChipEmulator.h"

#include "chip/ChipTables.h"
#include "chip/StepConversion.h"

namespace tarnwhistle {


void ChipEmulator::startDrum(int voice, const uint8_t* data, uint32_t size, int32_t rateHz) {
    if (!isChipVoice(voice)) return;
    SpecialVoice& v = voices[voice];
    if (size == 0 || data == nullptr) {
        v.drumActive = 0;
        v.drumData = nullptr;
        return;
    }
    v.drumSize = size;
    v.drumData = data;
    v.drumPos = 0;
    // rate * 32768 / sampleRate in 64 bits, truncating toward zero; a sample rate of 0 gives
    // a standing drum instead of a division by zero.
    const int64_t step = sampleRate == 0 ? 0 : int64_t{rateHz} * 32768 / sampleRate;
    v.drumStep = static_cast<int32_t>(static_cast<uint32_t>(step));  // low 32 bits
    v.drumActive = 1;
}

void ChipEmulator::stopDrums() {
    for (SpecialVoice& v : voices) {
        v.drumActive = 0;
        v.drumData = nullptr;
    }
}

void ChipEmulator::stopSid(int voice) {
    if (!isChipVoice(voice)) return;
    voices[voice].sidActive = 0;
}

void ChipEmulator::startSid(int voice, int32_t timerFreqHz, int32_t volume) {
    if (!isChipVoice(voice)) return;
    SpecialVoice& v = voices[voice];
    v.sidStep = static_cast<int32_t>(stepFromDouble(timerFreqHz * -2147483648.0 / sampleRate));
    v.sidVolume = volume & 15;
    v.sidActive = 1;
}

void ChipEmulator::startSinusSid(int voice, int32_t timerFreqHz, int32_t volume) {
    (void)voice;
    (void)timerFreqHz;
    (void)volume;
}

void ChipEmulator::startBuzzer(int32_t timerFreqHz, int32_t shape) {
    buzzerShape = shape & 15;
    buzzerStep = static_cast<int32_t>(stepFromDouble(timerFreqHz * -2147483648.0 / sampleRate));
    buzzerActive = 1;
}

void ChipEmulator::stopBuzzer() {
    buzzerActive = 0;
}

}  // namespace tarnwhistle
