// Post-processing stage: setter conversions, the (1, 2, 1) / 4 low-pass, echo, feedback delay,
// block splitting and the ring.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "music/PostProcessor.h"

using namespace tarnwhistle;  // the engine's names

namespace {

// PostProcessor holds a 16 KiB ring; keep it off the stack.
std::unique_ptr<PostProcessor> makeStage() {
    // Each test builds its own stage, so ring, ringPos, echo, delay and filter history all begin
    // at the construction defaults checked below.
    return std::make_unique<PostProcessor>();
}

// Runs `input` through the stage in calls of `callSize` samples and returns the output.
std::vector<int16_t> run(PostProcessor& stage, std::vector<int16_t> input, int32_t callSize) {
    // The vector is taken by value, processed in place and returned, so the caller's copy stays as
    // it was; the last call gets the remainder, e.g. 9000 samples in calls of 2205 make four full
    // calls and one of 180.
    for (size_t at = 0; at < input.size(); at += static_cast<size_t>(callSize)) {
        const int32_t n = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(callSize), input.size() - at));
        stage.postProcess(input.data() + at, n);
    }
    return input;
}

// There is no bounds check, so at must be below length.
std::vector<int16_t> impulse(size_t length, size_t at, int16_t value) {
    std::vector<int16_t> v(length, 0);
    v[at] = value;
    return v;
}

// Echo 2205 samples and gain 128 equal what setEcho gives for 50 ms and 50 % in the first setter
// case below; delay 441 equals its 10 ms.
TEST(PostProcessor, ConstructionGivesTheDefaults) {
    auto stage = makeStage();
    EXPECT_EQ(stage->echoOn, 0);
    EXPECT_EQ(stage->delayOn, 0);
    EXPECT_EQ(stage->lowPassOn, 1);
    EXPECT_EQ(stage->echoDelay, 2205);
    EXPECT_EQ(stage->echoGain, 128);
    EXPECT_EQ(stage->delayDelay, 441);
    EXPECT_EQ(stage->delayGain, 128);
    EXPECT_EQ(stage->ringPos, 0);
}

TEST(PostProcessor, SettersConvertMillisecondsAndPercentTruncating) {
    struct Case {
        int32_t ms, percent, samples, gain;
    };
    // Samples come out as ms * 44.1 and gain as percent * 256 / 100, both cut toward zero: 1 ms
    // gives 44, 92 ms gives 4057, 33 % gives 84, and -1 gives -44 and -2; 0 and 150 % show there
    // is no clamping.
    const Case cases[] = {
        {50, 50, 2205, 128}, {10, 100, 441, 256}, {1, 33, 44, 84},
        {92, 1, 4057, 2},    {0, 150, 0, 384},    {-1, -1, -44, -2},
    };
    for (const Case& c : cases) {
        auto stage = makeStage();
        // Off (first argument 0) still stores both converted values.
        stage->setEcho(0, c.ms, c.percent);
        EXPECT_EQ(stage->echoDelay, c.samples) << c.ms << " ms";
        EXPECT_EQ(stage->echoGain, c.gain) << c.percent << " %";
        stage->setDelay(0, c.ms, c.percent);
        EXPECT_EQ(stage->delayDelay, c.samples) << c.ms << " ms";
        EXPECT_EQ(stage->delayGain, c.gain) << c.percent << " %";
    }
}

TEST(PostProcessor, EchoAndDelayExcludeEachOther) {
    auto stage = makeStage();
    stage->setDelay(1, 10, 50);
    stage->setEcho(0, 10, 50);
    EXPECT_EQ(stage->delayOn, 1) << "echo off leaves the delay";
    stage->setEcho(1, 10, 50);
    EXPECT_EQ(stage->echoOn, 1);
    EXPECT_EQ(stage->delayOn, 0) << "echo on turns the delay off";
    stage->setDelay(0, 10, 50);
    EXPECT_EQ(stage->echoOn, 1) << "delay off leaves the echo";
    stage->setDelay(1, 10, 50);
    EXPECT_EQ(stage->echoOn, 0) << "delay on turns the echo off";
    stage->setLowPass(0);
    EXPECT_EQ(stage->lowPassOn, 0);
}

