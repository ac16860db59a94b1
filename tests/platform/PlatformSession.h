/*
 * Test helper: runs the platform layer for the life of one object.
 */
#pragma once

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "platform/WaveOut.h"

class PlatformSession {
  public:
    explicit PlatformSession(PlatformConfig config = headless()) {
        started_ = platformStartup(config) == 1;
        EXPECT_TRUE(started_);
    }
    ~PlatformSession() {
        platformShutdown();
        platformClearFaults();
    }
    bool started() const { return started_; }

    static PlatformConfig headless() {
        PlatformConfig config;
        config.backend = PlatformBackend::Headless;
        return config;
    }

  private:
    bool started_ = false;
};

// The stream format the program plays: 44100 Hz, mono, signed 16-bit PCM.
inline WaveFormat pcmFormat() {
    WaveFormat format;
    format.formatTag = kWaveFormatPcm;
    format.channels = 1;
    format.samplesPerSec = 44100;
    format.avgBytesPerSec = 88200;
    format.blockAlign = 2;
    format.bitsPerSample = 16;
    return format;
}
