/*
 * MusicPlayer: one loaded YM-family tune (register dumps YM2/YM3/YM3b/YM5/YM6, sample
 * tracker YMT1/YMT2, sample mix MIX1), its playing position, the embedded YM2149 model and,
 * as base, the post-processing stage. Output is signed 16-bit mono PCM.
 *
 * Loading (MusicPlayer.cpp, Loader.cpp) copies everything it keeps, so the caller may free
 * its bytes at once. Rendering: FramePlayer.cpp (register dumps), Tracker.cpp (tracker).
 * Results are ints: 1 success, 0 failure with a static text in lastError. Nothing throws.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "chip/ChipEmulator.h"
#include "music/PostProcessor.h"

// Kind of the loaded tune (values of MusicPlayer::songType).
enum SongType : int32_t {
    kSongYm2 = 0,       // YM2!: 14-byte frames, built-in drums
    kSongYm3 = 1,       // YM3! and YM3b: registers 0..13 only
    kSongYm5 = 3,       // YM5!: SID + digidrum effects
    kSongYm6 = 4,       // YM6!: two typed effects per frame
    kSongTracker = 32,  // YMT1/YMT2 (33 is treated alike)
    kSongMix = 64,      // MIX1, no synthesis (65 is treated alike)
};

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

// One tracker voice (mixed by the player itself, not by the chip).
struct TrackerVoice {
    const uint8_t* data = nullptr;  // into a DrumSample, not owned
    int32_t size = 0;               // bytes
    uint32_t position = 0;          // 16.16 fixed point read position; wraps mod 2^32
    int32_t repeatLength = 0;       // bytes
    int32_t volume = 0;             // 0..63
    int32_t frequency = 0;          // 0..65535, bytes per second at shift 0
    int32_t loop = 0;               // 0 or 0x40
    int32_t active = 0;             // flag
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

class MusicPlayer : public PostProcessor {
  public:
    static constexpr int32_t kMaxVoices = 8;

    explicit MusicPlayer(int32_t sampleRate);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // --- Public operations (tune service) ---
    // Loads a tune image (plain, or the first file member of an LZH archive).
    // 1 ok, 0 fail (lastError set, object empty).
    int loadFromMemory(const void* image, uint32_t size);
    // Loads tune `member` (0-based) of an image: in an LZH archive, the tunes are the file
    // members whose unpacked bytes start with a magic of the formats read here (isTuneImage),
    // in archive order, other members skipped; a bare image is tune 0. On success *tuneCount
    // holds the tunes counted (up to the first member that cannot be unpacked; 1 for a bare
    // image). A member past the last tune fails with kMsgMemberPastLast, an archive without
    // tunes with kMsgNoTune, a member that cannot be unpacked before the wanted tune with
    // its own refusal. 1 ok, 0 fail (lastError set, object empty).
    int loadTuneFromMemory(const void* image, uint32_t size, int32_t member, int32_t* tuneCount);
    // Releases the tune; harmless when empty.
    void unload();
    // Fills count samples; 0 when the song has finished, else 1.
    int renderSamples(int16_t* buffer, int32_t count);
    // loopEnabled = 1 only when mode is exactly 1.
    void setLooping(int32_t mode);

    // --- Small setters and position ---
    void setFrameRate(int32_t framesPerSecond) { frameRate = framesPerSecond; }
    void setAttributes(uint32_t bits) { attributes = bits; }
    void setLastError(const char* message) { lastError = message; }
    // currentFrame = 0, currentMixBlock = -1; nothing else.
    void restart();

    // --- Loading steps (Loader.cpp) ---
    // Unwraps the first file member of an LZH archive held in fileData; returns the buffer to
    // keep as fileData (the same one when not packed) or null after a failure (fileData
    // released). Fills packed and the archive* fields.
    uint8_t* depackIfPacked();
    // As depackIfPacked, for tune `member` (>= 0) of the archive (loadTuneFromMemory); a bare
    // image is kept when member is 0. Sets *tuneCount on success.
    uint8_t* depackTuneMember(int32_t member, int32_t* tuneCount);
    // 1 when the image starts with the magic of a format the loader knows (YM4! included,
    // which it refuses by name); else 0.
    static int isTuneImage(const uint8_t* image, size_t size);
    // Reads the format header at fileData; 1 ok, 0 fail.
    int parseFile();
    // Turns a column-ordered register stream into frame order; 1 ok, 0 fail.
    int deInterleave();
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

    // --- Frame player (FramePlayer.cpp) ---
    // Applies frame currentFrame to the chip and advances.
    void playFrame();
    // The same for any chip model with ChipEmulator's register and effect operations
    // (music/FrameApply.h).
    template <class Chip>
    void playFrameOn(Chip& target);
    // Decodes and starts one YM6 effect from the frame bytes at the three indices.
    void readEffect(const uint8_t* frame, int32_t codeByte, int32_t predivisorByte,
                    int32_t countByte);
    template <class Chip>
    void readEffectOn(Chip& target, const uint8_t* frame, int32_t codeByte,
                      int32_t predivisorByte, int32_t countByte);

    // --- Tracker mode (Tracker.cpp) ---
    // Resets voices, builds trackerVolumeTable for `percent` of full level, then runs
    // trackerDeInterleave. 1 ok, 0 fail (allocation; lastError set).
    int buildTrackerVolumeTable(int32_t percent);
    // Column order to row order, in place, when attribute bit 0 is set. 1 ok, 0 fail.
    int trackerDeInterleave();
    // Reads row currentFrame into the voices and advances.
    void updateTrackerVoices();
    // Adds n samples of one voice into buffer (16-bit wrapping add).
    void mixTrackerVoice(TrackerVoice& voice, int16_t* buffer, int32_t n);
    // Fills count samples from the tracker voices.
    void renderTracker(int16_t* buffer, int32_t count);

    // --- Fields (order and meaning as the music object defines them) ---
    int32_t finished = 0;              // flag: a non-looping song ran past its last frame
    ChipEmulator chip;                 // 2 MHz, predivisor 1, sampleRate
    const char* lastError = nullptr;   // static text of the last failure; never cleared
    int32_t songType = 0;              // SongType
    int32_t frameCount = 0;            // register frames or tracker rows
    int32_t loopFrame = 0;             // register dumps: frame resumed after the last one
    int32_t currentFrame = 0;          // next frame to play
    int32_t drumCount = 0;             // records in drums
    DrumSample* drums = nullptr;       // owned array (YM5/YM6 digidrums, tracker instruments)
    uint8_t* fileData = nullptr;       // owned: image copy, unpacked image, then frames alone
    uint8_t* frameData = nullptr;      // first frame, inside fileData (not owned)
    int32_t loopEnabled = 0;           // flag
    int32_t fileSize = 0;              // bytes of the (unpacked) image; -1 while unwrapping
    int32_t frameRate = 0;             // frames per second
    uint32_t attributes = 0;           // kAttr* bits; tracker shift in bits 28..31 while loading
    int32_t loaded = 0;                // flag
    int32_t frameStride = 0;           // bytes per register frame: 14 or 16
    int32_t sampleInFrame = 0;         // samples already produced in the current frame period
    int32_t sampleRate = 0;            // Hz
    const char* title = nullptr;       // owned, or sharedEmptyText
    const char* author = nullptr;      // owned
    const char* comment = nullptr;     // owned
    const char* formatName = nullptr;  // owned, e.g. "YM 3b (loop)"
    const char* driverName = nullptr;  // owned, e.g. "YM-Chip driver."
    int32_t mixBlockCount = 0;         // MIX1: records in mixBlocks
    MixBlock* mixBlocks = nullptr;     // owned
    int32_t currentMixBlock = 0;       // MIX1 block index; -1 after restart/load
    uint8_t* mixSamples = nullptr;     // owned, signed 8-bit after loading
    int32_t voiceCount = 0;            // tracker: 1..8
    TrackerVoice voices[kMaxVoices];
    int32_t trackerSamplesLeft = 0;            // samples before the next row is read
    int16_t trackerVolumeTable[64][256] = {};  // [volume][sample byte] -> signed value
    int32_t trackerFreqShift = 0;              // YMT2: 0..15

    // --- Additions for tools (not read by the players) ---
    int32_t packed = 0;        // flag: the last loaded image came in an LZH archive member
    uint32_t masterClock = 0;  // Hz, the chip master clock the last load set
    // The member a packed tune came in: its path ("dir/name"; owned, or sharedEmptyText when
    // not packed), its method ("-lh5-" and the like; "" when not packed) and its header
    // level (0..3; -1 when not packed). Reset by unload.
    const char* archiveMember = sharedEmptyText;
    char archiveMethod[6] = {};
    int32_t archiveLevel = -1;

    // The one static empty title of YM2/YM3/YM3b loads; never released.
    static const char sharedEmptyText[1];

  private:
    // loadFromMemory (member < 0: the first file member of an archive, whatever it holds) and
    // loadTuneFromMemory (member >= 0).
    int loadImage(const void* image, uint32_t size, int32_t member, int32_t* tuneCount);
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
    void setChipClock(uint32_t hz);
};
