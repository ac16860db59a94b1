/*
 * Shared pieces of the ymtool commands: option parsing over getopt_long, number parsing,
 * file reading, tune opening with ymtool's messages, and outputs written through a
 * temporary file.
 */
#include "tools/ymtool/CommandLine.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

#include "tools/ymtool/Console.h"

// The prefix and the line feed are joined into one string first, so consoleMessage receives the
// whole line in a single call.
void complain(const std::string& message) {
    consoleMessage("ymtool: " + message + "\n");
}

// Builds getopt's short-option string and long-option table from `specs`, then maps each code
// getopt returns back to its spec. Options, FILEs and errors are handled in the order they appear,
// and the first error stops the scan with false.
bool parseOptions(const char* command, int argc, char** argv, const std::vector<OptionSpec>& specs,
                  std::vector<std::string>& positional, bool& help,
                  const std::function<bool(int id, const std::string& value)>& onOption) {
    // ':' first: a missing value returns ':' instead of printing; '-' first would return
    // FILEs in order as option 1, which is what we want (options and FILEs mixed).
    std::string shortOptions = "-:h";
    // An option with a short letter returns that letter; one without returns 256 + id, which stays
    // clear of the one-byte letters for ids of zero and up.
    std::vector<option> longOptions;
    for (const OptionSpec& s : specs) {
        longOptions.push_back({s.name, s.hasValue ? required_argument : no_argument, nullptr,
                               s.shortName != 0 ? s.shortName : 256 + s.id});
        if (s.shortName != 0) {
            shortOptions += s.shortName;
            if (s.hasValue) shortOptions += ':';
        }
    }
    // getopt_long needs the table to end in an all-zero entry; "help" is appended before it.
    longOptions.push_back({"help", no_argument, nullptr, 'h'});
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // Maps a getopt return value to its spec: a matching short letter or 256 + id; null when
    // neither matches.
    const auto specOf = [&](int value) -> const OptionSpec* {
        for (const OptionSpec& s : specs) {
            if ((s.shortName != 0 && value == s.shortName) || value == 256 + s.id) return &s;
        }
        return nullptr;
    };
    // Names an option the way its spec does, "--name", even when the short letter was typed; a
    // value that matches no spec is shown as "-x".
    const auto nameOf = [&](int value) {
        const OptionSpec* s = specOf(value);
        if (s == nullptr) return std::string("-") + static_cast<char>(value);
        return std::string("--") + s->name;
    };
    const std::string seeHelp = std::string(" (see 'ymtool ") + command + " --help')";

    // opterr = 0 keeps getopt from printing its own messages; every error text below comes from
    // this function.
    optind = 0;  // a full restart of getopt's scan (the commands may run more than once)
    opterr = 0;
    for (;;) {
        // Remembered so that on '?' the argument that failed can be quoted as typed.
        const int previous = optind;
        const int c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        // The leading '-' in the short-option string makes getopt return each non-option argument
        // as code 1, in its place among the options.
        if (c == 1) {
            positional.emplace_back(optarg);
        } else if (c == 'h') {
            help = true;
        } else if (c == ':') {
            complain(std::string(command) + ": option " + nameOf(optopt) + " needs a value");
            return false;
        } else if (c == '?') {
            const std::string arg = previous < argc ? argv[previous] : "?";
            if (optopt != 0 && specOf(optopt) != nullptr) {
                complain(std::string(command) + ": option " + nameOf(optopt) + " takes no value");
            } else {
                complain(std::string(command) + ": unknown option '" + arg + "'" + seeHelp);
            }
            return false;
        } else if (const OptionSpec* s = specOf(c)) {
            // An option without a value gets "" because optarg is null; a false from onOption ends
            // the parse.
            if (!onOption(s->id, optarg != nullptr ? optarg : "")) return false;
        }
    }
    // After "--" getopt returns -1 with optind past it, and the arguments that remain are all
    // FILEs.
    for (int i = optind; i < argc; ++i) positional.emplace_back(argv[i]);
    return true;
}

