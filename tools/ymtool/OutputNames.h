/*
 * Output names of a batch: `--name` templates with the fields {file}, {dir}, {title},
 * {author}, {comment}, {format}, {index}, {n}, {member} and {duration}, made safe to use
 * as a path inside the output folder and unique within the batch.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NameFields {
    std::string file;  // input name without its folder and extension
    std::string dir;   // the input's folder relative to the folder given ("" for a FILE)
    std::string title, author, comment, format;
    int index = 1;               // 1-based position of the input
    int count = 1;               // inputs ({index} is zero-padded to its width)
    int n = 1;                   // 1-based running number of the output
    int outputs = 1;             // outputs ({n} is zero-padded to its width)
    int member = 1;              // 1-based tune of an archive
    double durationSeconds = 0;  // the output's length
};

// Empty when `pattern` can be used; else why not (an unknown field, a '..').
std::string templateProblem(const std::string& pattern);

// The relative path `pattern` gives for `fields`. '/' in the pattern (and in {dir}) makes
// sub-folders; within a field '/', '\' and control characters become '_'; an empty field
// gives "unknown"; a name that begins with a dot gets '_' instead, and empty, "." and ".."
// parts are dropped, so the path stays inside the output folder. With `fat`, the
// characters FAT and exFAT refuse (:*?"<>|) become '_', as do trailing dots and spaces,
// and device names (CON, NUL, COM1, ...) get a '_' in front. Each part is at most 240
// bytes (cut before the extension, never inside a UTF-8 character).
std::string expandName(const std::string& pattern, const NameFields& fields, bool fat);

// Makes equal paths unique in order: the second "x.wav" becomes "x (2).wav", the third
// "x (3).wav" (skipping paths already taken). With `ignoreCase`, paths that differ in
// ASCII case only count as equal (FAT, exFAT).
void makeUnique(std::vector<std::string>& paths, bool ignoreCase);

// "3m05s" for {duration}.
std::string durationField(double seconds);
