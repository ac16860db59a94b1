/*
 * Test helper: runs the platform layer for the life of one object.
 */
#pragma once

#include <gtest/gtest.h>

#include "platform/Platform.h"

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
