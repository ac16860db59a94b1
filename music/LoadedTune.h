/*
 * LoadedTune: what a load made of one YM-family tune image (register dumps YM2/YM3/YM3b/
 * YM5/YM6, sample tracker YMT1/YMT2, sample mix MIX1): the frames or rows in play order, the
 * digidrum or instrument samples, the texts, the format facts and the MIX1 blocks. It never
 * changes once loaded: players (TunePlayer) only read it, so one load can serve several.
 *
 * Loading (LoadedTune.cpp, Loader.cpp) copies everything it keeps, so the caller may free
 * its bytes at once. Results are ints: 1 success, 0 failure with a static text in
 * lastError. Owned buffers are malloc blocks with one owner; releasing one nulls its
 * pointer. Nothing throws.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "chip/ChipModel.h"

namespace tarnwhistle {

// Kind of the loaded tune (values of LoadedTune::songType).
enum SongType : int32_t {
    kSongYm2 = 0,       // YM2!: 14-byte frames, built-in drums
    kSongYm3 = 1,       // YM3! and YM3b: registers 0..13 only
    kSongYm5 = 3,       // YM5!: SID + digidrum effects
    kSongYm6 = 4,       // YM6!: two typed effects per frame
    kSongTracker = 32,  // YMT1/YMT2 (33 is treated alike)
    kSongMix = 64,      // MIX1, no synthesis (65 is treated alike)
};

// The three kinds of song type, each tested here only.
inline bool isRegisterDumpType(int32_t type) {
    return type == kSongYm2 || type == kSongYm3 || type == kSongYm5 || type == kSongYm6;
}
inline bool isTrackerType(int32_t type) {
    return type == kSongTracker || type == kSongTracker + 1;
}
inline bool isMixType(int32_t type) {
    return type == kSongMix || type == kSongMix + 1;
}

// attributes bits.
constexpr uint32_t kAttrInterleaved = 1u;   // frame stream stored column by column
constexpr uint32_t kAttrSignedMix = 2u;     // MIX1 sample bytes are signed
constexpr uint32_t kAttrFourBitDrums = 4u;  // YM5/YM6 drums hold 4-bit values
constexpr uint32_t kAttrLoaderMark = 8u;    // set by register-dump and tracker loads

// One digidrum (YM5/YM6) or instrument sample (tracker). Unsigned 8-bit, 128 = zero line.
struct DrumSample {
    uint32_t size = 0;          // bytes
    uint8_t* data = nullptr;    // owned; null when size is 0
    uint32_t repeatLength = 0;  // tracker only: bytes of the looped tail, <= size
};

// One MIX1 block record, as the file gives it.
struct MixBlock {
    uint32_t start = 0;
    uint32_t length = 0;
    uint16_t info1 = 0;
    uint16_t info2 = 0;
};

// Bounded big-endian reader over untrusted bytes: a read past `end` yields zeros, moves the
// cursor to `end` and sets `overrun`, so a short file is detected once after a group of reads.
struct ByteCursor {
    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;
    int32_t overrun = 0;  // flag

    uint32_t left() const { return static_cast<uint32_t>(end - pos); }
    // Advances by n bytes; returns the start of them, or null (and sets overrun) if short.
    const uint8_t* take(uint32_t n);
};

struct LoadedTune {
    static constexpr int32_t kMaxVoices = 8;              // tracker voices at most
    static constexpr int32_t kTrackerRowsPerSecond = 50;  // tracker tunes: one row each 20 ms

    LoadedTune() = default;
    ~LoadedTune() { release(); }
    LoadedTune(const LoadedTune&) = delete;
    LoadedTune& operator=(const LoadedTune&) = delete;

    // Loads a tune image for playing at sampleRateHz: member < 0, the first file member of
    // an LZH archive (whatever it holds) or the bare image; member >= 0, tune `member` of an
    // archive (the file members whose unpacked bytes start with a magic of the formats read
    // here, in archive order; a bare image is tune 0), *tuneCount then the tunes counted.
    // Releases what was loaded before. 1 ok; 0 fail (lastError set, nothing held).
    int load(const void* image, uint32_t size, int32_t member, int32_t* tuneCount,
             int32_t sampleRateHz);
    // Releases everything owned; harmless when empty. Format facts keep their values.
    void release();

    // The frame a register dump resumes at after its last one: loopFrame, or 0 when that
    // lies outside the song.
    int32_t loopStartFrame() const {
        return (loopFrame >= 0 && loopFrame < frameCount) ? loopFrame : 0;
    }
    // Register frame or tracker row `index` (0..frameCount-1).
    const uint8_t* row(int32_t index) const {
        const int32_t bytes = isTrackerType(songType) ? voiceCount * 4 : frameStride;
        return frameData + static_cast<size_t>(index) * static_cast<size_t>(bytes);
    }

    // --- Loading steps (Loader.cpp) ---
    // Unwraps the first file member of an LZH archive held in fileData; returns the buffer to
    // keep as fileData (the same one when not packed) or null after a failure (fileData
    // released). Fills packed and the archive* fields.
    uint8_t* depackIfPacked();
    // As depackIfPacked, for tune `member` (>= 0) of the archive; a bare image is kept when
    // member is 0. Sets *tuneCount on success.
    uint8_t* depackTuneMember(int32_t member, int32_t* tuneCount);
    // 1 when the image starts with the magic of a format the loader knows (YM4! included,
    // which it refuses by name); else 0.
    static int isTuneImage(const uint8_t* image, size_t size);
    // Reads the format header at fileData; 1 ok, 0 fail.
    int parseFile();
    // Turns a column-ordered register stream into frame order; 1 ok, 0 fail.
    int deInterleave();
    // Builds trackerVolumeTable for `percent` of full level, then runs trackerDeInterleave.
    // 1 ok, 0 fail (allocation; lastError set).
    int buildTrackerVolumeTable(int32_t percent);
    // Column order to row order, in place, when attribute bit 0 is set. 1 ok, 0 fail.
    int trackerDeInterleave();
    // Cursor readers; past the end they give 0 / null and set cursor.overrun.
    static uint32_t readBE32(ByteCursor& cursor);
    static uint32_t readBE16(ByteCursor& cursor);
    // copyText of the NUL-terminated text at the cursor, then moves past the NUL.
    // A text without NUL before the end sets overrun and gives null.
    static char* readText(ByteCursor& cursor);
    // New owned copy (malloc) of a NUL-terminated text, or null when allocation fails (a load
    // then fails with kMsgMallocTexts).
    static char* copyText(const char* text);
    // Flips the top bit of each byte: unsigned 8-bit to signed 8-bit. length <= 0: nothing.
    static void signSamples(uint8_t* buffer, int32_t length);

    // --- What was loaded ---
    int32_t loaded = 0;                // flag: a tune is held
    const char* lastError = nullptr;   // static text of the last failure; never cleared
    int32_t sampleRate = 0;            // Hz the load checked frameRate against
    int32_t songType = 0;              // SongType
    int32_t frameCount = 0;            // register frames or tracker rows
    int32_t loopFrame = 0;             // register dumps: frame resumed after the last one
    int32_t drumCount = 0;             // records in drums
    DrumSample* drums = nullptr;       // owned array (YM5/YM6 digidrums, tracker instruments)
    uint8_t* fileData = nullptr;       // owned: image copy, unpacked image, then frames alone
    uint8_t* frameData = nullptr;      // first frame, inside fileData (not owned)
    int32_t fileSize = 0;              // bytes of the (unpacked) image; -1 while unwrapping
    int32_t frameRate = 0;             // frames per second
    uint32_t attributes = 0;           // kAttr* bits; tracker shift in bits 28..31 while loading
    int32_t frameStride = 0;           // bytes per register frame: 14 or 16
    const char* title = nullptr;       // owned, or sharedEmptyText
    const char* author = nullptr;      // owned
    const char* comment = nullptr;     // owned
    const char* formatName = nullptr;  // owned, e.g. "YM 3b (loop)"
    const char* driverName = nullptr;  // owned, e.g. "YM-Chip driver."
    int32_t mixBlockCount = 0;         // MIX1: records in mixBlocks
    MixBlock* mixBlocks = nullptr;     // owned
    uint8_t* mixSamples = nullptr;     // owned, signed 8-bit after loading
    int32_t voiceCount = 0;            // tracker: 1..8
    int16_t trackerVolumeTable[64][256] = {};  // [volume][sample byte] -> signed value
    int32_t trackerFreqShift = 0;              // YMT2: 0..15
    // Hz, the chip master clock the tune asks for (a MIX1 load leaves it as it was).
    uint32_t masterClock = kDefaultMasterClockHz;
    int32_t packed = 0;                        // flag: the image came in an LZH archive member
    // The member a packed tune came in: its path ("dir/name"; owned, or sharedEmptyText when
    // not packed), its method ("-lh5-" and the like; "" when not packed) and its header
    // level (0..3; -1 when not packed). Reset by release.
    const char* archiveMember = sharedEmptyText;
    char archiveMethod[6] = {};
    int32_t archiveLevel = -1;

    // The one static empty title of YM2/YM3/YM3b loads; never released.
    static const char sharedEmptyText[1];

  private:
    int parseRegisterDump(uint32_t magic);
    int parseYm5(uint32_t magic);
    int parseTracker(uint32_t magic);
    int parseMix();
    int allocateSampleTable(const ByteCursor& cursor, uint32_t minRecordBytes);
    int readDrumRecords(ByteCursor& cursor, uint32_t fourBit);
    int readTrackerSamples(ByteCursor& cursor, int32_t ymt2);
    int checkLimits();
    // 1 when every text of a parsed tune was copied; else 0 with kMsgMallocTexts.
    int checkTextCopies();
};

}  // namespace tarnwhistle