TEST(PostProcessor, AllOffLeavesBufferAndRingUntouched) {
    auto stage = makeStage();
    std::vector<int16_t> warm(100, 1234);
    stage->postProcess(warm.data(), 100);  // ring holds 1234 at 0..99, ringPos 100
    // With echo, delay and low-pass all off, full-scale values pass unchanged and neither the ring
    // nor ringPos moves past the warm-up's 100 samples.
    stage->setLowPass(0);
    std::vector<int16_t> input = {5, -7, 32767, -32768, 0};
    const std::vector<int16_t> output = run(*stage, input, 5);
    EXPECT_EQ(output, input);
    EXPECT_EQ(stage->ringPos, 100);
    EXPECT_EQ(stage->ring[99], 1234);
    EXPECT_EQ(stage->ring[100], 0);
}

TEST(PostProcessor, LowPassExamples) {
    struct Case {
        const char* name;
        std::vector<int16_t> input;
        std::vector<int16_t> expected;
    };
    // The expectations follow out = (h0 + 2 * h1 + x) >> 2 from a zero history with an arithmetic
    // shift: 1000 gives 250, then (0 + 2000 + 1000) >> 2 = 750; -3 >> 2 is -1; for the swing, (0 +
    // 65534 - 32768) >> 2 = 8191 and (32767 - 65536 + 32767) >> 2 = -1, so the sums need more than
    // 16 bits.
    const Case cases[] = {
        {"constant 1000 settles on the third sample",
         {1000, 1000, 1000, 1000},
         {250, 750, 1000, 1000}},
        {"impulse 4000 spreads 1, 2, 1", {0, 0, 4000, 0, 0, 0}, {0, 0, 1000, 2000, 1000, 0}},
        {"negative sums round toward minus infinity", {-1, 0, 0, -3}, {-1, -1, -1, -1}},
        {"full-scale swing stays in 16 bits", {32767, -32768, 32767, -32768}, {8191, 8191, -1, -1}},
    };
    for (const Case& c : cases) {
        auto stage = makeStage();
        EXPECT_EQ(run(*stage, c.input, static_cast<int32_t>(c.input.size())), c.expected) << c.name;
    }
}

TEST(PostProcessor, LowPassOutputDoesNotDependOnHowTheStreamIsCut) {
    std::vector<int16_t> input(9000);
    uint32_t seed = 12345;
    for (int16_t& s : input) {
        // A fixed-seed linear congruential sequence, keeping the top 16 bits, gives the same noise
        // on every run.
        seed = seed * 1664525u + 1013904223u;  // wraps mod 2^32
        s = static_cast<int16_t>(seed >> 16);
    }
    auto whole = makeStage();
    const std::vector<int16_t> expected = run(*whole, input, 9000);
    // Calls of 1 carry both history samples across every call; 4096 and 5000 reach the ring size
    // and go past it.
    for (int32_t callSize : {1, 2, 3, 882, 2205, 4096, 5000}) {
        auto stage = makeStage();
        EXPECT_EQ(run(*stage, input, callSize), expected) << "calls of " << callSize;
    }
}

