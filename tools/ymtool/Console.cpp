/*
 * Standard error shared by the commands and their worker threads (see Console.h). Messages
 * go through std::cerr so that callers running a command in process can capture them.
 */
#include "tools/ymtool/Console.h"

#include <iostream>
#include <mutex>

namespace {

std::mutex gConsoleLock;
std::string gProgress;  // the progress line on screen, "" when none

void clearProgress() {
    if (!gProgress.empty()) std::cerr << "\r\x1b[K";
}

}  // namespace

void consoleMessage(const std::string& text) {
    std::lock_guard<std::mutex> lock(gConsoleLock);
    clearProgress();
    std::cerr << text;
    if (!gProgress.empty()) std::cerr << gProgress;
    std::cerr.flush();
}

void consoleProgress(const std::string& line) {
    std::lock_guard<std::mutex> lock(gConsoleLock);
    clearProgress();
    gProgress = line;
    std::cerr << gProgress;
    std::cerr.flush();
}
