/*
 * Fuzz target for the intro's bitmap readers, in both forms the intro meets:
 *  - resource form (info header first): the bytes become bitmaps #101 and #105 of a module of
 *    our own, read through the palette builder and the copy into the logo surface;
 *  - file form (file header first): the bytes are written to a temporary file whose name is
 *    given to the same two functions (the name is not "#NNN", so they take the file branch).
 * The pure readers are called directly too, with their invariants checked. One headless
 * display (320 x 240 x 8, logo 320 x 32 and work 320 x 240 surfaces) serves every input; the
 * palette in force is refilled from each input's table rather than created anew, so the
 * display's palette list does not grow with the run.
 */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Display.h"
#include "platform/Platform.h"
#include "platform/Resource.h"
#include "platform/Window.h"
#include "shell/BitmapLoader.h"
#include "shell/BmpImage.h"
#include "shell/DisplaySetup.h"
#include "shell/PaletteTable.h"
#include "shell/ShellState.h"

namespace {

ResourceEntry gEntries[2];
Module gModule{gEntries, 2};
std::string gPath;
Palette* gPalette = nullptr;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Every successful parse gives a consistent image: sizes in range, one index per pixel, each
// index representable in the bitmap's depth.
void checkImage(const BmpImage& image) {
    check(image.width > 0 && image.width <= kBmpMaxSide);
    check(image.height > 0 && image.height <= kBmpMaxSide);
    check(image.bitsPerPixel == 1 || image.bitsPerPixel == 4 || image.bitsPerPixel == 8);
    check(image.colourCount <= 256);
    check(image.pixels.size() == size_t(image.width) * size_t(image.height));
    const uint32_t limit = 1u << image.bitsPerPixel;
    for (uint8_t index : image.pixels) check(index < limit);
}

void setUp() {
    PlatformConfig config;
    config.backend = PlatformBackend::Headless;
    check(platformStartup(config) == 1);
    gEntries[0] = ResourceEntry{101, kResourceBitmap, nullptr, 0, "fuzz"};
    gEntries[1] = ResourceEntry{105, kResourceBitmap, nullptr, 0, "fuzz"};
    instance = &gModule;
    // Brings up the display with empty bitmaps: the default palette, nothing copied.
    check(initDisplay(&gModule, 1, defWindowProc) == 1);
    check(primarySurface->getPalette(&gPalette) == kResultOk && gPalette != nullptr);
    char name[] = "/tmp/fuzz_bitmap-XXXXXX";
    const int fd = mkstemp(name);
    check(fd >= 0);
    close(fd);
    gPath = name;
    std::atexit([] { std::remove(gPath.c_str()); });
}

// Puts table in force as the primary surface's palette (what the intro attaches).
void applyTable(const PaletteTable& table) {
    PaletteEntry entries[kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i)
        entries[i] = PaletteEntry{table[i].red, table[i].green, table[i].blue, table[i].flags};
    check(gPalette->setEntries(0, kPaletteSize, entries) == kResultOk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setUp(), true);
    (void)ready;
    if (size > (1u << 20)) return 0;

    // The pure readers.
    BmpImage image;
    const char* error = nullptr;
    if (readBmpResource(data, size, image, &error) == 1) {
        checkImage(image);
    } else {
        check(error != nullptr);
    }
    error = nullptr;
    if (readBmpFile(data, size, image, &error) == 1) {
        checkImage(image);
    } else {
        check(error != nullptr);
    }

    // Resource form through the module: palette from #101, then the logo from #105 converted
    // to it. A copy into the logo surface succeeds exactly when the resource reads.
    gEntries[0].data = gEntries[1].data = data;
    gEntries[0].size = gEntries[1].size = uint32_t(size);
    check(createPaletteFromBitmap(nullptr, kPaletteBitmap) == nullptr);
    PaletteTable table;
    fillDefaultPalette(table);
    paletteFromBitmapResource(data, size, table);
    applyTable(table);
    BmpImage resourceImage;
    const bool resourceReads = readBmpResource(data, size, resourceImage, nullptr) == 1;
    const bool fileReads = readBmpFile(data, size, image, nullptr) == 1;
    const PlatformResult fromResource = loadBitmapIntoSurface(logoSurface, kLogoBitmap);
    // A resource that does not read falls back to a file named "#105", which is not there
    // (unless the process's folder has one; then either result is fine).
    if (resourceReads) check(fromResource == kResultOk);

    // File form through a temporary file.
    std::FILE* f = std::fopen(gPath.c_str(), "wb");
    check(f != nullptr);
    check(size == 0 || std::fwrite(data, 1, size, f) == size);
    check(std::fclose(f) == 0);
    gEntries[0].size = gEntries[1].size = 0;
    gEntries[0].data = gEntries[1].data = nullptr;
    check(createPaletteFromBitmap(nullptr, gPath.c_str()) == nullptr);
    fillDefaultPalette(table);
    check(paletteFromBitmapFile(gPath.c_str(), table) == 1);
    applyTable(table);
    const PlatformResult fromFile = loadBitmapIntoSurface(workSurface, gPath.c_str());
    check((fromFile == kResultOk) == fileReads);
    return 0;
}
