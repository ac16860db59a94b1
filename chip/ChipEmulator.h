/*
 * ChipEmulator: a register-level model of the YM2149 programmable sound generator
 * (AY-3-8910 register map): three square-wave tone voices (0, 1, 2 = channels A, B, C),
 * one noise generator, one envelope generator with 16 shapes, the mixer and a 16-step
 * logarithmic volume table, plus the digidrum, SID and sync-buzzer effect voices that
 * tune files drive on top of the plain chip.
 *
 * Units and formats:
 *  - output: signed 16-bit mono PCM at `sampleRate` Hz; raw level = sum of the three voice
 *    amplitudes (0..10922 each) - 16384, then a 1-2-1 low-pass over the whole stream;
 *  - tone phases: 32-bit accumulators advanced once per output sample, bit 31 = square wave;
 *  - noise phase: 16.16 fixed point, 65536 = one shift-register clock;
 *  - envelope position: 32-bit, bits 27..31 select one of the 32 levels of a pass;
 *  - drum position: 17.15 fixed point (byte index = drumPos >> 15);
 *  - SID phase: 32-bit, negative (bit 31 set) = volume on.
 * All phase arithmetic wraps mod 2^32 and is done on unsigned values. Periods become steps
 * (the only floating-point work) when a register is written or an effect starts; the sample
 * loop is integer-only and allocates nothing.
 *
 * Every chip owns all of its state (the low-pass history included): chips in different
 * threads render independently.
 */
#pragma once

#include <cstdint>

#include "chip/ChipTables.h"

namespace tarnwhistle {

// Drum and SID state of one voice. Positions and steps wrap mod 2^32 (kept unsigned where they
// are added; the signed views below are the documented meanings).
struct SpecialVoice {
    int32_t drumActive = 0;             // 1 while a drum sample plays on the voice
    uint32_t drumSize = 0;              // sample length in bytes
    const uint8_t* drumData = nullptr;  // unsigned 8-bit samples, owned by the caller
    uint32_t drumPos = 0;               // read position, 17.15 fixed point
    int32_t drumStep = 0;               // position increment per output sample, 17.15
    int32_t sidActive = 0;              // 1 while the SID voice runs
    int32_t sidPos = 0;                 // SID phase; negative = volume on
    int32_t sidStep = 0;                // SID phase increment per output sample
    int32_t sidVolume = 0;              // 4-bit volume the SID alternates with 0
};

// Which cell a voice's amplitude comes from.
enum class VolumeSource : int32_t {
    kFixedVolume = 0,     // fixedVolume[voice]
    kEnvelopeVolume = 1,  // envelopeVolume
};

class ChipEmulator {
  public:
    static constexpr int kRegisterCount = 14;
    static constexpr int kVoiceCount = 3;

    // masterClockHz / predivisor is the chip clock (a predivisor of 0 counts as 1);
    // sampleRateHz is the output rate. Ends in the reset state.
    ChipEmulator(uint32_t masterClockHz, uint32_t predivisor, int32_t sampleRateHz);

    // Chip state for the start of a tune: mixer 63, volumes 0, noise register 1 with its gate
    // open, every SID and every drum voice ended. Periods, steps, phases, the envelope and the
    // sync-buzzer record are kept.
    void reset();

    // Stores the chip clock in Hz; each generator picks it up at its next period write.
    void setMasterClock(uint32_t hz);

    // Writes register 0..13 (others ignored) with the register's mask and recomputes what
    // depends on it.
    void setRegister(int32_t reg, int32_t value);

    // The masked value last written to register 0..13, or -1 for any other number.
    int32_t getRegister(int32_t reg) const;

    // Renders `count` samples into `out` (count <= 0: nothing happens) and low-passes them.
    void generate(int16_t* out, int32_t count);

    // Stereo: renders `count` samples per channel, each the voices' amplitudes weighted by
    // weights[channel][voice] / 100 (truncating) - 16384, low-passed per channel (left with
    // the history generate uses, right with its own). Weights are 0..200; with every weight
    // 100 a channel equals generate's output.
    void generateStereo(int16_t* left, int16_t* right, int32_t count,
                        const int32_t weights[2][kVoiceCount]);

    // Moves every generator and effect voice on by `count` samples without producing them:
    // the chip ends in the state generate(count) would leave, except for the low-pass
    // history (the next two samples generated afterwards are filtered against the old one).
    void advance(int32_t count);

    // Plays `size` unsigned 8-bit samples at `rateHz` through the voice's amplitude, replacing
    // any drum on that voice. `data` must stay valid until the drum ends, `stopDrums` or
    // `reset`. A size of 0 or a null pointer leaves the voice without a drum.
    void startDrum(int voice, const uint8_t* data, uint32_t size, int32_t rateHz);

    // Ends every drum voice; call before releasing drum data.
    void stopDrums();

    // Ends the SID of a voice; its volume register keeps the last value the SID wrote.
    void stopSid(int voice);

    // Switches the voice's volume between `volume` & 15 and 0, timerFreqHz times a second.
    // Keeps the running SID phase.
    void startSid(int voice, int32_t timerFreqHz, int32_t volume);

