/*
 * Shared pieces of the ymtool commands: option parsing, number parsing, file reading,
 * tune loading with ymtool's messages, and outputs written through a temporary file.
 */
#include "tools/ymtool/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "music/MusicPlayer.h"

bool ParsedArgs::has(const char* name) const {
    for (const auto& option : options)
        if (option.first == name) return true;
    return false;
}

const std::string* ParsedArgs::value(const char* name) const {
    const std::string* found = nullptr;
    for (const auto& option : options)
        if (option.first == name) found = &option.second;
    return found;
}

void complain(const std::string& message) {
    std::cerr << "ymtool: " << message << "\n";
}

bool parseArgs(const char* command, int argc, char** argv, const std::vector<OptionSpec>& specs,
               ParsedArgs& out) {
    bool onlyPositional = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (onlyPositional || arg.empty() || arg[0] != '-' || arg == "-") {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool inlineValue = false;
        size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : specs) {
            if (name == s.name || (s.shortName != nullptr && name == s.shortName)) spec = &s;
        }
        if (spec == nullptr) {
            complain(std::string(command) + ": unknown option '" + arg + "' (see 'ymtool " +
                     command + " --help')");
            return false;
        }
        if (spec->takesValue && !inlineValue) {
            if (i + 1 >= argc) {
                complain(std::string(command) + ": option " + spec->name + " needs a value");
                return false;
            }
            value = argv[++i];
        } else if (!spec->takesValue && inlineValue) {
            complain(std::string(command) + ": option " + spec->name + " takes no value");
            return false;
        }
        out.options.emplace_back(spec->name, value);
    }
    return true;
}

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

bool parseSeconds(const char* option, const std::string& text, double& out) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // At most 24 hours: keeps the WAV data size below 4 GiB.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0 || v > 86400.0) {
        complain(std::string("bad value '") + text + "' for " + option +
                 " (seconds, from 0 to 86400)");
        return false;
    }
    out = v;
    return true;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        complain(path + ": cannot read: " + std::strerror(errno));
        return false;
    }
    std::streamoff size = in.tellg();
    if (size < 0 || size > INT32_MAX) {
        complain(path + ": cannot read: not a regular file or too large");
        return false;
    }
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) {
        complain(path + ": cannot read: read error");
        return false;
    }
    return true;
}

std::string loadMessage(const char* lastError) {
    std::string message = lastError != nullptr ? lastError : "unknown error";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
}

bool loadTune(MusicPlayer& player, const std::string& path, const std::vector<uint8_t>& bytes) {
    if (player.loadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())) == 1) {
        return true;
    }
    complain(path + ": " + loadMessage(player.lastError));
    return false;
}

AtomicOutput::~AtomicOutput() {
    if (file_ != nullptr) {
        std::fclose(file_);
        if (!direct_) std::remove(tempPath_.c_str());
    }
}

bool AtomicOutput::open(const std::string& path) {
    path_ = path;
    // An existing output that is not a regular file (a device such as /dev/null, a pipe) is
    // written in place: renaming a temporary file over it would replace the device node or
    // pipe itself. A symbolic link to a regular file is followed, so the link stays a link and
    // its target gets the new contents.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        direct_ = true;
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            complain(path + ": cannot write: " + std::strerror(errno));
            return false;
        }
        return true;
    }
    std::string target = path;
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    target_ = target;
    std::string pattern = target + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        complain(path + ": cannot write: " + std::strerror(errno));
        return false;
    }
    fchmod(fd, 0644);
    tempPath_ = name.data();
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        complain(path + ": cannot write: " + std::strerror(errno));
        ::close(fd);
        std::remove(tempPath_.c_str());
        return false;
    }
    return true;
}

bool AtomicOutput::write(const void* data, size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) failed_ = true;
    return !failed_;
}

bool AtomicOutput::writeAt(long offset, const void* data, size_t size) {
    long here = std::ftell(file_);
    if (here < 0 || std::fseek(file_, offset, SEEK_SET) != 0) failed_ = true;
    if (!failed_) write(data, size);
    if (!failed_ && std::fseek(file_, here, SEEK_SET) != 0) failed_ = true;
    return !failed_;
}

bool AtomicOutput::commit() {
    bool ok = !failed_ && std::fflush(file_) == 0;
    int closed = std::fclose(file_);
    file_ = nullptr;
    if (direct_) {
        if (!ok || closed != 0) {
            complain(path_ + ": cannot write: " + std::strerror(errno));
            return false;
        }
        return true;
    }
    if (!ok || closed != 0 || std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        complain(path_ + ": cannot write: " + std::strerror(errno));
        std::remove(tempPath_.c_str());
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size) {
    AtomicOutput out;
    if (!out.open(path)) return false;
    if (!out.write(data, size)) {
        complain(path + ": cannot write: " + std::strerror(errno));
        return false;
    }
    return out.commit();
}

double durationSeconds(const MusicPlayer& player) {
    if (player.songType == kSongMix || player.songType == kSongMix + 1) return 0.0;
    if (player.songType == kSongTracker || player.songType == kSongTracker + 1) {
        return player.frameCount * 0.02;
    }
    return player.frameRate > 0 ? static_cast<double>(player.frameCount) / player.frameRate : 0.0;
}

int64_t durationSamples(const MusicPlayer& player) {
    if (player.songType == kSongMix || player.songType == kSongMix + 1) return 0;
    if (player.songType == kSongTracker || player.songType == kSongTracker + 1) {
        return int64_t{player.frameCount} * 882;  // one row = 882 samples
    }
    if (player.frameRate <= 0) return 0;
    return int64_t{player.frameCount} * kOutputRateHz / player.frameRate;
}
