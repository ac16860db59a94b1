/*
 * Fuzz target for ymtool's file handling: the input is written to a temporary tune file and
 * run through the commands as a person would call them: `info`, `info --json`, `dump` (all
 * frames up to 64, and from frame 3 on), and `render --seconds 0.05`. Checked on every input:
 *  - every command ends with 0 or 1 (2 only for `dump --from 3` past the last frame), and
 *    all of them agree on whether the file loads (render may refuse a tune that loads but
 *    gives nothing to render: MIX1, no frames);
 *  - a refusal prints "ymtool: FILE: MESSAGE" with a message, and `--json` prints
 *    {"file": FILE, "error": ...};
 *  - `info --json` prints one line of printable ASCII that opens and closes an object, so
 *    whatever bytes the file's texts hold, the output stays valid JSON text.
 * Standard output goes to /dev/null (dump writes through stdio); std::cout and std::cerr are
 * captured per command.
 */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ymtool/CommandLine.h"

namespace {

std::string gPath;
std::string gWavPath;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void setUp() {
    char name[] = "/tmp/fuzz_ymtool-XXXXXX";
    const int fd = mkstemp(name);
    check(fd >= 0);
    close(fd);
    gPath = name;
    gWavPath = gPath + ".wav";
    check(std::freopen("/dev/null", "w", stdout) != nullptr);
    std::atexit([] {
        std::remove(gPath.c_str());
        std::remove(gWavPath.c_str());
    });
}

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs one command with its words (the file name is added where "FILE" stands).
Outcome run(int (*command)(int, char**), std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) {
        if (w == "FILE") w = gPath;
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    std::ostringstream out, err;
    std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
    Outcome o;
    o.code = command(int(words.size()), argv.data());
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    o.out = out.str();
    o.err = err.str();
    return o;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// One line of printable ASCII: what the JSON escaping promises.
bool printableLine(const std::string& s) {
    if (s.size() < 3 || s.back() != '\n') return false;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return s.front() == '{' && s[s.size() - 2] == '}';
}

void checkRefusal(const Outcome& o) {
    const std::string prefix = "ymtool: " + gPath + ": ";
    check(startsWith(o.err, prefix));
    check(o.err.size() > prefix.size() + 1 && o.err.back() == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setUp(), true);
    (void)ready;
    if (size > (1u << 20)) return 0;
    std::FILE* f = std::fopen(gPath.c_str(), "wb");
    check(f != nullptr);
    check(size == 0 || std::fwrite(data, 1, size, f) == size);
    check(std::fclose(f) == 0);

    const Outcome text = run(ymtoolInfo, {"info", "FILE"});
    const Outcome json = run(ymtoolInfo, {"info", "FILE", "--json"});
    const Outcome dump = run(ymtoolDump, {"dump", "FILE", "--count", "64"});
    const Outcome tail = run(ymtoolDump, {"dump", "FILE", "--from", "3"});
    const Outcome render =
        run(ymtoolRender, {"render", "FILE", "-o", gWavPath, "--seconds", "0.05"});

    check(text.code == kExitOk || text.code == kExitLoadFailed);
    check(json.code == text.code && dump.code == text.code);
    // A tune that loads may still give nothing to render (a MIX1 tune, no frames): render
    // refuses it with a message instead of writing an empty file.
    const bool renderRefused = text.code == kExitOk && render.code == kExitLoadFailed &&
                               (render.err.find("no chip data to play") != std::string::npos ||
                                render.err.find("nothing to render") != std::string::npos);
    check(render.code == text.code || renderRefused);
    check(printableLine(json.out));
    if (text.code == kExitLoadFailed) {
        checkRefusal(text);
        checkRefusal(json);
        checkRefusal(dump);
        checkRefusal(render);
        check(startsWith(json.out, "{\"file\": \"" + gPath + "\", \"error\": \""));
        check(text.out.empty());
        check(tail.code == kExitLoadFailed);
    } else {
        check(text.err.empty() && json.err.empty() && dump.err.empty());
        check(startsWith(text.out, "format:"));
        check(startsWith(json.out, "{\"file\": \"" + gPath + "\", \"format\": \""));
        // Frame 3 is past the end only for tunes of fewer than 3 frames (or no frames).
        check(tail.code == kExitOk || (tail.code == kExitUsage && !tail.err.empty()));
    }
    return 0;
}
