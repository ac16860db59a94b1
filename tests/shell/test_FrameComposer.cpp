// Frame composition: bar positions and colours, the logo with the bars showing through its
// key-coloured pixels, index 0 elsewhere, and the phases' period of 180 frames.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/Display.h"
#include "shell/DisplaySetup.h"
#include "shell/FrameComposer.h"
#include "shell/SineTable.h"
#include "tests/shell/HeadlessFixture.h"

namespace {

using Picture = std::vector<uint8_t>;  // 320 x 240 indices, rows of 320

Picture readSurface(Surface* surface, int32_t height) {
    SurfaceDesc desc;
    EXPECT_EQ(surface->lock(nullptr, &desc, kLockWait), kResultOk);
    Picture out(size_t(320) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < 320; ++x) out[y * 320 + x] = desc.pixels[y * desc.pitch + x];
    surface->unlock(nullptr);
    return out;
}

// The colour of each row of a bar, from its top.
constexpr std::array<int, 14> kRamp = {0, 1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2, 1, 0};

// The frame n (from 0) as it must look: bars drawn in order k = 0..3 (later ones on top),
// then the logo's non-key pixels over rows 104..135.
Picture expectedFrame(int n, const Picture& logo) {
    Picture out(320 * 240, 0);
    for (int k = 0; k < 4; ++k) {
        const int top = 20 + sineTable[(n + 4 * k) % 180] / 2;
        for (int r = 0; r < 14; ++r)
            for (int x = 0; x < 320; ++x) out[(top + r) * 320 + x] = uint8_t(65 + 7 * k + kRamp[r]);
    }
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 320; ++x)
            if (logo[y * 320 + x] != 16) out[(104 + y) * 320 + x] = logo[y * 320 + x];
    return out;
}

class FrameComposerTest : public HeadlessTest {
  protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        ASSERT_EQ(initDisplay(getModuleHandle(nullptr), 1, windowProc), 1);
        initBars();
        logo = readSurface(logoSurface, 32);
    }
    Picture logo;
};

TEST_F(FrameComposerTest, InitBarsSetsTheStart) {
    EXPECT_EQ(sineTableLength, 180);
    const int32_t phases[4] = {0, 4, 8, 12};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(barPhase[k], phases[k]);
    const Picture work = readSurface(workSurface, 240);
    for (uint8_t v : work) ASSERT_EQ(v, 0);
}

TEST_F(FrameComposerTest, FirstFrame) {
    renderFrame();
    const Picture frame = readSurface(backBuffer, 240);
    // Bar top rows 115, 127, 138, 150; each bar dark at its edges, brightest in the middle.
    struct Case {
        int top;
        int firstColour;
    };
    const Case bars[] = {{115, 65}, {127, 72}, {138, 79}, {150, 86}};
    for (const Case& bar : bars) {
        for (int r = 0; r < 14; ++r) {
            const int row = bar.top + r;
            if (row >= 104 && row < 136) continue;  // the logo may cover it
            // A later bar may cover an earlier one; only check rows no later bar reaches.
            bool covered = false;
            for (const Case& later : bars)
                if (later.top > bar.top && row >= later.top && row < later.top + 14) covered = true;
            if (covered) continue;
            EXPECT_EQ(frame[row * 320], bar.firstColour + kRamp[r]) << "row " << row;
            EXPECT_EQ(frame[row * 320 + 319], bar.firstColour + kRamp[r]) << "row " << row;
        }
    }
    // The blue bar's rows 150..163 (below the logo from 136 on) and the grey bar's top row.
    EXPECT_EQ(frame[163 * 320], 86);
    EXPECT_EQ(frame[156 * 320], 92);
    EXPECT_EQ(frame[164 * 320], 0);
    EXPECT_EQ(frame[100 * 320], 0);
    EXPECT_EQ(frame, expectedFrame(0, logo));
}

TEST_F(FrameComposerTest, LogoShowsTheBarsThroughItsKeyPixels) {
    renderFrame();
    const Picture frame = readSurface(backBuffer, 240);
    size_t keyPixels = 0, throughBars = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t l = logo[y * 320 + x];
            const uint8_t f = frame[(104 + y) * 320 + x];
            ASSERT_NE(f, 16) << "the key index never reaches the frame";
            if (l == 16) {
                ++keyPixels;
                if (f >= 65 && f <= 92) ++throughBars;
            } else {
                EXPECT_EQ(f, l);
            }
        }
    }
    EXPECT_GT(keyPixels, 0u);
    EXPECT_GT(throughBars, 0u);  // the bars at rows 115..163 cross the logo's rows
}

TEST_F(FrameComposerTest, EveryFrameOfAPeriodAndBackToTheStart) {
    for (int n = 0; n < 180; ++n) {
        renderFrame();
        ASSERT_EQ(readSurface(backBuffer, 240), expectedFrame(n, logo)) << "frame " << n;
    }
    const int32_t phases[4] = {0, 4, 8, 12};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(barPhase[k], phases[k]);
}

TEST_F(FrameComposerTest, ExtremesStayOnScreen) {
    struct Case {
        int index;
        int top;
    };
    const Case cases[] = {{42, 200}, {132, 30}};
    for (const Case& c : cases) {
        for (int k = 0; k < 4; ++k) barPhase[k] = c.index;
        renderFrame();
        const Picture frame = readSurface(backBuffer, 240);
        // The blue bar is drawn last, on top: dark edges, brightest in the middle.
        EXPECT_EQ(frame[c.top * 320], 86) << c.index;
        EXPECT_EQ(frame[(c.top + 6) * 320], 92) << c.index;
        EXPECT_EQ(frame[(c.top + 13) * 320], 86) << c.index;
        EXPECT_EQ(frame[(c.top - 1) * 320], 0) << c.index;
        EXPECT_EQ(frame[(c.top + 14) * 320], 0) << c.index;
    }
}

}  // namespace
