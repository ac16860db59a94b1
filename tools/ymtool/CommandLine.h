/*
 * Shared pieces of the ymtool commands: a small option parser, strict number parsing,
 * reading a tune file and loading it with the error texts and exit codes ymtool documents:
 * 0 success, 1 the loader refused the file, 2 bad usage or an unreadable file.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class MusicPlayer;

constexpr int kExitOk = 0;
constexpr int kExitLoadFailed = 1;
constexpr int kExitUsage = 2;
constexpr int32_t kOutputRateHz = 44100;

// The commands; argv[0] is the command's name.
int ymtoolInfo(int argc, char** argv);
int ymtoolRender(int argc, char** argv);
int ymtoolDump(int argc, char** argv);
int ymtoolUnpack(int argc, char** argv);

// One option a command accepts: "--name" (and an optional short "-x"); takesValue when it
// is followed by a value ("--name V" or "--name=V").
struct OptionSpec {
    const char* name;
    const char* shortName;  // or nullptr
    bool takesValue;
};

struct ParsedArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // name -> value ("" if none)
    bool help = false;

    bool has(const char* name) const;
    const std::string* value(const char* name) const;  // last value given, or nullptr
};

// Parses argv[1..]; on a bad option prints a message naming `command` and returns false.
bool parseArgs(const char* command, int argc, char** argv, const std::vector<OptionSpec>& specs,
               ParsedArgs& out);

// Strict number parsing of an option value; prints "ymtool: bad value ..." on failure.
bool parseInt(const char* option, const std::string& text, int64_t min, int64_t max, int64_t& out);
bool parseSeconds(const char* option, const std::string& text, double& out);

// Prints "ymtool: MESSAGE" to standard error.
void complain(const std::string& message);

// Reads a whole file; on failure prints "ymtool: FILE: reason" and returns false.
bool readFile(const std::string& path, std::vector<uint8_t>& out);

// Loads bytes into the player; on failure prints "ymtool: FILE: lastError" and returns false.
bool loadTune(MusicPlayer& player, const std::string& path, const std::vector<uint8_t>& bytes);

// The loader's message without a trailing line feed.
std::string loadMessage(const char* lastError);

// An output file written under a temporary name in the same folder and renamed into place
// by commit(), so a failure never leaves a half-written output. Messages name the path.
// An existing output that is not a regular file (a device, a pipe) is written in place
// instead; a symbolic link is followed to its target.
class AtomicOutput {
  public:
    AtomicOutput() = default;
    ~AtomicOutput();  // removes the temporary file unless committed
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    bool open(const std::string& path);
    bool write(const void* data, size_t size);
    bool writeAt(long offset, const void* data, size_t size);  // rewrite earlier bytes
    bool commit();

  private:
    std::string path_;
    std::string target_;  // where the temporary file is renamed to (path_, links resolved)
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool direct_ = false;  // path_ is not a regular file: written in place, no rename
};

// Writes `size` bytes to `path` through an AtomicOutput.
bool writeFileAtomically(const std::string& path, const void* data, size_t size);

// Length of one pass of the loaded tune: frameCount / frameRate for register dumps, 0.02 s
// per row for tracker tunes, 0 for MIX1.
double durationSeconds(const MusicPlayer& player);
// The same as a whole number of samples at 44100 Hz (rounded down).
int64_t durationSamples(const MusicPlayer& player);