    // Sinus-SID effect: accepted and ignored (changes nothing).
    void startSinusSid(int voice, int32_t timerFreqHz, int32_t volume);

    // Records a sync-buzzer effect (shape & 15 and its timer step); nothing renders it.
    void startBuzzer(int32_t timerFreqHz, int32_t shape);
    void stopBuzzer();

    // One clock of the 17-bit noise shift register; returns the toggle mask for noiseOut
    // (0xFFFF when the feedback bit is 0, else 0).
    uint32_t clockNoise();

    // Runs the drum or SID of one voice for one output sample; `cell` is fixedVolume[voice].
    void stepSpecialVoice(int voice, int32_t& cell);

    // The value the voice's volumeSource selects.
    int32_t amplitudeOf(int voice) const {
        return volumeSource[voice] == VolumeSource::kEnvelopeVolume ? envelopeVolume
                                                                    : fixedVolume[voice];
    }

    // The chip's 1-2-1 low-pass: filters `count` samples of `block` in place against the last
    // two unfiltered samples of channel `channel` (0 mono or left, 1 right) before it.
    void chipLowPass(int16_t* block, int32_t count, int channel = 0);

    // Clears the low-pass history of both channels.
    void resetFilterHistory();

    // Period-to-step conversions used by setRegister (double precision, truncated to signed
    // 64 bits, low 32 bits kept).
    uint32_t computeToneStep(int32_t coarse, int32_t fine) const;
    uint32_t computeNoiseStep(int32_t period) const;
    uint32_t computeEnvelopeStep(int32_t coarse, int32_t fine) const;

    // Chip state. Public for inspection; change it only through the operations above.
    int32_t sampleRate = 0;                       // output rate in Hz
    uint32_t masterClock = 0;                     // chip clock in Hz
    int32_t regs[kRegisterCount] = {};            // masked register shadows R0..R13
    uint32_t toneStep[kVoiceCount] = {};          // tone phase increment per sample
    uint32_t tonePos[kVoiceCount] = {};           // tone phase; bit 31 = square wave high
    int32_t fixedVolume[kVoiceCount] = {};        // fixed amplitude 0..10922 (or drum level)
    int32_t envelopeVolume = 0;                   // amplitude of the current envelope level
    int32_t toneOff[kVoiceCount] = {};            // 0xFFFF when the mixer disables the tone
    int32_t noiseOff[kVoiceCount] = {};           // 0xFFFF when the mixer disables the noise
    VolumeSource volumeSource[kVoiceCount] = {};  // amplitude cell of each voice
    uint32_t noiseStep = 0;                       // noise phase increment, 16.16
    uint32_t noisePos = 0;                        // noise phase, 16.16
    uint32_t noiseLfsr = 0;                       // 17-bit shift register (bits 0..16)
    int32_t noiseOut = 0;                         // noise gate, 0 or 0xFFFF
    uint32_t envStep = 0;                         // envelope position increment per sample
    uint32_t envPos = 0;                          // envelope position, bits 27..31 = level
    int32_t envFirstPassDone = 0;                 // 0 until envPos first wraps, then 1
    int32_t envShape = 0;                         // current shape 0..15
    // Expanded levels 0..15 per shape and column (shared, constant: chip/ChipTables.h).
    static constexpr const uint8_t (&envTable)[16][64] = envelopeTables.levels;
    SpecialVoice voices[kVoiceCount] = {};        // drum and SID state per voice
    int32_t buzzerActive = 0;                     // sync-buzzer flag
    int32_t buzzerStep = 0;                       // sync-buzzer timer step
    int32_t buzzerShape = 0;                      // sync-buzzer envelope shape 0..15
    int16_t filterHistory[2][2] = {};             // per channel: last two unfiltered samples
                                                  // before the next block, older first
    int32_t mutedVoices = 0;                      // bit v set: voice v (its drum and SID too)
                                                  // runs on but is left out of the mix

  private:
    void recomputeTone(int voice);
    void advanceNoise(uint32_t samples);

    // volumeTable[envTable[shape][column]]: the envelope amplitude of every column, so the
    // sample loop needs one lookup per sample (shared, constant).
    static constexpr const uint16_t (&envAmplitudes)[16][64] = envelopeTables.amplitudes;
    // Block rendering in chunks of at most kChunk samples (see ChipGenerate.cpp).
    static constexpr int32_t kChunk = 256;
    void renderNoiseAndEnvelope(int32_t* noiseGate, int32_t* envAmplitude, int32_t len);
    void renderVoice(int voice, const int32_t* noiseGate, const int32_t* envAmplitude, int32_t* mix,
                     int32_t len);
    int32_t renderDrum(int voice, int32_t* mix, int32_t len);
    void renderSid(int voice, const int32_t* noiseGate, int32_t* mix, int32_t len);
    void renderChunkVoice(int voice, const int32_t* noiseGate, const int32_t* envAmplitude,
                          int32_t* mix, int32_t len);
    void renderTone(int voice, const int32_t* noiseGate, const int32_t* envAmplitude, int32_t* mix,
                    int32_t from, int32_t len);
};

}  // namespace tarnwhistle