// strtoll in base 10 must consume the whole text without overflow (ERANGE) and land in [min, max].
// "12x" fails at 'x', "" fails on the empty check, and a leading space or '+' is accepted because
// strtoll skips or reads them.
bool parseInt(const char* option, const std::string& text, int64_t min, int64_t max, int64_t& out) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < min || v > max) {
        complain(std::string("bad value '") + text + "' for " + option + " (a whole number from " +
                 std::to_string(min) + " to " + std::to_string(max) + ")");
        return false;
    }
    out = v;
    return true;
}

// strtod also reads "inf", "nan", exponents and hexadecimal; isfinite rejects the first two. "1e2"
// gives 100, and "-0.5" fails the v < 0 test.
bool parseSeconds(const char* option, const std::string& text, double& out, double max) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0 || v > max) {
        char range[64];
        std::snprintf(range, sizeof range, " (seconds, from 0 to %g)", max);
        complain(std::string("bad value '") + text + "' for " + option + range);
        return false;
    }
    out = v;
    return true;
}

namespace {

// Standard input read once per process and shared by every readFile("-") call, together with its
// error, if any.
std::once_flag gStdinOnce;
std::vector<uint8_t> gStdinBytes;
std::string gStdinError;

// Reads to end of file, retrying reads cut short by a signal. On an error the bytes read so far
// stay in gStdinBytes, but the error text makes readFile report failure.
void readStandardInput() {
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            gStdinError = std::string("cannot read: ") + std::strerror(errno);
            return;
        }
        if (n == 0) return;
        // Checked before appending, so the buffer never grows past INT32_MAX bytes.
        if (gStdinBytes.size() + static_cast<size_t>(n) > INT32_MAX) {
            gStdinError = "cannot read: too large";
            return;
        }
        gStdinBytes.insert(gStdinBytes.end(), buffer, buffer + n);
    }
}

}  // namespace

// For "-" every call returns a copy of the same cached bytes and error, so a second "-" does not
// wait on an already drained stream.
bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
    if (path == "-") {
        std::call_once(gStdinOnce, readStandardInput);
        why = gStdinError;
        out = gStdinBytes;
        return why.empty();
    }
    // Opening at the end makes tellg the file's size; a stream that cannot report a position gives
    // -1 and is refused below.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        why = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    std::streamoff size = in.tellg();
    if (size < 0 || size > INT32_MAX) {
        why = "cannot read: not a regular file or too large";
        return false;
    }
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    // An empty file skips the read and succeeds with an empty vector.
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) {
        why = "cannot read: read error";
        return false;
    }
    return true;
}

