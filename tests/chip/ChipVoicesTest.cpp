// Effect voices: drums, SID voices, their interplay, the sinus SID and the sync-buzzer record.
#include <gtest/gtest.h>

#include <vector>

#include "tests/chip/ChipTestSupport.h"

using namespace tarnwhistle;  // the engine's names

namespace {

// Renders exactly one sample and returns it, for checks of the state after each sample.
int16_t step1(ChipEmulator& chip) {
    int16_t sample;
    chip.generate(&sample, 1);
    return sample;
}

TEST_F(ChipTest, DrumPlaysEachByteForItsShareOfSamplesAndEnds) {
    const uint8_t drum[10] = {1, 128, 255, 0, 10, 20, 30, 40, 50, 60};
    chip.startDrum(1, drum, 10, 8000);
    // The step is 8000 * 32768 / 44100 = 5944.4, truncated. One byte spans 32768 position units,
    // as drumPos >> 15 shows.
    EXPECT_EQ(chip.voices[1].drumStep, 5944);
    int firstByteSamples = 0;
    int samples = 0;
    while (chip.voices[1].drumActive && samples < 1000) {
        // The index is read before generate, so it names the byte this sample plays.
        const uint32_t index = chip.voices[1].drumPos >> 15;
        step1(chip);
        EXPECT_EQ(chip.fixedVolume[1], drum[index] * 255 / 6) << "sample " << samples;
        if (index == 0) ++firstByteSamples;
        ++samples;
    }
    // Ten bytes span 327680 units, and 327680 / 5944 = 55.1, so the 56th sample carries the
    // position past the end.
    EXPECT_EQ(samples, 56);
    // Positions 0, 5944, and so on up to 29720 are the six samples below 32768.
    EXPECT_EQ(firstByteSamples, 6);
    // The last level and the open gates stay until the next mixer and volume writes.
    EXPECT_EQ(chip.fixedVolume[1], 60 * 255 / 6);
    EXPECT_EQ(chip.toneOff[1], 0xFFFF);
    EXPECT_EQ(chip.noiseOff[1], 0xFFFF);
}

TEST_F(ChipTest, DrumBytesAreLinearLevels) {
    // Each level is byte * 255 / 6 in integer division. For example, 128 * 255 / 6 = 5440 and 255
    // * 255 / 6 = 10837.
    const std::pair<uint8_t, int32_t> cases[] = {
        {0, 0}, {1, 42}, {2, 85}, {128, 5440}, {255, 10837}};
    for (const auto& [byte, level] : cases) {
        ChipEmulator fresh(kClockHz, 1, kRateHz);
        fresh.setRegister(10, 0x1F);  // envelope mode: the drum overrides it
        fresh.startDrum(2, &byte, 1, 100);
        step1(fresh);
        EXPECT_EQ(fresh.fixedVolume[2], level) << int(byte);
        // The drum switches voice 2 from the envelope to fixed volume, so amplitudeOf reports the
        // drum's level.
        EXPECT_EQ(fresh.amplitudeOf(2), level) << int(byte);
        EXPECT_EQ(fresh.volumeSource[2], VolumeSource::kFixedVolume);
    }
}

TEST_F(ChipTest, DrumSoundsWhateverTheMixerSaysUntilItEnds) {
    std::vector<uint8_t> drum(40);
    // The bytes fall from 200 in steps of 4. 22050 Hz means two samples per byte, so the 40 bytes
    // end exactly at the 80th sample.
    for (size_t i = 0; i < drum.size(); ++i) drum[i] = static_cast<uint8_t>(200 - 4 * i);
    ChipEmulator closed(kClockHz, 1, kRateHz);
    ChipEmulator open(kClockHz, 1, kRateHz);
    for (ChipEmulator* c : {&closed, &open}) {
        c->setRegister(4, 100);  // voice 2 tone period
        c->setRegister(6, 5);
        c->startDrum(2, drum.data(), 40, 22050);
    }
    closed.setRegister(7, 0x1B);  // voice 2 tone and noise on
    open.setRegister(7, 0x3F);
    const std::vector<int16_t> a = render(closed, 80);
    const std::vector<int16_t> b = render(open, 80);
    ASSERT_EQ(closed.voices[2].drumActive, 0);
    // Equal streams show the drum kept voice 2's gates open whatever register 7 said.
    EXPECT_EQ(a, b);
    // The next mixer write decides again: voice 2's tone gates it once more.
    closed.setRegister(7, 0x1B);
    EXPECT_EQ(closed.toneOff[2], 0);
    EXPECT_EQ(closed.noiseOff[2], 0);
}

TEST_F(ChipTest, DrumEdgeCases) {
    // 131073 bytes is one more than the 2^17 bytes the 32-bit position can index.
    std::vector<uint8_t> big(131073, 7);
    big[0] = 100;
    const uint8_t small[4] = {9, 8, 7, 6};

    // Rate 0: holds the first byte and never ends.
    chip.startDrum(0, small, 4, 0);
    render(chip, 1000);
    EXPECT_EQ(chip.voices[0].drumActive, 1);
    EXPECT_EQ(chip.voices[0].drumPos, 0u);
    // The drum still plays the first byte, at 9 * 255 / 6 = 382.
    EXPECT_EQ(chip.fixedVolume[0], 9 * 255 / 6);

    // Size 0 or no data leaves the voice without a drum, ending the one it had.
    chip.startDrum(0, small, 0, 8000);
    EXPECT_EQ(chip.voices[0].drumActive, 0);
    chip.startDrum(1, nullptr, 4, 8000);
    EXPECT_EQ(chip.voices[1].drumActive, 0);

    // A negative rate ends the drum after its first sample.
    chip.startDrum(1, small, 4, -8000);
    step1(chip);
    EXPECT_EQ(chip.voices[1].drumActive, 0);
    EXPECT_EQ(chip.fixedVolume[1], 9 * 255 / 6);

    // At one byte per sample a drum longer than the 17-bit position range ends when the
    // position wraps instead of replaying its start.
    chip.startDrum(2, big.data(), static_cast<uint32_t>(big.size()), kRateHz);
    // After 131071 samples the position is 2^32 - 32768. The next sample plays byte 131071, a 7,
    // and wraps to 0, which ends the drum.
    ASSERT_EQ(chip.voices[2].drumStep, 32768);
    render(chip, 131071);
    EXPECT_EQ(chip.voices[2].drumActive, 1);
    step1(chip);
    EXPECT_EQ(chip.voices[2].drumActive, 0);
    EXPECT_EQ(chip.fixedVolume[2], 7 * 255 / 6);
}

TEST_F(ChipTest, StopDrumsAndResetEndEveryDrumVoice) {
    // Only the first byte is 50; the rest are 0.
    const uint8_t drum[100] = {50};
    for (bool viaReset : {false, true}) {
        ChipEmulator fresh(kClockHz, 1, kRateHz);
        for (int voice = 0; voice < 3; ++voice) fresh.startDrum(voice, drum, 100, 4000);
        render(fresh, 10);
        if (viaReset) {
            fresh.reset();
        } else {
            fresh.stopDrums();
        }
        const ChipEmulator stopped = fresh;
        render(fresh, 50);
        for (int voice = 0; voice < 3; ++voice) {
            EXPECT_EQ(fresh.voices[voice].drumActive, 0) << viaReset << voice;
            EXPECT_EQ(fresh.voices[voice].drumData, nullptr) << viaReset << voice;
            // Stopping clears the flag and the data pointer but keeps drumPos, and the 50 later
            // samples do not move it.
            EXPECT_EQ(fresh.voices[voice].drumPos, stopped.voices[voice].drumPos);
        }
    }
}

TEST_F(ChipTest, SidStepsFollowTheTimerFrequency) {
    const std::pair<int32_t, int32_t> cases[] = {
        {1000, -48695774},  {3000, -146087322}, {0, 0},
        {44100, INT32_MIN}, {88200, 0},         {-1000, 48695774},
    };
    for (const auto& [freq, step] : cases) {
        chip.startSid(1, freq, 0x2F);
        EXPECT_EQ(chip.voices[1].sidStep, step) << freq;
        // Only the low four bits of 0x2F are kept as the volume, 15.
        EXPECT_EQ(chip.voices[1].sidVolume, 15);
        EXPECT_EQ(chip.voices[1].sidActive, 1);
    }
}

TEST_F(ChipTest, SidSwitchesTheVolumeRegisterAtTheTimerRate) {
    chip.startSid(0, 1000, 15);
    std::vector<std::pair<int32_t, int>> runs;  // (register value, samples)
    // Over one second of samples, count the runs of equal register-8 values.
    for (int n = 0; n < kRateHz; ++n) {
        step1(chip);
        const int32_t value = chip.getRegister(8);
        if (runs.empty() || runs.back().first != value) {
            runs.push_back({value, 0});
        }
        ++runs.back().second;
        // Volume 15 sets level 10922, and volume 0 sets 20.
        EXPECT_EQ(chip.fixedVolume[0], value ? 10922 : 20);
    }
    // A 1000 Hz timer switches every 44.1 samples, which is about 1000 runs per second.
    ASSERT_GT(runs.size(), 900u);
    // The first run is a single sample at 0. The last run is skipped, since the end of the second
    // can cut it short.
    EXPECT_EQ(runs[0], std::make_pair(0, 1));
    int total = 0;
    for (size_t r = 1; r + 1 < runs.size(); ++r) {
        EXPECT_EQ(runs[r].first, r % 2 ? 15 : 0) << "run " << r;
        EXPECT_TRUE(runs[r].second == 44 || runs[r].second == 45) << "run " << r;
        total += runs[r].second;
    }
    // Over the complete runs the mean length must be 44100 / 1000 = 44.1, so 44- and 45-sample
    // runs mix in that ratio.
    EXPECT_NEAR(total / double(runs.size() - 2), 44.1, 0.01);
}

TEST_F(ChipTest, SidOverridesTheFramesVolumeAndKeepsItsPhase) {
    chip.startSid(2, 2000, 9);
    render(chip, 100);
    chip.setRegister(10, 0x1F);  // the frame's write: envelope mode, volume 15
    const int32_t sidPos = chip.voices[2].sidPos;
    step1(chip);
    // The SID writes volume 9 while sidPos is negative and 0 otherwise. This replaces the frame's
    // envelope-mode write and keeps voice 2 on fixed volume.
    EXPECT_EQ(chip.getRegister(10), sidPos < 0 ? 9 : 0);
    EXPECT_EQ(chip.volumeSource[2], VolumeSource::kFixedVolume);

    // stopSid keeps the register, the phase and the step; startSid keeps the phase.
    chip.stopSid(2);
    const ChipEmulator stopped = chip;
    EXPECT_EQ(chip.voices[2].sidActive, 0);
    render(chip, 10);
    EXPECT_EQ(chip.getRegister(10), stopped.getRegister(10));
    EXPECT_EQ(chip.voices[2].sidStep, stopped.voices[2].sidStep);
    // While stopped, the phase still advances by the step each sample, wrapping in 32 bits, hence
    // the unsigned casts.
    EXPECT_EQ(static_cast<uint32_t>(chip.voices[2].sidPos),
              static_cast<uint32_t>(stopped.voices[2].sidPos) +
                  10u * static_cast<uint32_t>(stopped.voices[2].sidStep));
    const int32_t running = chip.voices[2].sidPos;
    chip.startSid(2, 2000, 9);
    EXPECT_EQ(chip.voices[2].sidPos, running);
}

TEST_F(ChipTest, DrumWaitsWhileTheSidOfItsVoiceRuns) {
    const uint8_t drum[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    chip.startDrum(0, drum, 8, 11025);  // 4 samples per byte
    render(chip, 5);
    // After 5 samples at 8192 per sample the position is 40960, inside byte 1.
    const uint32_t position = chip.voices[0].drumPos;
    chip.startSid(0, 1000, 15);
    render(chip, 200);
    // While the SID runs, the drum position stands still, and the SID's levels 10922 or 20 replace
    // the drum's.
    EXPECT_EQ(chip.voices[0].drumPos, position);
    EXPECT_EQ(chip.voices[0].drumActive, 1);
    EXPECT_TRUE(chip.fixedVolume[0] == 10922 || chip.fixedVolume[0] == 20);
    chip.stopSid(0);
    step1(chip);
    // The first sample after stopSid plays byte 1 (20) and moves on by 8192. The remaining 26
    // samples to the end at 8 * 32768 fit within the 40 rendered next.
    EXPECT_EQ(chip.fixedVolume[0], drum[position >> 15] * 255 / 6);
    EXPECT_EQ(chip.voices[0].drumPos, position + 8192u);
    render(chip, 40);
    EXPECT_EQ(chip.voices[0].drumActive, 0);
}

TEST_F(ChipTest, SinusSidAndBuzzerLeaveTheSoundAlone) {
    chip.setRegister(7, 0x38);
    chip.setRegister(0, 99);
    chip.setRegister(8, 0x10);
    chip.setRegister(11, 3);
    chip.setRegister(13, 12);
    ChipEmulator twin = chip;

    chip.startSinusSid(1, 3000, 12);
    // startSinusSid changes none of the fields sameState compares.
    EXPECT_TRUE(sameState(chip, twin));

    chip.startBuzzer(5000, 0x1A);
    EXPECT_EQ(chip.buzzerActive, 1);
    // The shape keeps the low four bits of 0x1A, which is 10. The step is minus 5000 * 2^31 /
    // 44100, truncated, giving -243478871.
    EXPECT_EQ(chip.buzzerShape, 10);
    EXPECT_EQ(chip.buzzerStep, -243478871);
    const std::vector<int16_t> withBuzzer = render(chip, 2000);
    // Both chips render the same 2000 samples, so the buzzer does not reach the output.
    EXPECT_EQ(render(twin, 2000), withBuzzer);
    chip.stopBuzzer();
    EXPECT_EQ(chip.buzzerActive, 0);
    // stopBuzzer keeps the shape, and reset keeps the step.
    EXPECT_EQ(chip.buzzerShape, 10);
    chip.reset();
    EXPECT_EQ(chip.buzzerStep, -243478871);
}

TEST_F(ChipTest, SampleRateZeroGivesStandingEffectsInsteadOfADivisionByZero) {
    // At sample rate 0 every effect step comes out 0, for 1000 Hz and for 0 Hz, and the drum still
    // counts as active.
    ChipEmulator zeroRate(kClockHz, 1, 0);
    const uint8_t drum[2] = {3, 4};
    zeroRate.startDrum(0, drum, 2, 8000);
    EXPECT_EQ(zeroRate.voices[0].drumStep, 0);
    EXPECT_EQ(zeroRate.voices[0].drumActive, 1);
    for (int32_t freq : {1000, 0}) {
        zeroRate.startSid(1, freq, 5);
        EXPECT_EQ(zeroRate.voices[1].sidStep, 0) << freq;
        zeroRate.startBuzzer(freq, 3);
        EXPECT_EQ(zeroRate.buzzerStep, 0) << freq;
    }
}

TEST_F(ChipTest, VoiceNumbersOutsideZeroToTwoAreIgnored) {
    const uint8_t drum[4] = {1, 2, 3, 4};
    const ChipEmulator before = chip;
    // Voices -1, 3 and 1000 lie outside 0 to 2. None of the calls may change any compared field.
    for (int voice : {-1, 3, 1000}) {
        chip.startDrum(voice, drum, 4, 8000);
        chip.startSid(voice, 1000, 15);
        chip.stopSid(voice);
        chip.startSinusSid(voice, 1000, 15);
    }
    EXPECT_TRUE(sameState(before, chip));
}

}  // namespace
