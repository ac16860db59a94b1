// The intro's command line: options for people and scripts that change how it runs, never
// what it shows or plays. No option: the intro as it is.
#pragma once

#include <cstdint>
#include <string>

struct CommandLine {
    bool help = false;
    bool windowed = false;    // a window instead of full screen
    bool headless = false;    // no window, no audio device, simulated time
    std::string recordDir;    // empty: no recording
    bool escapeAt = false;    // inject an Escape key-down ...
    uint32_t escapeAtMs = 0;  // ... this many milliseconds after start
};

// Parses argv[1..argc-1] with getopt_long (resets and uses its globals; main thread). Returns
// 1 on success; 0 for an unknown option, a stray argument or a bad value, with the reason in
// `message`.
int parseCommandLine(int argc, char** argv, CommandLine& line, std::string& message);

// The --help text.
const char* commandLineUsage();