// "dir/song.ym" gives "song", "a.tar.gz" gives "a.tar", and ".hidden" stays whole because a dot at
// position 0 is not an extension. A path ending in '/' gives "".
std::string fileStem(const std::string& path) {
    if (path == "-") return "stdin";
    std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// Copies each well-formed sequence unchanged. A bad byte becomes U+FFFD and scanning resumes at
// the very next byte, so a stray lead byte cannot swallow the valid text after it.
std::string validUtf8(const std::string& text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // The length is read from the lead byte: 0xC3 >> 5 is 6 (two bytes), 0xE2 >> 4 is 14
        // (three), 0xF0 >> 3 is 30 (four). A continuation byte or 0xF8 and above gives 0 and is
        // invalid.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
        if (ok && len > 1) {
            // Overlong forms and surrogates are invalid too.
            uint32_t cp = c & (0xFF >> (len + 1));
            for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
            // Minimum code point per length. For example, C0 80 decodes to 0, below 0x80, and is
            // rejected; F4 90 80 80 decodes to 0x110000, above 0x10FFFF.
            const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// The texts are read only when the loader marks them as coming from the file. The flag is set
// after trimming, so an all-blank title counts as absent and the file's stem, made valid UTF-8,
// takes its place.
TuneTexts tuneTexts(const tw::Tune& tune, const std::string& path) {
    TuneTexts t;
    if (tune.info().texts_from_file) {
        t.title = std::string(tune.text("title"));
        t.author = std::string(tune.text("author"));
        t.comment = std::string(tune.text("comment"));
    }
    // Spaces at the ends (fixed-width fields are often padded) are not part of the text.
    for (std::string* s : {&t.title, &t.author, &t.comment}) {
        // npos means the field is blank throughout, so it becomes empty.
        const size_t first = s->find_first_not_of(" \t");
        *s = first == std::string::npos ? std::string()
                                        : s->substr(first, s->find_last_not_of(" \t") - first + 1);
    }
    t.titleFromFile = !t.title.empty();
    if (t.title.empty()) t.title = validUtf8(fileStem(path));
    return t;
}

// Written only by the handler and reset by each CatchInterrupts; if several signals arrive, the
// last one is kept.
volatile std::sig_atomic_t gInterruptSignal = 0;

namespace {
// The signals that stop a command which writes files (a closed terminal, Ctrl-\ as well).
constexpr int kCaught[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only stores the number; the writers poll it.
void onInterrupt(int signal) {
    gInterruptSignal = signal;
}
}  // namespace

// Clears any earlier signal and installs the handler for all four signals, saving the previous
// actions in order. sa_flags is zero, so no SA_RESTART: an interrupted read or write fails with
// EINTR, and the loops here retry it.
CatchInterrupts::CatchInterrupts() {
    gInterruptSignal = 0;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(kCaught[i], &action, &before_[i]);
}

// Puts back each saved action on the same signal it came from.
CatchInterrupts::~CatchInterrupts() {
    for (int i = 0; i < 4; ++i) sigaction(kCaught[i], &before_[i], nullptr);
}

// Does nothing unless a signal was caught. Otherwise it restores the default action and raises the
// signal again, so the process ends with that signal's status.
void endWithSignal() {
    const int signal = gInterruptSignal;
    if (signal == 0) return;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Both the C++ stream and C stdio are flushed. errno is taken from the first step that set it, and
// EIO stands in when neither left one.
bool flushStandardOutput() {
    errno = 0;
    std::cout.flush();
    const bool coutOk = static_cast<bool>(std::cout);
    int error = errno;
    const int flushed = std::fflush(stdout);
    if (error == 0) error = errno;
    if (coutOk && flushed == 0 && !std::ferror(stdout)) return true;
    complain(std::string("standard output: cannot write: ") +
             std::strerror(error != 0 ? error : EIO));
    return false;
}

// An empty message becomes "unknown error"; every trailing line feed is removed.
std::string loadMessage(std::string_view message) {
    std::string text(message.empty() ? std::string_view("unknown error") : message);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// An unreadable file and an argument error from the library exit with 2; any other refusal by the
// loader exits with 1. Each message is "PATH: reason".
OpenResult openTune(const std::string& path, const tw_settings& settings, tw::Tune& tune) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readFile(path, bytes, why)) return {kExitUsage, path + ": " + why};
    tune = tw::Tune::openMemory(bytes.data(), bytes.size(), settings);
    if (tune) return {};
    if (tune.error() == TW_ERROR_ARGUMENT)
        return {kExitUsage, path + ": " + loadMessage(tune.message())};
    return {kExitLoadFailed, path + ": " + loadMessage(tune.message())};
}

namespace {

// The process's umask (read once, before any thread starts writing).
mode_t currentUmask() {
    // umask can only be read by setting it, so it is swapped to 0 and back at once; the static
    // keeps that to the first call.
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

}  // namespace

// stat follows links, so a link and its target yield the same identity.
bool fileIdOf(const std::string& path, FileId& id) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    id = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return true;
}

bool folderUnwritable(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC ||
           error == EDQUOT;
}

// Standard output is never closed. A temporary file is removed unless commit cleared its name.
AtomicOutput::~AtomicOutput() {
    if (fd_ >= 0 && !standardOutput_) ::close(fd_);
    if (!direct_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

// Cases are tested in order: "-", an input, a non-regular target, a /dev link, another link, and
// finally a new temporary file.
bool AtomicOutput::open(const std::string& path, std::string& why,
                        const std::vector<FileId>* inputs) {
    path_ = path;
    if (path == "-") {
        standardOutput_ = direct_ = true;
        fd_ = STDOUT_FILENO;
        return true;
    }
    const auto refuse = [&](const std::string& reason, int error) {
        why = path + ": cannot write: " + reason;
        error_ = error;
        return false;
    };
    struct stat link;
    // lstat sees the name itself and stat what it reaches; a dangling link exists but does not
    // reach.
    const bool exists = ::lstat(path.c_str(), &link) == 0;
    struct stat info;
    const bool reaches = ::stat(path.c_str(), &info) == 0;
    FileId id;
    // The output is checked against the inputs before anything is opened, so an input is never
    // truncated.
    if (inputs != nullptr && reaches && fileIdOf(path, id)) {
        for (const FileId& input : *inputs) {
            if (input == id) return refuse("it is an input (the output would replace it)", 0);
        }
    }
    // An existing output that is not a regular file (a device such as /dev/null, a pipe) is
    // written in place: renaming a temporary file over it would replace the device node or
    // pipe itself.
    if (reaches && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) return refuse("it is a folder", 0);
        direct_ = true;
        // No O_CREAT and no O_TRUNC: the existing device or pipe is opened as it is.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) return refuse(std::strerror(errno), errno);
        return true;
    }
    // /dev/stdout, /dev/fd/N and the like: links to what the caller opened for us (maybe a
    // file the shell redirected to), written in place as a stream.
    if (exists && S_ISLNK(link.st_mode) && path.compare(0, 5, "/dev/") == 0) {
        direct_ = true;
        // O_TRUNC empties a regular file behind the link, such as one the shell redirected to. A
        // dangling link fails here, since there is no O_CREAT.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (reaches ? O_TRUNC : 0));
        if (fd_ < 0) return refuse(std::strerror(errno), errno);
        return true;
    }
    if (exists && S_ISLNK(link.st_mode)) {
        return refuse("it is a symbolic link (not written through; remove it or name another file)",
                      0);
    }
    // The folder keeps its slash: "out/a.wav" gives "out/.ymtool-tmp-XXXXXX", and a bare name puts
    // the temporary file in the current folder.
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string pattern = folder + ".ymtool-tmp-XXXXXX";
    // mkostemp rewrites the X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return refuse(std::strerror(errno), errno);
    // The mode a replaced file had; else what a new file gets under the umask.
    const mode_t mode = exists ? (link.st_mode & 07777) : (0666 & ~currentUmask());
    ::fchmod(fd_, mode);
    tempPath_ = name.data();
    target_ = path;
    return true;
}

// A no-op when written in place or already parked. fsync's errno is saved before close can change
// it, and fd_ becomes -1 either way, which sends a later commit() down its rename-only path.
bool AtomicOutput::park(std::string& why) {
    if (direct_ || fd_ < 0) return true;
    const bool synced = ::fsync(fd_) == 0;
    const int error = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
        why = path_ + ": cannot write: " + std::strerror(synced ? errno : error);
        return false;
    }
    return true;
}

// Four paths: standard output does nothing; a parked file is only renamed; an open temporary file
// is synced, closed and renamed; an in-place output is only closed. A failed rename or close
// removes the temporary file and clears its name, so the destructor does not unlink it again.
bool AtomicOutput::commit(std::string& why) {
    if (standardOutput_) return true;
    if (!direct_ && fd_ < 0) {  // parked: synced and closed already
        if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
            why = path_ + ": cannot write: " + std::strerror(errno);
            ::unlink(tempPath_.c_str());
            tempPath_.clear();
            return false;
        }
        tempPath_.clear();
        return true;
    }
    // The data reaches the disk before the name does: a crash after the rename never
    // leaves an output of the right name with missing contents.
    if (!direct_ && ::fsync(fd_) != 0) {
        why = path_ + ": cannot write: " + std::strerror(errno);
        return false;
    }
    const int closed = ::close(fd_);
    // Saved before rename can overwrite errno.
    const int closeErrno = errno;
    fd_ = -1;
    if (direct_) {
        if (closed != 0) {
            why = path_ + ": cannot write: " + std::strerror(closeErrno);
            return false;
        }
        return true;
    }
    if (closed != 0 || std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        why = path_ + ": cannot write: " + std::strerror(closed != 0 ? closeErrno : errno);
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        return false;
    }
    tempPath_.clear();  // the name is free again: another output's temporary file may take it
    return true;
}

// Writes handle partial writes and retry on EINTR; a write of zero bytes is reported as ENOSPC. On
// failure the AtomicOutput's destructor removes the temporary file.
bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string& why,
                         const std::vector<FileId>* inputs) {
    AtomicOutput out;
    if (!out.open(path, why, inputs)) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(out.fd(), p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = path + ": cannot write: " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return out.commit(why);
}
