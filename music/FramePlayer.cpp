/*
 * Frame player and render loop of MusicPlayer.
 *
 * renderSamples fills a buffer of signed 16-bit mono samples: register-dump tunes (YM2, YM3,
 * YM3b, YM5, YM6) are cut at frame boundaries (sampleRate / frameRate samples per frame,
 * 882 at 44100 Hz and 50 frames per second), each frame is written into the chip by
 * playFrame, and the chip generates the samples in between. Tracker tunes are mixed by
 * Tracker.cpp; MIX1 tunes get no synthesis. Every filled buffer is post-processed.
 * Frames are applied by music/FrameApply.h.
 */
#include <algorithm>
#include <cstring>

#include "music/FrameApply.h"
#include "music/MusicPlayer.h"

namespace tarnwhistle {

int MusicPlayer::renderSamples(int16_t* buffer, int32_t count) {
    if (count < 0) count = 0;
    if (loaded == 0 || finished != 0) {
        if (count > 0) std::memset(buffer, 0, static_cast<size_t>(count) * sizeof(int16_t));
        return finished == 0 ? 1 : 0;
    }

    if (isMixType(songType)) {
        // No synthesis: the caller's samples stay and are only post-processed.
    } else if (isTrackerType(songType)) {
        renderTracker(buffer, count);
    } else {
        // Samples per frame; a frame rate outside 1..sampleRate is taken as the nearest limit
        // so that every frame lasts at least one sample.
        const int32_t rate = std::max<int32_t>(sampleRate, 1);
        const int32_t spf = rate / std::clamp<int32_t>(frameRate, 1, rate);
        // A frame period already overrun (after a tune with a lower frame rate) ends now:
        // the next frame is applied at once and the loop never produces more than count.
        sampleInFrame = std::clamp<int32_t>(sampleInFrame, 0, spf);
        int16_t* p = buffer;
        int32_t left = count;
        while (left > 0) {
            const int32_t n = std::min(spf - sampleInFrame, left);
            sampleInFrame += n;
            if (sampleInFrame >= spf) {
                playFrame();
                sampleInFrame -= spf;
            }
            if (n > 0) {
                chip.generate(p, n);
                p += n;
            }
            left -= n;
        }
    }

    postProcess(buffer, count);
    return 1;
}

void MusicPlayer::playFrame() {
    playFrameOn(chip);
}

void MusicPlayer::readEffect(const uint8_t* frame, int32_t codeByte, int32_t predivisorByte,
                             int32_t countByte) {
    readEffectOn(chip, frame, codeByte, predivisorByte, countByte);
}

}  // namespace tarnwhistle
