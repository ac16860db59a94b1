/*
 * Standard error shared by the commands and their worker threads: whole messages, and on
 * a terminal one progress line that messages clear before they print and that is redrawn
 * after them.
 */
#pragma once

#include <string>

// Writes `text` (whole lines) to standard error, clearing the progress line first.
void consoleMessage(const std::string& text);

// Shows `line` as the progress line (standard error must be a terminal; the caller checks),
// replacing the one before. An empty line clears it.
void consoleProgress(const std::string& line);
