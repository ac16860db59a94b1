// Palette creation from a bitmap and the colour-converting bitmap copy.
#include "shell/BitmapLoader.h"

#include <new>

#include "platform/Platform.h"
#include "platform/Resource.h"
#include "shell/PaletteTable.h"
#include "shell/ShellState.h"

namespace {

// Converts the platform's palette to ours (same layout; kept field by field for clarity).
PaletteTable toTable(const PaletteEntry* entries) {
    PaletteTable table;
    for (int i = 0; i < 256; ++i)
        table[i] =
            PaletteColour{entries[i].red, entries[i].green, entries[i].blue, entries[i].flags};
    return table;
}

// Finds the bitmap resource `name` in the program's module: its bytes and size, or null.
const uint8_t* findBitmapResource(const char* name, uint32_t* size) {
    ResourceHandle found = findResource(instance, ResourceName(name), kResourceBitmap);
    if (!found) return nullptr;
    ResourceData loaded = loadResource(instance, found);
    if (!loaded) return nullptr;
    *size = sizeofResource(instance, found);
    return static_cast<const uint8_t*>(lockResource(loaded));
}

}  // namespace

Palette* createPaletteFromBitmap(Display* display, const char* name) {
    PaletteTable table;
    fillDefaultPalette(table);
    if (name) {
        ResourceHandle found = findResource(instance, ResourceName(name), kResourceBitmap);
        if (found) {
            ResourceData loaded = loadResource(instance, found);
            const void* bytes = loaded ? lockResource(loaded) : nullptr;
            if (!bytes) {
                debugOutput("lock resource failed\n");
            } else {
                paletteFromBitmapResource(static_cast<const uint8_t*>(bytes),
                                          sizeofResource(instance, found), table);
            }
        } else {
            paletteFromBitmapFile(name, table);  // an unopenable file keeps the default
        }
    }
    if (!display) return nullptr;
    PaletteEntry entries[kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i)
        entries[i] = PaletteEntry{table[i].red, table[i].green, table[i].blue, table[i].flags};
    Palette* palette = nullptr;
    if (display->createPalette(kPaletteCaps8Bit, entries, &palette) < 0) return nullptr;
    return palette;
}

PlatformResult loadBitmapIntoSurface(Surface* surface, const char* name) {
    // new (nothrow): a bitmap is a few kilobytes, but nothing here may throw.
    BmpImage* bitmap = new (std::nothrow) BmpImage();
    if (!bitmap) return kResultOutOfMemory;
    bool loaded = false;
    uint32_t size = 0;
    if (name) {
        if (const uint8_t* bytes = findBitmapResource(name, &size))
            loaded = readBmpResource(bytes, size, *bitmap, nullptr) == 1;
        if (!loaded) loaded = loadBmpFile(name, *bitmap, nullptr) == 1;
    }
    if (!loaded) {
        debugOutput("handle is null\n");
        delete bitmap;
        return kResultFail;
    }
    const PlatformResult result = ddcopybitmap(surface, bitmap, 0, 0, 0, 0);
    if (result != kResultOk) debugOutput("ddcopybitmap failed\n");
    delete bitmap;
    return result;
}

PlatformResult ddcopybitmap(Surface* surface, const BmpImage* bitmap, int32_t x, int32_t y,
                            int32_t /*width*/, int32_t /*height*/) {
    if (!bitmap || !surface) return kResultFail;
    surface->restore();
    SurfaceDesc desc;
    desc.flags = kDescHeight | kDescWidth;
    surface->getSurfaceDesc(&desc);
    DeviceContext dc;
    const PlatformResult result = surface->getDC(&dc);
    if (result != kResultOk) return result;

    // Each of the bitmap's colours maps to one palette index; work that out once per colour.
    const PaletteTable palette = toTable(dc.palette);
    uint8_t toIndex[256];
    for (int i = 0; i < 256; ++i) {
        const BmpColour& c = bitmap->colours[i];
        toIndex[i] = nearestColourIndex(palette, c.red, c.green, c.blue);
    }
    // Copy the surface's width and height from (x, y) of the bitmap, clipped to both; parts of
    // the surface the bitmap does not cover stay as they are.
    const int32_t width = desc.width < dc.width ? desc.width : dc.width;
    const int32_t height = desc.height < dc.height ? desc.height : dc.height;
    for (int32_t row = 0; row < height; ++row) {
        const int64_t sy = int64_t(y) + row;
        if (sy < 0 || sy >= bitmap->height) continue;
        const uint8_t* src = bitmap->pixels.data() + size_t(sy) * size_t(bitmap->width);
        uint8_t* dst = dc.pixels + size_t(row) * size_t(dc.pitch);
        for (int32_t col = 0; col < width; ++col) {
            const int64_t sx = int64_t(x) + col;
            if (sx < 0 || sx >= bitmap->width) continue;
            dst[col] = toIndex[src[sx]];
        }
    }
    surface->releaseDC(&dc);
    return result;
}
