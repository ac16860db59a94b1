/*
 * What made each output of `render --skip-existing`: a record (a 64-bit FNV-1a hash of the
 * input's name, size and modification time, the tune's number in its archive, every
 * setting that changes the output's bytes, and ymtool's version) kept with the output's
 * size and modification time in ".ymtool-renders" in the output folder, one line each:
 * "RECORD<TAB>SIZE<TAB>MTIME_NS<TAB>NAME" (RECORD in hexadecimal, NAME relative to the
 * folder). An output whose line matches its record, size and time is complete and
 * current: it is kept. A changed input or setting gives another record: rendered anew.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/ymtool/RenderJob.h"

// The record of a job (the output's name excluded: the line is found by it).
uint64_t renderRecord(const RenderOptions& o, const Job& job);

class RenderRecords {
  public:
    // The records file of the folder `folder` ("" for the current one).
    explicit RenderRecords(std::string folder);
    // Reads the file (a missing or damaged one holds no records).
    void load();
    // True when `output` is on record with `record` and still has the size and time noted.
    bool current(const std::string& output, uint64_t record) const;
    // Notes a finished output (its size and time as they are now).
    void note(const std::string& output, uint64_t record);
    // Writes the file through a temporary one; false after a message.
    bool save() const;

  private:
    struct Entry {
        uint64_t record = 0;
        int64_t size = 0;
        int64_t mtimeNs = 0;
    };
    std::string nameOf(const std::string& output) const;
    std::string folder_;
    std::map<std::string, Entry> entries_;
};

// The records file's name in an output folder.
constexpr const char* kRecordsName = ".ymtool-renders";
