/*
 * Tune loading: unwrapping the first file member of an LZH archive, or the chosen one of
 * the members that hold tunes (lh5/LzhArchive.h: header levels 0 to 3, methods -lh0-, -lh5-,
 * -lh6-, -lh7-), reading the headers of the YM
 * formats (YM2!, YM3!, YM3b, YM5!, YM6!, YMT1, YMT2, MIX1; YM4! refused) and putting a
 * column-ordered register stream into frame order.
 *
 * Tune headers are big-endian; the LZH wrapper and the YM3b loop trailer little-endian.
 * Every field, text, sample, block table and frame stream is checked against the bytes
 * that are there (ByteCursor), so a short or hostile image is refused, never over-read.
 */
#include <cstdlib>
#include <cstring>

#include "chip/ChipModel.h"
#include "lh5/LzhArchive.h"
#include "music/LoadedTune.h"
#include "music/LoaderMessages.h"

namespace tarnwhistle {

namespace {

constexpr uint32_t kDefaultClockHz = kDefaultMasterClockHz;
constexpr int32_t kRegisterDumpRate = 50;  // frames per second of YM2/YM3/YM3b
constexpr int32_t kStride14 = 14;          // bytes per YM2/YM3 frame (registers 0..13)
constexpr int32_t kStride16 = 16;          // bytes per YM5/YM6 frame (+ two timer counts)
constexpr int32_t kTrackerTablePercent = 100;
constexpr char kCheckString[8] = {'Q', 'u', 'E', 'n', 'L', 'a', 'R', '!'};

constexpr uint32_t magicOf(const char (&m)[5]) {
    return (uint32_t(uint8_t(m[0])) << 24) | (uint32_t(uint8_t(m[1])) << 16) |
           (uint32_t(uint8_t(m[2])) << 8) | uint32_t(uint8_t(m[3]));
}
constexpr uint32_t kMagicYm2 = magicOf("YM2!");
constexpr uint32_t kMagicYm3 = magicOf("YM3!");
constexpr uint32_t kMagicYm3b = magicOf("YM3b");
constexpr uint32_t kMagicYm4 = magicOf("YM4!");
constexpr uint32_t kMagicYm5 = magicOf("YM5!");
constexpr uint32_t kMagicYm6 = magicOf("YM6!");
constexpr uint32_t kMagicYmt1 = magicOf("YMT1");
constexpr uint32_t kMagicYmt2 = magicOf("YMT2");
constexpr uint32_t kMagicMix1 = magicOf("MIX1");

// 4-bit drum value -> sample byte: the chip's 16 volume levels (0..32767) divided by 128.
constexpr uint16_t kFourBitDrumLevels[16] = {62,   161,  265,  377,  580,  774,   1155,  1575,
                                             2260, 3088, 4570, 6233, 9330, 13187, 21220, 32767};

uint32_t readLE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Gives `sample` an owned copy of `size` bytes (nothing for size 0). 0 when the copy
// cannot be allocated.
int copySampleBytes(DrumSample& sample, const uint8_t* bytes, uint32_t size) {
    if (size == 0) return 1;
    sample.data = static_cast<uint8_t*>(std::malloc(size));
    if (sample.data == nullptr) return 0;
    sample.size = size;
    std::memcpy(sample.data, bytes, size);
    return 1;
}

// Returns 0 when the 8 bytes at offset 4 are the check string; else sets the message.
int checkString(LoadedTune& tune, const uint8_t* image, int32_t size) {
    if (size < 12) {
        tune.lastError = kMsgTruncated;
        return 0;
    }
    if (std::memcmp(image + 4, kCheckString, sizeof kCheckString) != 0) {
        tune.lastError = kMsgCheckString;
        return 0;
    }
    return 1;
}

}  // namespace

uint8_t* LoadedTune::depackIfPacked() {
    const size_t size = static_cast<uint32_t>(fileSize);
    if (lzhLooksLikeArchive(fileData, size) == 0) return fileData;  // not packed
    fileSize = -1;
    uint8_t* image = nullptr;
    size_t imageBytes = 0;  // <= kLzhMaxUnpackedBytes
    LzhMemberInfo member;
    const char* refusal = nullptr;
    char* memberPath = nullptr;
    if (lzhExtractFirstMember(fileData, size, &image, &imageBytes, &member, &refusal) == 1) {
        // The name points into the packed copy: take it before the copy goes.
        memberPath = lzhCopyMemberPath(member);
        if (memberPath == nullptr) {
            std::free(image);
            image = nullptr;
            refusal = kLzhMsgMalloc;
        }
    }
    std::free(fileData);
    fileData = nullptr;
    if (image == nullptr) {
        lastError = refusal;
        return nullptr;
    }
    fileSize = static_cast<int32_t>(imageBytes);
    packed = 1;
    archiveMember = memberPath;
    std::memcpy(archiveMethod, member.method, sizeof archiveMethod);
    archiveLevel = member.level;
    return image;
}

int LoadedTune::isTuneImage(const uint8_t* image, size_t size) {
    if (image == nullptr || size < 4) return 0;
    const uint32_t magic = (uint32_t{image[0]} << 24) | (uint32_t{image[1]} << 16) |
                           (uint32_t{image[2]} << 8) | image[3];
    switch (magic) {
        case kMagicYm2:
        case kMagicYm3:
        case kMagicYm3b:
        case kMagicYm4:
        case kMagicYm5:
        case kMagicYm6:
        case kMagicYmt1:
        case kMagicYmt2:
        case kMagicMix1:
            return 1;
        default:
            return 0;
    }
}

uint8_t* LoadedTune::depackTuneMember(int32_t member, int32_t* tuneCount) {
    const size_t size = static_cast<uint32_t>(fileSize);
    if (lzhLooksLikeArchive(fileData, size) == 0) {
        // A bare tune image is the one tune there is.
        *tuneCount = 1;
        if (member == 0) return fileData;
        std::free(fileData);
        fileData = nullptr;
        lastError = kMsgMemberPastLast;
        return nullptr;
    }
    fileSize = -1;
    // Every file member is unpacked in archive order (CRC checked) and judged by its magic.
    // The walk stops at the archive's end or at the first member that cannot be unpacked: a
    // damaged header, a method not taken, a member too large or whose data does not decode.
    // Whether such a member is a tune cannot be known, so tunes are counted up to it only.
    int32_t files = 0;  // file members reached
    int32_t tunes = 0;
    uint8_t* chosen = nullptr;  // unpacked image of tune `member`
    LzhMemberInfo chosenInfo;
    const char* stop = nullptr;  // why the walk stopped early, or null at the archive's end
    size_t pos = 0;
    for (;;) {
        LzhMemberInfo info;
        const char* refusal = nullptr;
        const int walk = lzhNextMember(fileData, size, &pos, &info, &refusal);
        if (walk == kLzhWalkEnd) break;
        ++files;
        if (walk == kLzhWalkRefused && refusal == kLzhMsgEmpty) continue;  // empty: no tune
        if (walk != kLzhWalkFound) {
            stop = refusal;
            break;
        }
        uint8_t* image = nullptr;
        if (lzhExtractMember(info, &image, &refusal) == 0) {
            stop = refusal;
            break;
        }
        if (isTuneImage(image, info.unpackedBytes) == 0) {
            std::free(image);
            continue;
        }
        if (tunes == member) {
            chosen = image;
            chosenInfo = info;
        } else {
            std::free(image);
        }
        if (tunes == INT32_MAX) break;
        ++tunes;
    }
    char* memberPath = nullptr;
    if (chosen != nullptr && stop == kLzhMsgMalloc) {
        // Memory ran out while counting the tunes after the chosen one: a count that stops
        // there would be wrong, so the load fails as out of memory.
        std::free(chosen);
        chosen = nullptr;
    }
    if (chosen != nullptr) {
        // The name points into the packed copy: take it before the copy goes.
        memberPath = lzhCopyMemberPath(chosenInfo);
        if (memberPath == nullptr) {
            std::free(chosen);
            chosen = nullptr;
            stop = kLzhMsgMalloc;
        }
    }
    std::free(fileData);
    fileData = nullptr;
    if (chosen == nullptr) {
        // A member that could not be unpacked before the wanted tune gives its own refusal;
        // else the archive ends before it.
        if (stop != nullptr) {
            lastError = stop;
        } else if (files == 0) {
            lastError = kLzhMsgNoFile;
        } else {
            lastError = tunes == 0 ? kMsgNoTune : kMsgMemberPastLast;
        }
        return nullptr;
    }
    *tuneCount = tunes;
    fileSize = static_cast<int32_t>(chosenInfo.unpackedBytes);
    packed = 1;
    archiveMember = memberPath;
    std::memcpy(archiveMethod, chosenInfo.method, sizeof archiveMethod);
    archiveLevel = chosenInfo.level;
    return chosen;
}

int LoadedTune::parseFile() {
    if (fileSize < 4) {
        lastError = kMsgTooShort;
        return 0;
    }
    uint32_t magic = (uint32_t{fileData[0]} << 24) | (uint32_t{fileData[1]} << 16) |
                     (uint32_t{fileData[2]} << 8) | fileData[3];
    switch (magic) {
        case kMagicYm2:
        case kMagicYm3:
        case kMagicYm3b:
            return parseRegisterDump(magic);
        case kMagicYm4:
            lastError = kMsgYm4;
            return 0;
        case kMagicYm5:
        case kMagicYm6:
            return parseYm5(magic);
        case kMagicYmt1:
        case kMagicYmt2:
            return parseTracker(magic);
        case kMagicMix1:
            return parseMix();
        default:
            lastError = kMsgUnknown;
            return 0;
    }
}

// Refuses register-dump data the frame player cannot play; a loop frame at or past the end
// loops to frame 0.
int LoadedTune::checkLimits() {
    if (frameCount <= 0) {
        lastError = kMsgNoFrames;
        return 0;
    }
    if (frameRate <= 0 || frameRate > sampleRate) {
        lastError = kMsgFrameRate;
        return 0;
    }
    if (loopFrame < 0 || loopFrame >= frameCount) loopFrame = 0;
    return 1;
}

int LoadedTune::parseRegisterDump(uint32_t magic) {
    uint32_t size = static_cast<uint32_t>(fileSize);
    frameCount = static_cast<int32_t>((size - 4) / kStride14);
    songType = (magic == kMagicYm2) ? kSongYm2 : kSongYm3;
    // YM3b: the last four bytes, little-endian (for a 4-byte file that is the magic itself).
    uint32_t loop = (magic == kMagicYm3b) ? readLE32(fileData + size - 4) : 0;
    loopFrame = (loop > static_cast<uint32_t>(INT32_MAX)) ? -1 : static_cast<int32_t>(loop);
    masterClock = kDefaultClockHz;
    frameRate = kRegisterDumpRate;
    frameData = fileData + 4;
    frameStride = kStride14;
    drumCount = 0;
    attributes = kAttrInterleaved | kAttrLoaderMark;
    title = sharedEmptyText;
    author = copyText("Unkonwn");
    comment = copyText(magic == kMagicYm2 ? "Converted by Quenlar." : "");
    formatName = copyText(magic == kMagicYm2   ? "YM 2"
                          : magic == kMagicYm3 ? "YM 3"
                                               : "YM 3b (loop)");
    driverName = copyText("YM-Chip driver.");
    if (checkLimits() == 0) return 0;
    return deInterleave();
}

int LoadedTune::allocateSampleTable(const ByteCursor& cursor, uint32_t minRecordBytes) {
    // Each record needs at least minRecordBytes: refuse an impossible count before
    // allocating for it.
    if (uint64_t{static_cast<uint32_t>(drumCount)} * minRecordBytes > cursor.left()) {
        lastError = kMsgTruncated;
        return 0;
    }
    drums = static_cast<DrumSample*>(std::calloc(static_cast<size_t>(drumCount), sizeof *drums));
    if (drums == nullptr) {
        drumCount = 0;
        lastError = kMsgMallocSamples;
        return 0;
    }
    return 1;
}

int LoadedTune::readDrumRecords(ByteCursor& cursor, uint32_t fourBit) {
    if (allocateSampleTable(cursor, 4) == 0) return 0;  // each record: a 32-bit size
    for (int32_t i = 0; i < drumCount; ++i) {
        DrumSample& drum = drums[i];
        uint32_t size = readBE32(cursor);
        const uint8_t* bytes = cursor.take(size);
        if (cursor.overrun) {
            lastError = kMsgTruncated;
            return 0;
        }
        if (copySampleBytes(drum, bytes, size) == 0) {
            lastError = kMsgMallocSamples;
            return 0;
        }
        if (fourBit != 0) {
            for (uint32_t k = 0; k < size; ++k) {
                drum.data[k] = static_cast<uint8_t>(kFourBitDrumLevels[drum.data[k] & 15] >> 7);
            }
        }
    }
    return 1;
}

int LoadedTune::parseYm5(uint32_t magic) {
    if (checkString(*this, fileData, fileSize) == 0) return 0;
    ByteCursor cursor{fileData + 12, fileData + fileSize};
    uint32_t frames = readBE32(cursor);
    attributes = readBE32(cursor);
    drumCount = static_cast<int32_t>(readBE16(cursor));
    masterClock = readBE32(cursor);
    frameRate = static_cast<int32_t>(readBE16(cursor));
    uint32_t loop = readBE32(cursor);
    cursor.take(readBE16(cursor));  // extra data, not interpreted
    if (cursor.overrun) {
        drumCount = 0;
        lastError = kMsgTruncated;
        return 0;
    }
    if (drumCount > 0 && readDrumRecords(cursor, attributes & kAttrFourBitDrums) == 0) return 0;
    title = readText(cursor);
    author = readText(cursor);
    comment = readText(cursor);
    songType = (magic == kMagicYm5) ? kSongYm5 : kSongYm6;
    formatName = copyText(magic == kMagicYm5 ? "YM 5" : "YM 6");
    frameData = const_cast<uint8_t*>(cursor.pos);
    frameStride = kStride16;
    attributes = kAttrInterleaved | kAttrLoaderMark;
    driverName = copyText("YM-Chip driver.");
    if (cursor.overrun || uint64_t{frames} * kStride16 > cursor.left()) {
        lastError = kMsgTruncated;
        return 0;
    }
    frameCount = static_cast<int32_t>(frames);  // fits: frames * 16 <= image size
    loopFrame = (loop > static_cast<uint32_t>(INT32_MAX)) ? -1 : static_cast<int32_t>(loop);
    if (checkLimits() == 0) return 0;
    return deInterleave();
}

int LoadedTune::readTrackerSamples(ByteCursor& cursor, int32_t ymt2) {
    if (allocateSampleTable(cursor, ymt2 ? 6u : 2u) == 0) return 0;
    for (int32_t i = 0; i < drumCount; ++i) {
        DrumSample& sample = drums[i];
        uint32_t size = readBE16(cursor);
        sample.repeatLength = size;
        if (ymt2) {
            sample.repeatLength = readBE16(cursor);
            readBE16(cursor);  // further value, carried by the format, not used
        }
        if (sample.repeatLength > size) sample.repeatLength = size;
        const uint8_t* bytes = cursor.take(size);
        if (cursor.overrun) {
            lastError = kMsgTruncated;
            return 0;
        }
        if (copySampleBytes(sample, bytes, size) == 0) {
            lastError = kMsgMallocSamples;
            return 0;
        }
    }
    return 1;
}

int LoadedTune::parseTracker(uint32_t magic) {
    if (checkString(*this, fileData, fileSize) == 0) return 0;
    int32_t ymt2 = (magic == kMagicYmt2) ? 1 : 0;
    ByteCursor cursor{fileData + 12, fileData + fileSize};
    songType = kSongTracker;
    voiceCount = static_cast<int32_t>(readBE16(cursor));
    frameRate = static_cast<int32_t>(readBE16(cursor));
    uint32_t frames = readBE32(cursor);
    uint32_t loop = readBE32(cursor);
    drumCount = static_cast<int32_t>(readBE16(cursor));
    attributes = readBE32(cursor);
    if (cursor.overrun) {
        drumCount = 0;
        lastError = kMsgTruncated;
        return 0;
    }
    if (voiceCount < 1 || voiceCount > kMaxVoices) {
        drumCount = 0;
        lastError = kMsgVoiceCount;
        return 0;
    }
    title = readText(cursor);
    author = readText(cursor);
    comment = readText(cursor);
    if (cursor.overrun) {
        drumCount = 0;
        lastError = kMsgTruncated;
        return 0;
    }
    if (drumCount > 0 && readTrackerSamples(cursor, ymt2) == 0) return 0;
    trackerFreqShift = 0;
    if (ymt2) {
        trackerFreqShift = static_cast<int32_t>((attributes >> 28) & 15);
        attributes &= 0x0FFFFFFFu;
    }
    formatName = copyText(ymt2 ? "YM-T2" : "YM-T1");
    frameData = const_cast<uint8_t*>(cursor.pos);
    uint64_t rowBytes = uint64_t{static_cast<uint32_t>(voiceCount)} * 4;
    if (uint64_t{frames} * rowBytes > cursor.left()) {
        lastError = kMsgTruncated;
        return 0;
    }
    frameCount = static_cast<int32_t>(frames);
    loopFrame = (loop > static_cast<uint32_t>(INT32_MAX)) ? 0 : static_cast<int32_t>(loop);
    if (frameCount == 0) {
        lastError = kMsgNoFrames;
        return 0;
    }
    if (sampleRate <= 0) {  // the voice mixer divides by it
        lastError = kMsgSampleRate;
        return 0;
    }
    masterClock = kDefaultClockHz;
    if (buildTrackerVolumeTable(kTrackerTablePercent) == 0) return 0;
    frameStride = kStride16;
    attributes |= kAttrLoaderMark;
    driverName = copyText("Universal Tracker");
    return deInterleave();
}

int LoadedTune::parseMix() {
    if (checkString(*this, fileData, fileSize) == 0) return 0;
    ByteCursor cursor{fileData + 12, fileData + fileSize};
    songType = kSongMix;
    uint32_t fileAttributes = readBE32(cursor);
    attributes = 0;
    if (fileAttributes & kAttrInterleaved) attributes = kAttrSignedMix;
    uint32_t sampleBytes = readBE32(cursor);
    uint32_t blocks = readBE32(cursor);
    if (cursor.overrun || uint64_t{blocks} * 12 > cursor.left()) {
        lastError = kMsgTruncated;
        return 0;
    }
    mixBlockCount = static_cast<int32_t>(blocks);  // fits: blocks * 12 <= image size
    mixBlocks = static_cast<MixBlock*>(std::calloc(blocks ? blocks : 1, sizeof *mixBlocks));
    if (mixBlocks == nullptr) {
        lastError = kMsgMallocSamples;
        return 0;
    }
    for (uint32_t i = 0; i < blocks; ++i) {
        mixBlocks[i].start = readBE32(cursor);
        mixBlocks[i].length = readBE32(cursor);
        mixBlocks[i].info1 = static_cast<uint16_t>(readBE16(cursor));
        mixBlocks[i].info2 = static_cast<uint16_t>(readBE16(cursor));
    }
    title = readText(cursor);
    author = readText(cursor);
    comment = readText(cursor);
    const uint8_t* bytes = cursor.take(sampleBytes);
    if (cursor.overrun) {
        lastError = kMsgTruncated;
        return 0;
    }
    mixSamples = static_cast<uint8_t*>(std::malloc(sampleBytes ? sampleBytes : 1));
    if (mixSamples == nullptr) {
        lastError = kMsgMallocSamples;
        return 0;
    }
    std::memcpy(mixSamples, bytes, sampleBytes);
    if ((attributes & kAttrSignedMix) == 0) {
        signSamples(mixSamples, static_cast<int32_t>(sampleBytes));
        attributes = kAttrSignedMix;
    }
    formatName = copyText("MIX1");
    driverName = copyText("Digi-Mix driver.");
    return deInterleave();
}

int LoadedTune::deInterleave() {
    if ((attributes & kAttrInterleaved) == 0) return 1;
    // The caller has checked that frameCount * frameStride bytes lie inside the image.
    size_t bytes = static_cast<size_t>(frameCount) * static_cast<size_t>(frameStride);
    uint8_t* frames = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (frames == nullptr) {
        lastError = kMsgMallocDeInterleave;
        return 0;
    }
    const uint8_t* columns[kStride16];
    for (int32_t j = 0; j < frameStride; ++j) {
        columns[j] = frameData + static_cast<size_t>(j) * static_cast<size_t>(frameCount);
    }
    uint8_t* out = frames;
    for (int32_t i = 0; i < frameCount; ++i) {
        for (int32_t j = 0; j < frameStride; ++j) *out++ = columns[j][i];
    }
    std::free(fileData);
    fileData = frames;
    frameData = frames;
    attributes &= ~kAttrInterleaved;
    return 1;
}

}  // namespace tarnwhistle
