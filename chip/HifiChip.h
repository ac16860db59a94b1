/*
 * HifiChip: the YM2149 model of ChipEmulator (the same registers and masks, volume levels,
 * envelope shapes, digidrums, SID voices and sync-buzzer record) rendered band-limited.
 * Every generator runs at its own rate and every change of a voice's level is placed at its
 * true time as a band-limited step, so nothing above half the output rate folds back, and no
 * smoothing filter runs afterwards. Cost grows with the number of level changes, not with the
 * chip clock. chip/HIFI.md describes the model.
 *
 * Units and formats:
 *  - output: signed 16-bit PCM at `sampleRate` Hz, 1 or 2 interleaved channels, running
 *    kStepDelay (15.5) samples behind the register writes; settled level of channel c =
 *    sum over voices v of round(weights[c][v] * amplitude_v / 100) - 16384, amplitudes
 *    0..10922 (volume levels) or 0..10837 (drum bytes);
 *  - times: output samples as 32.32 fixed point, counted from the start of the next sample
 *    to render (int64_t); periods: 32.32 samples between two ticks (uint64_t);
 *  - tone edges every 8 * P chip clocks, noise-register clocks and envelope steps every
 *    16 * P chip clocks, drum bytes at the drum rate, SID switches at the timer rate;
 *  - the running output sum: 2^16 per output step, uint32_t wrapping mod 2^32 (the true
 *    value always fits 32 signed bits, so the wrapped sum is exact).
 * Integer arithmetic only, except the one-time step table; the same calls give the same
 * samples on every run, however the output is cut into generate calls.
 * Registers and effects change between generate calls. All state is per object; the step
 * table is shared and constant.
 */
#pragma once

#include <cstdint>

#include "chip/ChipTables.h"
#include "chip/HifiStepTable.h"

namespace tarnwhistle {

// The clock of one generator: its next tick and the time between ticks.
struct HifiTimer {
    int64_t next = 0;     // time of the next tick, 32.32 samples from now (>= 0 once rebased)
    uint64_t period = 0;  // 32.32 samples between ticks; 0 = stopped

    // Counts the ticks before `limit` (32.32 samples from now) and moves `next` past them.
    int64_t ticksBefore(int64_t limit);

    // A new period for a counter that keeps counting: the next tick comes one new period after
    // the last one, but not before now. A stopped timer starts with its first tick at
    // `firstTick`. A period of 0 stops the timer.
    void retime(uint64_t newPeriod, int64_t firstTick);
};

class HifiChip {
  public:
    static constexpr int kRegisterCount = 14;
    static constexpr int kVoiceCount = 3;
    static constexpr int kMaxChannels = 2;
    static constexpr int32_t kMinRateHz = 8000;
    static constexpr int32_t kMaxRateHz = 192000;
    static constexpr int32_t kMaxWeight = 300;  // per voice, and per channel summed

    // masterClockHz / predivisor is the chip clock (a predivisor of 0 counts as 1);
    // sampleRateHz is the output rate, held to 8000..192000. Mono with weights 100, 100, 100;
    // ends in the reset state.
    HifiChip(uint32_t masterClockHz, uint32_t predivisor, int32_t sampleRateHz);

    // Chip state for the start of a tune: mixer 63, volumes 0, noise register 1 with its gate
    // open, every SID and drum ended. Periods, timers, the envelope and the buzzer are kept.
    void reset();

    // Stores the chip clock in Hz; each generator picks it up at its next period write.
    void setMasterClock(uint32_t hz);

    // Writes register 0..13 (others ignored) with the register's mask; a new period takes
    // effect one new period after the generator's last tick (not before now).
    void setRegister(int32_t reg, int32_t value);

    // The masked value last written to register 0..13 (a running SID's last switch included),
    // or -1 for any other number.
    int32_t getRegister(int32_t reg) const;

    // Plays `size` unsigned 8-bit samples at `rateHz` through the voice's amplitude (levels
    // byte * 255 / 6, both gates held open), replacing any drum on that voice. `data` must
    // stay valid until the drum ends, stopDrums or reset. Size 0 or null: no drum. Rate <= 0:
    // the first byte stands until replaced.
    void startDrum(int voice, const uint8_t* data, uint32_t size, int32_t rateHz);

    // Ends every drum voice; call before releasing drum data.
    void stopDrums();

    // Ends the SID of a voice; its volume register keeps the SID's last value. Its timer runs on.
    void stopSid(int voice);

    // Switches the voice's volume between `volume` & 15 and 0, timerFreqHz times a second, on
    // the voice's timer (which keeps its phase while the frequency stays the same).
    void startSid(int voice, int32_t timerFreqHz, int32_t volume);

    // Sinus-SID effect: accepted and ignored (changes nothing).
    void startSinusSid(int voice, int32_t timerFreqHz, int32_t volume);

    // Records a sync-buzzer effect (frequency and shape & 15); nothing renders it.
    void startBuzzer(int32_t timerFreqHz, int32_t shape);
    void stopBuzzer();

    // Output layout: `channels` 1 or 2; channel c sums weights[c][v] percent of voice v
    // (0..300 each, at most 300 per channel). Returns false and changes nothing for anything
    // else. Mono uses weights[0].
    bool setOutput(int32_t channels, const int32_t weights[kMaxChannels][kVoiceCount]);

    // Renders `frames` sample frames (interleaved when stereo) into `out`; frames <= 0 or a
    // null `out` does nothing.
    void generate(int16_t* out, int32_t frames);

    // Leaves the chip exactly as generate(frames) would (state and pending output), without
    // rendering all of it.
    void skip(int32_t frames);

