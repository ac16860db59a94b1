/*
 * The table of `info --table`: one row per file (file, title, author, format, length) and
 * a last line with the count and the total length. It is as wide as the terminal (or
 * COLUMNS), measured in terminal columns (wcwidth: CJK and other wide characters take
 * two), cutting the widest of FILE, TITLE and AUTHOR with "\u2026" first.
 */
#pragma once

#include <string>
#include <vector>

// One row of --table: file, title, author, format, length.
struct Row {
    std::string file, title, author, format, length;
};

// The table of `rows` (a refused file's row has an empty length) and its last line;
// `totalSeconds` is the sum of the lengths.
std::string table(const std::vector<Row>& rows, double totalSeconds);