// 5000 samples leave ringPos at 5000 - 4096 = 904, so the ring holds 4096 samples; its entries and
// the history are the raw inputs, since the filtered ramp would be i - 1.
TEST(PostProcessor, LongCallIsCutIntoRingSizedBlocks) {
    auto stage = makeStage();
    std::vector<int16_t> input(5000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(i);
    stage->postProcess(input.data(), 5000);
    EXPECT_EQ(stage->ringPos, 904);
    EXPECT_EQ(stage->ring[903], 4999) << "second block of 904 wrapped to the ring start";
    EXPECT_EQ(stage->ring[904], 904) << "first block still there past the wrap";
    EXPECT_EQ(stage->lowPassHistory[0], 4998);
    EXPECT_EQ(stage->lowPassHistory[1], 4999);
}

// 10 ms at 100 % gives delay 441 and gain 256; the impulse at 5 comes back once at 446 at full
// level, and unlike the feedback delay no later repeat follows.
TEST(PostProcessor, EchoRepeatsTheInputOnceAfterTheDelay) {
    auto stage = makeStage();
    stage->setLowPass(0);
    stage->setEcho(1, 10, 100);
    const std::vector<int16_t> output = run(*stage, impulse(2000, 5, 20000), 2000);
    for (size_t i = 0; i < output.size(); ++i) {
        const int16_t expected = (i == 5 || i == 5 + 441) ? 20000 : 0;
        ASSERT_EQ(output[i], expected) << "sample " << i;
    }
}

TEST(PostProcessor, EchoClampsTheSum) {
    struct Case {
        int16_t first, later, expected;
    };
    // 30000 + 10000 and -30000 - 10000 clamp to the 16-bit limits; 1000 - 500 = 500 is in range
    // and passes as is.
    const Case cases[] = {{30000, 10000, 32767}, {-30000, -10000, -32768}, {1000, -500, 500}};
    for (const Case& c : cases) {
        auto stage = makeStage();
        stage->setLowPass(0);
        stage->setEcho(1, 10, 100);
        std::vector<int16_t> input(500, 0);
        input[0] = c.first;
        input[441] = c.later;
        EXPECT_EQ(run(*stage, input, 500)[441], c.expected) << c.first << " + " << c.later;
    }
}

TEST(PostProcessor, FeedbackDelayRepeatsWithFallingLevel) {
    auto stage = makeStage();
    stage->setLowPass(0);
    stage->setDelay(1, 10, 50);
    // Gain 128 halves each repeat, and each repeat feeds the next: 16000, 8000, ..., 500 every 441
    // samples, with calls of 1000 so the repeats cross call boundaries.
    const std::vector<int16_t> output = run(*stage, impulse(441 * 6, 0, 16000), 1000);
    const int16_t expected[] = {16000, 8000, 4000, 2000, 1000, 500};
    for (size_t i = 0; i < output.size(); ++i) {
        const int16_t want = (i % 441 == 0) ? expected[i / 441] : 0;
        ASSERT_EQ(output[i], want) << "sample " << i;
    }
}

// A block of b samples plus a delay d above 4096 would let the block's own input overwrite the
// ring entries the first samples read; the stage cuts blocks so the true past is heard.
TEST(PostProcessor, LongEchoOverRenderSizedCallsHearsTheTruePast) {
    struct Case {
        int32_t ms, callSize;
    };
    // 50 ms and 92 ms give delays 2205 and 4057; with calls of 2205 the 92 ms case has 4057 + 2205
    // above 4096, and calls of 4096 and 5000 put the other two cases past it as well.
    const Case cases[] = {{50, 2205}, {92, 2205}, {92, 4096}, {50, 5000}};
    for (const Case& c : cases) {
        auto stage = makeStage();
        stage->setLowPass(0);
        stage->setEcho(1, c.ms, 100);
        const int32_t delay = stage->echoDelay;
        const size_t at = 100;
        const std::vector<int16_t> output =
            run(*stage, impulse(at + static_cast<size_t>(delay) + 3000, at, 12345), c.callSize);
        for (size_t i = 0; i < output.size(); ++i) {
            const int16_t want = (i == at || i == at + static_cast<size_t>(delay)) ? 12345 : 0;
            ASSERT_EQ(output[i], want)
                << c.ms << " ms in calls of " << c.callSize << ", sample " << i;
        }
    }
}

// Even with echo off, setEcho clears the ring, ringPos and filter history: 1000 then gives (0 + 0
// + 1000) >> 2 = 250, where a leftover history of 3000, 3000 would give 2500.
TEST(PostProcessor, SetEchoClearsTheHistory) {
    auto stage = makeStage();
    std::vector<int16_t> input(10, 3000);
    stage->postProcess(input.data(), 10);
    stage->setEcho(0, 50, 50);
    EXPECT_EQ(stage->ringPos, 0);
    EXPECT_EQ(stage->ring[5], 0);
    EXPECT_EQ(stage->lowPassHistory[0], 0);
    EXPECT_EQ(stage->lowPassHistory[1], 0);
    std::vector<int16_t> next = {1000};
    stage->postProcess(next.data(), 1);
    EXPECT_EQ(next[0], 250) << "filter starts again from silence";
}

}  // namespace
