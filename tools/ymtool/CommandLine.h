/*
 * Shared pieces of the ymtool commands: option parsing (getopt_long), strict number
 * parsing, reading a tune file and opening it through the public library with the error
 * texts and exit codes ymtool documents: 0 success, 1 the loader refused the file (or, in a
 * batch, some file failed), 2 bad usage, an unreadable input or an output that cannot be
 * written.
 */
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tarnwhistle/tarnwhistle.hpp"

constexpr int kExitOk = 0;
constexpr int kExitLoadFailed = 1;
constexpr int kExitUsage = 2;

// The commands; argv[0] is the command's name.
int ymtoolInfo(int argc, char** argv);
int ymtoolRender(int argc, char** argv);
int ymtoolDump(int argc, char** argv);
int ymtoolUnpack(int argc, char** argv);
int ymtoolPlay(int argc, char** argv);

// One option a command accepts: "--name" and an optional short letter; `hasValue` when it is
// followed by a value ("--name V", "--name=V", "-x V", "-xV"). `id` is handed back.
struct OptionSpec {
    const char* name;  // without the leading "--"
    char shortName;    // or 0
    bool hasValue;
    int id;
};

constexpr int kOptionHelp = -1;  // -h, --help (added to every command)

// Parses argv[1..] with getopt_long: options and FILEs in any order, "--" ends the options.
// Calls onOption(id, value) for each option in order (value "" when it takes none; false
// from it stops with exit 2) and collects the rest in `positional`. Sets `help` for -h or
// --help. On a bad option prints a message naming the command and returns false.
bool parseOptions(const char* command, int argc, char** argv, const std::vector<OptionSpec>& specs,
                  std::vector<std::string>& positional, bool& help,
                  const std::function<bool(int id, const std::string& value)>& onOption);

// Strict number parsing of an option value; prints "ymtool: bad value ..." on failure.
bool parseInt(const char* option, const std::string& text, int64_t min, int64_t max, int64_t& out);
// Seconds from 0 to `max` (a decimal number).
bool parseSeconds(const char* option, const std::string& text, double& out, double max = 86400.0);

// Prints "ymtool: MESSAGE" to standard error (one line, whole, whatever thread).
void complain(const std::string& message);

// Reads a whole file ("-": standard input, read once and kept for later calls); on failure
// sets `why` ("cannot read: reason") and returns false.
bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string& why);

// The name of `path` without its folder and extension ("stdin" for "-").
std::string fileStem(const std::string& path);

// A MIX1 tune holds sampled sound only: no chip data this engine plays.
constexpr int kSongTypeMix1 = 64;
inline bool playable(const tw_info& info) {
    return info.song_type != kSongTypeMix1;
}

// A tune's title, author and comment, only when the file carries them (YM2!/YM3!/YM3b hold
// the loader's placeholders, which are never shown as texts); `title` falls back to the
// file's name.
struct TuneTexts {
    std::string title, author, comment;
    bool titleFromFile = false;
};
TuneTexts tuneTexts(const tw::Tune& tune, const std::string& path);

// Text made valid UTF-8: each byte of an invalid sequence becomes U+FFFD.
std::string validUtf8(const std::string& text);

// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT during a command that writes files: the handler only
// sets the flag;
// the writers stop at their next block and remove what they had half-written; then
// endWithSignal() ends the program by that signal (its usual exit status).
// The handlers are the command's own while a CatchInterrupts lives (the ones before are
// put back after it, for callers that run the commands in process).
extern volatile std::sig_atomic_t gInterruptSignal;
class CatchInterrupts {
  public:
    CatchInterrupts();
    ~CatchInterrupts();
    CatchInterrupts(const CatchInterrupts&) = delete;
    CatchInterrupts& operator=(const CatchInterrupts&) = delete;

  private:
    struct sigaction before_[4];
};
void endWithSignal();

// Flushes standard output; false after "ymtool: standard output: cannot write: reason".
bool flushStandardOutput();

// A tune file read and opened: exit code kExitOk with `tune` open, else the code to return
// (kExitUsage for an unreadable file, kExitLoadFailed for a refusal) and `message`
// ("FILE: reason") to print.
struct OpenResult {
    int code = kExitOk;
    std::string message;
};
OpenResult openTune(const std::string& path, const tw_settings& settings, tw::Tune& tune);

// The loader's message without a trailing line feed.
std::string loadMessage(std::string_view message);

// A file's identity: its device and inode (hard links and symbolic links to one file share
// it).
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId& other) const {
        return device == other.device && inode == other.inode;
    }
};
// The identity of the file `path` names (links followed); false when it does not exist.
bool fileIdOf(const std::string& path, FileId& id);

// An output file written under a short temporary name (".ymtool-tmp-XXXXXX") in the same
// folder and renamed into place by commit() after fsync, so a failure never leaves a
// half-written output and a name near the file system's limit still works. The file gets
// the mode an existing output had, else 0666 less the umask. An existing output that is
// not a regular file (a device, a pipe), a link in /dev (/dev/stdout, /dev/fd/N: what the
// caller opened) and standard output ("-") are written in place instead. A symbolic link to a
// regular file (or to nothing) is refused: writing through it would change a file elsewhere, maybe
// an input. An output that is one of `inputs` (same device and inode) is refused too.
// Messages name the path.
class AtomicOutput {
  public:
    AtomicOutput() = default;
    ~AtomicOutput();  // removes the temporary file unless committed
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // On failure `why` is "PATH: cannot write: reason" and error() the errno (0 for a
    // refusal of ymtool's own: a link, an input, a folder).
    bool open(const std::string& path, std::string& why,
              const std::vector<FileId>* inputs = nullptr);
    int error() const { return error_; }
    int fd() const { return fd_; }
    // True when the output can seek (a regular file under its temporary name).
    bool seekable() const { return !direct_; }
    const std::string& path() const { return path_; }
    // The file being written: the temporary name, or the path itself when written in place.
    const std::string& writingPath() const { return direct_ ? path_ : tempPath_; }
    // Closes and renames into place; on failure `why` says why and the temporary goes.
    bool commit(std::string& why);
    // Syncs and closes the temporary file and keeps it for a later commit() (a batch that
    // holds many outputs back keeps no descriptor open for each); false with `why`.
    bool park(std::string& why);

  private:
    std::string path_;
    std::string target_;  // where the temporary file is renamed to (path_, links resolved)
    std::string tempPath_;
    int fd_ = -1;
    bool direct_ = false;  // written in place, no rename
    bool standardOutput_ = false;
    int error_ = 0;
};

// Writes `size` bytes to `path` through an AtomicOutput (refused when it is one of
// `inputs`); on failure `why` says why.
bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string& why,
                         const std::vector<FileId>* inputs = nullptr);

// True for an errno that says the output's folder cannot take files at all (no permission,
// a read-only or full file system): a batch stops at the first such failure.
bool folderUnwritable(int error);
