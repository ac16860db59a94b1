/*
 * The records of `render --skip-existing` (see RenderRecord.h).
 */
#include "tools/ymtool/RenderRecord.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// FNV-1a, 64 bits: a change-detector for the record, not a protection against anyone.
class Fnv {
  public:
    // Folds in one byte at a time: XOR into the hash, then multiply, wrapping mod 2^64. The result
    // depends on the order of calls, so the sequence of fields in renderRecord is part of the
    // record format.
    void add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            hash_ = (hash_ ^ p[i]) * 0x100000001B3ull;  // wraps mod 2^64
    }
    void add(const std::string& text) {
        add(text.data(), text.size());
        add("\0", 1);  // "ab"+"c" and "a"+"bc" differ
    }
    template <typename T>
    void value(const T& v) {
        // Hashes the object's raw bytes, so it suits only types without padding. A change to any
        // hashed field's type or width changes every record, and so every output is rendered
        // again.
        add(&v, sizeof v);
    }
    uint64_t hash() const { return hash_; }

  private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

// Fills size and mtime (in nanoseconds) only for a regular file. lstat does not follow a symlink,
// so a link gives false. On false, size and mtimeNs are left untouched.
bool sizeAndTime(const std::string& path, int64_t& size, int64_t& mtimeNs) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = info.st_size;
    mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

}  // namespace

uint64_t renderRecord(const RenderOptions& o, const Job& job) {
    Fnv f;
    int64_t size = -1;
    int64_t mtimeNs = -1;
    // The result is ignored on purpose. For a missing or non-regular input, size and mtimeNs keep
    // -1, so a record still forms, and it changes once the input appears.
    sizeAndTime(job.input, size, mtimeNs);
    f.add(job.input);
    f.value(size);
    f.value(mtimeNs);
    // The library settings, field by field (the struct's padding holds no value).
    const tw_settings s = jobSettings(o, job);
    f.value(s.sample_rate);
    f.value(s.channels);
    f.value(s.layout);
    f.value(s.separation);
    f.value(s.dc_filter);
    f.value(s.repeat);
    f.value(s.fade_seconds);
    f.value(s.quality);
    f.value(s.gain_db);
    f.value(s.member);
    f.value(s.mute);
    f.value(s.start_frame);
    f.value(s.end_frame);
    // The output-side options follow the library's settings. A setting that alters the output's
    // bytes but is not hashed here would let a changed output pass as current.
    f.value(o.encoding.format);
    f.value(o.encoding.bits);
    f.value(o.encoding.quality);
    f.value(o.chunk);
    f.value(o.normalize);
    f.value(o.targetLufs);
    f.value(o.replayGain);
    f.value(o.albumGain);
    f.value(o.sound.loop);
    f.value(o.sound.startSeconds);
    f.value(o.sound.secondsGiven);
    f.value(o.sound.seconds);
    f.add(o.album);
    f.value(job.track);
    f.value(job.trackTotal);
    f.add(job.texts.title);
    f.add(job.texts.author);
    f.add(job.texts.comment);
    // The library's version text goes in last, so when that text changes, every record changes.
    f.add(tw_version());
    return f.hash();
}

RenderRecords::RenderRecords(std::string folder) : folder_(std::move(folder)) {
    // Appends '/' so that folder_ + name joins into a path. An empty folder stays empty and stands
    // for the current directory.
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

std::string RenderRecords::nameOf(const std::string& output) const {
    // Strips the folder prefix when output starts with it; otherwise the whole path is the key.
    // With folder_ "out/", "out/a.wav" gives "a.wav". With an empty folder_, comparing zero
    // characters always matches, and output is returned whole.
    return output.compare(0, folder_.size(), folder_) == 0 ? output.substr(folder_.size()) : output;
}

void RenderRecords::load() {
    // A missing file leaves the stream failed, so getline reads nothing and entries_ stays as it
    // was.
    std::ifstream in(folder_ + kRecordsName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        uint64_t record = 0;
        long long size = 0;
        long long mtimeNs = 0;
        int used = 0;
        // %n stores how many characters were consumed before the name and is not counted in
        // sscanf's result of 3. A value at or past the line's end means no name follows.
        if (std::sscanf(line.c_str(), "%" SCNx64 "\t%lld\t%lld\t%n", &record, &size, &mtimeNs,
                        &used) != 3 ||
            used <= 0 || static_cast<size_t>(used) >= line.size()) {
            continue;  // a damaged line: that output is rendered again
        }
        // A later line for the same name replaces an earlier one.
        entries_[line.substr(static_cast<size_t>(used))] = {record, size, mtimeNs};
    }
}

bool RenderRecords::current(const std::string& output, uint64_t record) const {
    const auto found = entries_.find(nameOf(output));
    int64_t size = 0;
    int64_t mtimeNs = 0;
    // The output must still be a regular file with the noted size and nanosecond mtime, so any
    // rewrite or touch of it makes the entry stale.
    return found != entries_.end() && found->second.record == record &&
           sizeAndTime(output, size, mtimeNs) && size == found->second.size &&
           mtimeNs == found->second.mtimeNs;
}

void RenderRecords::note(const std::string& output, uint64_t record) {
    Entry e;
    e.record = record;
    // An output is noted only if it exists as a regular file. Its size and time are read now,
    // after it was finished, so a later current() compares against the finished file.
    if (sizeAndTime(output, e.size, e.mtimeNs)) entries_[nameOf(output)] = e;
}

bool RenderRecords::save() const {
    std::ostringstream text;
    for (const auto& [name, e] : entries_) {
        // On reload, a name with a newline would split into two lines. Such a name is left out, so
        // that output is rendered again next time.
        if (name.find('\n') != std::string::npos) continue;  // cannot be a line of its own
        char head[80];
        // Sixteen hex digits, two numbers of at most 20 characters each and three tabs make at
        // most 59 bytes, well within 80.
        std::snprintf(head, sizeof head, "%016" PRIx64 "\t%lld\t%lld\t", e.record,
                      static_cast<long long>(e.size), static_cast<long long>(e.mtimeNs));
        text << head << name << '\n';
    }
    const std::string bytes = text.str();
    std::string why;
    // The whole file is replaced at once. On failure, complain reports why and the in-memory
    // entries are kept.
    if (!writeFileAtomically(folder_ + kRecordsName, bytes.data(), bytes.size(), why)) {
        complain(why);
        return false;
    }
    return true;
}
