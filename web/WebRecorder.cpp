/*
 * The recorder in the browser build: there are no files to write, so recording is never
 * started (the page asks for none) and frames and samples pass by unrecorded.
 */
#include <cstdio>

#include "platform/Recorder.h"

int recorderStart(const char* dir) {
    std::fprintf(stderr, "tarnwhistle: cannot record to %s in the browser\n", dir ? dir : "");
    return 0;
}

void recorderStop() {}

void recorderFrame(const uint8_t* pixels, const PaletteEntry* palette) {
    (void)pixels;
    (void)palette;
}

void recorderAudio(const int16_t* samples, uint32_t count) {
    (void)samples;
    (void)count;
}
