/*
 * Resource: data compiled into the executable, found by number.
 *
 * A Module is a table of resources. The program's own module (getModuleHandle(nullptr))
 * holds the files assets/NNN-name.ext, compiled in by the build (the object library
 * `platform_assets`: link it into the program to get them; without it the module is empty).
 * A `.bmp` file becomes a bitmap resource (kResourceBitmap) holding the bitmap without its
 * 14-byte file header, i.e. starting at the BITMAPINFOHEADER; every other file becomes raw
 * data (kResourceRawData) holding the file's bytes. Tests can build a Module of their own.
 *
 * Names: "#103" (a '#' then a decimal number) or an integer (ResourceName(103)); any other
 * name is not found.
 */
#pragma once

#include <cstdint>

constexpr uint32_t kResourceBitmap = 2;    // bitmap without its file header
constexpr uint32_t kResourceRawData = 10;  // raw bytes

struct ResourceEntry {
    uint32_t id = 0;                 // resource number
    uint32_t type = 0;               // kResourceBitmap or kResourceRawData
    const uint8_t* data = nullptr;   // the bytes
    uint32_t size = 0;               // bytes
    const char* fileName = nullptr;  // the asset it came from ("101-palette.bmp"), informative
};

struct Module {
    const ResourceEntry* entries = nullptr;
    uint32_t count = 0;
};

// A resource name: "#NNN" text or a number.
struct ResourceName {
    ResourceName(const char* text) : text(text) {}
    ResourceName(int number) : number(number) {}
    const char* text = nullptr;
    int number = -1;
};

using ResourceHandle = const ResourceEntry*;  // a found resource
using ResourceData = const ResourceEntry*;    // a loaded resource

// The program's module (name must be null; anything else gives null). Never null for null.
const Module* getModuleHandle(const char* name);
// Called by the generated table (platform_assets) before main: the program's resources.
void platformSetProgramResources(const ResourceEntry* entries, uint32_t count);

// Finds a resource by name and type in module (null: the program's module). Null when
// there is none or the name is not "#NNN" / a number.
ResourceHandle findResource(const Module* module, ResourceName name, uint32_t type);
// Loads a found resource (null for null).
ResourceData loadResource(const Module* module, ResourceHandle resource);
// Size in bytes (0 for null).
uint32_t sizeofResource(const Module* module, ResourceHandle resource);
// Pointer to the bytes, valid until freeResource (and in fact for the program's life).
const void* lockResource(ResourceData data);
// Releases a loaded resource; returns 0.
int freeResource(ResourceData data);
