/*
 * Frame application of TunePlayer, for any chip model with ChipEmulator's register and
 * effect operations (the exact model and the band-limited one).
 *
 * Effect timers: a frame gives a 3-bit predivisor index and an 8-bit count; the timer runs
 * at 2457600 Hz / (predivisor * count), truncated toward zero. A product of 0 means the timer
 * stands still and the effect is not started. YM2 drums use 614400 Hz / byte 12 of the frame.
 */
#pragma once

#include "music/BuiltinDrums.h"
#include "music/TunePlayer.h"

namespace tarnwhistle {

namespace frame_apply {

constexpr int32_t kTimerClockHz = 2457600;        // effect timer clock
constexpr int32_t kYm2DrumClockHz = 2457600 / 4;  // 614400 Hz, YM2 drum rate = this / count
// Timer predivisors by the 3-bit index a frame byte gives (the effect timer's prescaler
// ratios; index 0 stops the timer).
constexpr int32_t kTimerPredivisors[8] = {0, 4, 10, 16, 50, 64, 100, 200};

constexpr int32_t kRegisterFrameBytes = 14;  // registers 0..13
constexpr int32_t kEffectFrameBytes = 16;    // plus the two timer counts of YM5/YM6
constexpr uint8_t kKeepEnvelope = 0xFF;      // byte 13 value: leave the envelope running
constexpr int32_t kYm2DrumVoice = 2;         // YM2 drums play on channel C
constexpr int32_t kYm2DrumMixerBits = 0x24;  // tone and noise of channel C off
constexpr int32_t kYm2EnvelopeShape = 10;    // YM2 frames always use envelope shape 10

// predivisor * count for the predivisor index in bits 5..7 of `predivisorByte`.
inline int32_t timerProduct(uint8_t predivisorByte, uint8_t count) {
    return kTimerPredivisors[predivisorByte >> 5] * count;
}

}  // namespace frame_apply

template <ChipModel Chip>
void TunePlayer::playFrameOn(Chip& target) {
    if (state.currentFrame < 0) state.currentFrame = 0;
    if (state.currentFrame >= tune.frameCount) {
        if (loopEnabled == 0) {
            state.finished = 1;
            target.reset();
            return;
        }
        // A loop frame outside the song restarts it from the top.
        state.currentFrame = tune.loopStartFrame();
        if (state.currentFrame >= tune.frameCount) return;  // no frames at all
    }
    if (tune.frameData == nullptr || tune.frameStride < frame_apply::kRegisterFrameBytes) return;

    const uint8_t* f = tune.frameData + static_cast<size_t>(state.currentFrame) * tune.frameStride;
    for (int32_t r = 0; r <= 10; ++r) target.setRegister(r, f[r]);
    for (int voice = 0; voice < 3; ++voice) target.stopSid(voice);
    target.stopBuzzer();

    if (tune.songType == kSongYm2) {
        if (f[13] != frame_apply::kKeepEnvelope) {
            // Byte 12 of a YM2 frame is the drum timer count, not an envelope value.
            target.setRegister(11, f[11]);
            target.setRegister(12, 0);
            target.setRegister(13, frame_apply::kYm2EnvelopeShape);
        }
        const int32_t drum = f[10] & 0x7F;
        if ((f[10] & 0x80) != 0 && drum < kBuiltinDrumCount) {
            target.setRegister(7, target.getRegister(7) | frame_apply::kYm2DrumMixerBits);
            const int32_t rateHz = f[12] != 0 ? frame_apply::kYm2DrumClockHz / f[12] : 0;
            target.startDrum(frame_apply::kYm2DrumVoice, builtinDrumData[drum], builtinDrumSize[drum], rateHz);
        }
    } else if (tune.songType == kSongYm3 || tune.songType == kSongYm5 ||
               tune.songType == kSongYm6) {
        target.setRegister(11, f[11]);
        target.setRegister(12, f[12]);
        // Writing register 13 restarts the envelope; 0xFF leaves it running.
        if (f[13] != frame_apply::kKeepEnvelope) target.setRegister(13, f[13]);

        if (tune.frameStride >= frame_apply::kEffectFrameBytes) {
            if (tune.songType == kSongYm6) {
                readEffectOn(target, f, 1, 6, 14);
                readEffectOn(target, f, 3, 8, 15);
            } else if (tune.songType == kSongYm5) {
                const int32_t sidCode = (f[1] >> 4) & 3;
                if (sidCode != 0) {
                    const int32_t voice = sidCode - 1;
                    const int32_t c = frame_apply::timerProduct(f[6], f[14]);
                    if (c != 0) target.startSid(voice, frame_apply::kTimerClockHz / c, f[8 + voice] & 0x0F);
                }
                const int32_t drumCode = (f[3] >> 4) & 3;
                if (drumCode != 0) {
                    const int32_t voice = drumCode - 1;
                    const int32_t s = f[8 + voice] & 0x1F;
                    const int32_t c = frame_apply::timerProduct(f[8], f[15]);
                    if (s < tune.drumCount && c != 0) {
                        target.startDrum(voice, tune.drums[s].data, tune.drums[s].size,
                                         frame_apply::kTimerClockHz / c);
                    }
                }
            }
        }
    }
    ++state.currentFrame;
}

template <ChipModel Chip>
void TunePlayer::readEffectOn(Chip& target, const uint8_t* frame, int32_t codeByte,
                              int32_t predivisorByte, int32_t countByte) {
    const int32_t code = frame[codeByte] & 0xF0;
    if ((code & 0x30) == 0) return;
    const int32_t voice = ((code >> 4) & 3) - 1;
    const int32_t c = frame_apply::timerProduct(frame[predivisorByte], frame[countByte]);
    if (c == 0) return;
    const int32_t freqHz = frame_apply::kTimerClockHz / c;
    const int32_t x = frame[8 + voice];

    switch (code & 0xC0) {
        case 0x00:  // SID voice
            target.startSid(voice, freqHz, x & 0x0F);
            break;
        case 0x40: {  // digidrum
            const int32_t s = x & 0x1F;
            if (s < tune.drumCount)
                target.startDrum(voice, tune.drums[s].data, tune.drums[s].size, freqHz);
            break;
        }
        case 0x80:  // sinus-SID
            target.startSinusSid(voice, freqHz, x & 0x0F);
            break;
        default:  // 0xC0: sync-buzzer, no voice
            target.startBuzzer(freqHz, x & 0x0F);
            break;
    }
}

}  // namespace tarnwhistle
