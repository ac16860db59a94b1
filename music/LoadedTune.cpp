/*
 * LoadedTune: the entry of a load (copy, unwrap, parse), its release, and the byte and text
 * helpers the format readers share. The format readers are in Loader.cpp.
 */
#include "music/LoadedTune.h"

#include <cstdlib>
#include <cstring>

#include "music/LoaderMessages.h"

namespace tarnwhistle {

const char LoadedTune::sharedEmptyText[1] = {0};

namespace {

void releaseText(const char*& text) {
    if (text != nullptr && text != LoadedTune::sharedEmptyText) {
        std::free(const_cast<char*>(text));
    }
    text = nullptr;
}

}  // namespace

void LoadedTune::release() {
    loaded = 0;
    releaseText(author);
    releaseText(comment);
    releaseText(formatName);
    releaseText(driverName);
    releaseText(title);
    releaseText(archiveMember);
    archiveMember = sharedEmptyText;
    archiveMethod[0] = 0;
    archiveLevel = -1;
    std::free(fileData);
    fileData = nullptr;
    frameData = nullptr;  // pointed into fileData
    if (drums != nullptr) {
        for (int32_t i = 0; i < drumCount; ++i) {
            std::free(drums[i].data);
            drums[i].data = nullptr;
        }
        std::free(drums);
        drums = nullptr;
    }
    drumCount = 0;
    std::free(mixSamples);
    mixSamples = nullptr;
    std::free(mixBlocks);
    mixBlocks = nullptr;
}

int LoadedTune::load(const void* image, uint32_t size, int32_t member, int32_t* tuneCount,
                     int32_t sampleRateHz) {
    release();
    packed = 0;
    sampleRate = sampleRateHz;
    if (image == nullptr || size < 4) {
        lastError = kMsgTooShort;
        return 0;
    }
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        lastError = kMsgTooLarge;
        return 0;
    }
    fileSize = static_cast<int32_t>(size);
    fileData = static_cast<uint8_t*>(std::malloc(size));
    if (fileData == nullptr) {
        lastError = kMsgMallocCopy;
        return 0;
    }
    std::memcpy(fileData, image, size);

    fileData = member < 0 ? depackIfPacked() : depackTuneMember(member, tuneCount);
    if (fileData == nullptr) return 0;

    if (parseFile() == 0 || checkTextCopies() == 0) {
        // Release at once whatever the parse copied (texts, samples, blocks).
        release();
        return 0;
    }
    loaded = 1;
    return 1;
}

const uint8_t* ByteCursor::take(uint32_t n) {
    if (n > left()) {
        pos = end;
        overrun = 1;
        return nullptr;
    }
    const uint8_t* start = pos;
    pos += n;
    return start;
}

uint32_t LoadedTune::readBE32(ByteCursor& cursor) {
    const uint8_t* p = cursor.take(4);
    if (p == nullptr) return 0;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t LoadedTune::readBE16(ByteCursor& cursor) {
    const uint8_t* p = cursor.take(2);
    if (p == nullptr) return 0;
    return (uint32_t{p[0]} << 8) | p[1];
}

char* LoadedTune::readText(ByteCursor& cursor) {
    const void* nul = std::memchr(cursor.pos, 0, cursor.left());
    if (nul == nullptr) {
        cursor.take(cursor.left() + 1u);  // sets overrun
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(cursor.pos);
    cursor.pos = static_cast<const uint8_t*>(nul) + 1;
    return copyText(text);
}

int LoadedTune::checkTextCopies() {
    // A successful parse has read every text (a missing NUL is a truncated file), so a null
    // here is a copy that could not be allocated.
    if (title == nullptr || author == nullptr || comment == nullptr || formatName == nullptr ||
        driverName == nullptr) {
        lastError = kMsgMallocTexts;
        return 0;
    }
    return 1;
}

char* LoadedTune::copyText(const char* text) {
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(length));
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

void LoadedTune::signSamples(uint8_t* buffer, int32_t length) {
    for (int32_t i = 0; i < length; ++i) buffer[i] ^= 0x80u;
}

}  // namespace tarnwhistle
