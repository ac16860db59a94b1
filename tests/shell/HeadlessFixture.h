// A fixture that runs each test on a fresh headless platform layer (simulated clock and
// audio device, no window) with the shell's program-wide state back at its start values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/PlatformResult.h"
#include "platform/Resource.h"
#include "shell/Intro.h"
#include "shell/ShellState.h"
#include "sound/TuneService.h"

class HeadlessTest : public ::testing::Test {
  protected:
    void SetUp() override { start(0); }
    void TearDown() override { stop(); }

    // (Re)starts the platform with the simulated clock at tickStart milliseconds.
    void start(uint32_t tickStart) {
        resetShellState();
        stopTune();
        PlatformConfig config;
        config.backend = PlatformBackend::Headless;
        config.headlessTickStart = tickStart;
        ASSERT_EQ(platformStartup(config), 1);
        platformClearFaults();
        tickStart_ = tickStart;
    }
    void stop() {
        platformClearFaults();
        stopSound();
        platformShutdown();
        resetShellState();
    }

    // The simulated tick count after n presented frames.
    uint32_t tickAfterFrames(uint64_t n) const { return uint32_t(tickStart_ + n * 1000 / 60); }

    // The program's module without the resources listed.
    const Module* moduleWithout(std::vector<uint32_t> ids) {
        const Module* program = getModuleHandle(nullptr);
        entries_.clear();
        for (uint32_t i = 0; i < program->count; ++i) {
            bool dropped = false;
            for (uint32_t id : ids) dropped = dropped || program->entries[i].id == id;
            if (!dropped) entries_.push_back(program->entries[i]);
        }
        module_.entries = entries_.data();
        module_.count = uint32_t(entries_.size());
        return &module_;
    }

    uint32_t tickStart_ = 0;

  private:
    std::vector<ResourceEntry> entries_;
    Module module_;
};

// Runs the intro with the given keys; returns the exit code, the text written to standard
// error in *errors.
inline int runIntro(const Module* module, std::vector<ScheduledKey> keys, std::string* errors) {
    IntroOptions options;
    options.keys = std::move(keys);
    ::testing::internal::CaptureStderr();
    const int code = introMain(module, 1, options);
    const std::string text = ::testing::internal::GetCapturedStderr();
    if (errors) *errors = text;
    return code;
}
