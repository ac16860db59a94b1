// The intro's options: what each accepted command line sets, and the exact message of each
// refused one (main prints it as "tarnwhistle: MESSAGE" and exits 2).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/CommandLine.h"

namespace {

// Runs the parser over "tarnwhistle ARGS...". Returns its result.
int parse(const std::vector<std::string>& args, CommandLine& line, std::string& message) {
    // The program name goes first, as in a real argv, so options start at index 1.
    std::vector<std::string> words{"tarnwhistle"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into words, which lives until parseCommandLine returns; the trailing null
    // matches the argv that main receives.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return parseCommandLine(int(words.size()), argv.data(), line, message);
}

TEST(CommandLine, AcceptedLines) {
    // The expected milliseconds are held as int64_t so that the sentinel -1 and the largest
    // uint32_t value, 4294967295, can both be written.
    constexpr int64_t kNone = -1;  // no --escape-at
    struct Case {
        std::vector<std::string> args;
        bool help, windowed, headless;
        const char* recordDir;
        int64_t escapeAtMs;
    };
    // Seconds become whole milliseconds: 12 gives 12000, 1.5 gives 1500, and 0.0016 gives 1.6,
    // rounded to 2. A value may be the next word even when it looks like an option, a repeated
    // --record keeps the last folder, and "--" ends the options.
    const Case cases[] = {
        {{}, false, false, false, "", kNone},
        {{"--windowed"}, false, true, false, "", kNone},
        {{"--headless", "--record", "out", "--escape-at", "12"}, false, false, true, "out", 12000},
        {{"--record=a b", "--escape-at=1.5"}, false, false, false, "a b", 1500},
        {{"--record", "--headless"}, false, false, false, "--headless", kNone},  // next word
        {{"--escape-at", "0"}, false, false, false, "", 0},
        {{"--escape-at=0.0016"}, false, false, false, "", 2},  // rounded to whole ms
        {{"--escape-at=4294967.295"}, false, false, false, "", 4294967295},
        {{"--record", "x", "--record", "y"}, false, false, false, "y", kNone},  // the last
        {{"-h"}, true, false, false, "", kNone},
        {{"--help", "--windowed"}, true, true, false, "", kNone},
        {{"--win", "--head"}, false, true, true, "", kNone},  // unique prefixes
        {{"--windowed", "--"}, false, true, false, "", kNone},
    };
    for (const Case& c : cases) {
        const std::string name = testing::PrintToString(c.args);
        CommandLine line;
        // Cases that expect windowed to be false prove that the parser resets every field rather
        // than only setting the ones it sees.
        line.windowed = true;  // the parser starts from the defaults
        std::string message;
        ASSERT_EQ(parse(c.args, line, message), 1) << name << ": " << message;
        EXPECT_EQ(line.help, c.help) << name;
        EXPECT_EQ(line.windowed, c.windowed) << name;
        EXPECT_EQ(line.headless, c.headless) << name;
        EXPECT_EQ(line.recordDir, c.recordDir) << name;
        // escapeAt says whether the option appeared; escapeAtMs is only compared when it did,
        // because its value is not fixed otherwise.
        EXPECT_EQ(line.escapeAt, c.escapeAtMs != kNone) << name;
        if (c.escapeAtMs != kNone) {
            EXPECT_EQ(line.escapeAtMs, uint32_t(c.escapeAtMs)) << name;
        }
    }
}

// "--h" is refused because it is a prefix of both --headless and --help; any word after "--" is
// refused; 4294967.296 s is one millisecond past the largest uint32_t value, and "nan" and an
// empty value are refused alike.
TEST(CommandLine, RefusedLinesSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--nonsense"}, "unknown option '--nonsense'"},
        {{"--nonsense=3"}, "unknown option '--nonsense=3'"},
        {{"-x"}, "unknown option '-x'"},
        {{"stray"}, "unknown option 'stray'"},
        {{"--windowed", "stray", "--headless"}, "unknown option 'stray'"},
        {{"--", "--headless"}, "unknown option '--headless'"},
        {{"--h"}, "unknown option '--h'"},  // --headless or --help
        {{"--escape-at"}, "option --escape-at needs a value"},
        {{"--headless", "--record"}, "option --record needs a value"},
        {{"--headless=1"}, "option --headless takes no value"},
        {{"--help=yes"}, "option --help takes no value"},
        {{"--record="}, "option --record needs a folder name"},
        {{"--record", ""}, "option --record needs a folder name"},
        {{"--escape-at=-1"}, "bad value for --escape-at: '-1' (seconds, a non-negative number)"},
        {{"--escape-at", "abc"},
         "bad value for --escape-at: 'abc' (seconds, a non-negative number)"},
        {{"--escape-at="}, "bad value for --escape-at: '' (seconds, a non-negative number)"},
        {{"--escape-at=nan"}, "bad value for --escape-at: 'nan' (seconds, a non-negative number)"},
        {{"--escape-at=4294967.296"},
         "bad value for --escape-at: '4294967.296' (seconds, a non-negative number)"},
    };
    for (const Case& c : cases) {
        const std::string name = testing::PrintToString(c.args);
        CommandLine line;
        std::string message;
        // The exact message text is compared, since main prints it as it stands.
        EXPECT_EQ(parse(c.args, line, message), 0) << name;
        EXPECT_EQ(message, c.message) << name;
    }
}

}  // namespace
