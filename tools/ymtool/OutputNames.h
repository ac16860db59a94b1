/*
 * Output names of a batch: `--name` templates with the fields {file}, {title}, {author},
 * {comment}, {format} and {index}, made safe to use as one name inside the output folder
 * and unique within the batch.
 */
#pragma once

#include <string>
#include <vector>

struct NameFields {
    std::string file;  // input name without its folder and extension
    std::string title, author, comment, format;
    int index = 1;  // 1-based position in the batch
    int count = 1;  // files in the batch ({index} is zero-padded to its width)
};

// Empty when `pattern` can be used; else why not (an unknown field, a '/').
std::string templateProblem(const std::string& pattern);

// The name `pattern` gives for `fields`: an empty field gives "unknown"; '/', '\', control
// characters and a leading dot become '_'; bytes above 127 are read as Latin-1 and written
// as UTF-8; at most 240 bytes (cut before the extension).
std::string expandName(const std::string& pattern, const NameFields& fields);

// Makes equal names unique in order: the second "x.wav" becomes "x (2).wav", the third
// "x (3).wav", and so on (skipping names already taken).
void makeUnique(std::vector<std::string>& names);