    // Scales every output sample by q16 / 65536 (0..65536; unity by default), rounding to
    // the nearest step, before the 16-bit clamp.
    void setOutputScale(int32_t q16);

    // Starts the output at the present level as if it had always been there: pending steps
    // are dropped, so the next sample is that level with no step from an earlier one.
    void settle() { settleLevels(); }

    // Moves every generator and effect on by `frames` samples without output. The pending
    // output is left as it was: call settle before the next generate; from the
    // kSettleSamples-th sample generated after that on, the output equals an uninterrupted
    // render's.
    void advance(int32_t frames);
    static constexpr int32_t kSettleSamples = kStepTaps + 1;

    int32_t sampleRate() const { return sampleRateHz; }
    int32_t channels() const { return channelCount; }
    int32_t buzzerActive() const { return buzzerOn; }

  private:
    static constexpr int32_t kChunk = 1024;   // samples rendered per pass
    static constexpr int32_t kSkipTail = 64;  // samples skip renders (>= kStepTaps + 1)
    static constexpr int32_t kOutputOffset = 16384;

    struct Drum {
        HifiTimer timer;                // one tick per byte; stands while the voice's SID runs
        const uint8_t* data = nullptr;  // unsigned 8-bit samples, owned by the caller
        uint32_t size = 0;              // bytes
        uint32_t index = 0;             // byte now playing
        bool active = false;
    };
    struct Sid {
        HifiTimer timer;     // one tick per switch; runs whether the SID is active or not
        int32_t volume = 0;  // 4-bit volume the SID alternates with 0
        bool active = false;
        bool on = false;  // volume (true) or 0 (false) at the moment
    };

    // Generators in the event loop: tones 0-2, noise, envelope, drums 5-7, SIDs 8-10.
    enum : int { kTone = 0, kNoise = 3, kEnvelope = 4, kDrum = 5, kSid = 8, kSources = 11 };

    int32_t amplitude(int voice) const;
    int32_t channelLevel(int channel, int voice, int32_t amp) const;
    void applyEffects();
    void updateVoice(int voice, int64_t time);
    void settleLevels();
    void renderChunk(int16_t* out, int32_t len);
    void runEvents(int64_t limit);
    uint32_t tick(int source);
    void advanceAll(int64_t limit);
    void rebase(int64_t samples);
    void writeOutput(int16_t* out, int32_t len);
    void recomputeTone(int voice);
    void recomputeNoise();
    void recomputeEnvelope();
    uint64_t clockTicksToPeriod(uint64_t chipClocks) const;
    uint64_t rateToPeriod(int32_t rateHz) const;
    void clockNoise();
    void stepEnvelope(int64_t steps);
    int32_t envelopeLevel() const { return envAmplitudes[envShape][envRepeat * 32 + envColumn]; }

    const StepTable* table;             // shared band-limited step
    // The same step in 16-bit pairs for the WebAssembly SIMD path; null where not used.
    [[maybe_unused]] const PackedStepTable* packed;
    int32_t sampleRateHz;               // output rate, 8000..192000
    uint32_t masterClock;               // chip clock in Hz
    int32_t regs[kRegisterCount] = {};  // masked register shadows R0..R13

    bool toneOff[kVoiceCount] = {};        // tone gate held open (mixer bit set, or a drum)
    bool noiseOff[kVoiceCount] = {};       // noise gate held open (mixer bit set, or a drum)
    bool envMode[kVoiceCount] = {};        // voice follows the envelope (volume bit 4)
    int32_t fixedLevel[kVoiceCount] = {};  // fixed amplitude 0..10922, or a drum level

    HifiTimer tone[kVoiceCount];          // half periods of the squares (8 * P clocks)
    bool toneHigh[kVoiceCount] = {};      // square output; a parked tone stays high
    HifiTimer noise;                      // shift-register clocks (16 * P clocks)
    uint32_t noiseLfsr = 1;               // 17-bit shift register
    bool noiseOpen = true;                // noise gate
    HifiTimer envelope;                   // envelope steps (16 * P clocks); stopped = frozen
    int32_t envShape = 0;                 // 0..15
    int32_t envColumn = 0;                // level 0..31 within the pass
    int32_t envRepeat = 0;                // 0 in the first pass after a shape write, then 1
    // Amplitude per shape and column (both passes), and whether the repeating pass holds one
    // level: shared, constant (chip/ChipTables.h).
    static constexpr const uint16_t (&envAmplitudes)[16][64] = envelopeTables.amplitudes;
    static constexpr const bool (&envRepeatConstant)[16] = envelopeTables.repeatConstant;

    Drum drums[kVoiceCount];
    Sid sids[kVoiceCount];
    int32_t buzzerOn = 0;      // sync-buzzer record: active flag,
    int32_t buzzerFreqHz = 0;  // timer frequency,
    int32_t buzzerShape = 0;   // envelope shape 0..15

    int32_t channelCount = 1;
    int32_t outputScaleQ16 = 1 << 16;  // output gain, Q16 (65536 = unity)
    int32_t weights[kMaxChannels][kVoiceCount] = {{100, 100, 100}, {100, 100, 100}};
    int32_t steppedAmplitude[kVoiceCount] = {};       // amplitude last stepped in, 0..10922
    int32_t emitted[kMaxChannels][kVoiceCount] = {};  // voice level last stepped in, LSB
    uint32_t integrator[kMaxChannels] = {};           // running sum, 2^16 per LSB, wraps mod 2^32
    uint32_t cells[kMaxChannels][kChunk + kStepTaps] = {};  // pending step additions, wrap
};

}  // namespace tarnwhistle
