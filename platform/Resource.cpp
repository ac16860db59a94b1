/*
 * Resources: lookup by number in a Module's table. The program's module is the table the
 * generated source (platform_assets) registers before main; empty without it.
 */
#include "platform/Resource.h"

#include "platform/PlatformResult.h"

namespace {

// Finds resources by number in a Module's table, scanning linearly and returning the first entry
// whose id and type both match. The program's module starts empty and is filled by
// platformSetProgramResources, and a null module argument means that module. Loading returns the
// found entry itself, locking returns its data pointer, and freeing does nothing.
Module gProgramModule;

// "#NNN" or a number -> the number; -1 for anything else.
int64_t resourceNumber(const ResourceName& name) {
    if (name.text == nullptr) return name.number >= 0 ? name.number : -1;
    const char* p = name.text;
    // Needs a '#' and at least one digit: "#" alone or "#1a" gives -1, and "#103" gives 103.
    if (*p++ != '#' || *p == '\0') return -1;
    int64_t value = 0;
    for (; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        // Checked after every digit, so the value stays far below the int64 limit; a number above
        // 32 bits is not found.
        if (value > 0xFFFFFFFF) return -1;
    }
    return value;
}

}  // namespace

const Module* getModuleHandle(const char* name) {
    return name == nullptr ? &gProgramModule : nullptr;
}

void platformSetProgramResources(const ResourceEntry* entries, uint32_t count) {
    gProgramModule.entries = entries;
    gProgramModule.count = count;
}

ResourceHandle findResource(const Module* module, ResourceName name, uint32_t type) {
    if (platformCheckFault(PlatformOp::FindResource, nullptr)) return nullptr;
    if (module == nullptr) module = &gProgramModule;
    int64_t number = resourceNumber(name);
    if (number < 0) return nullptr;
    for (uint32_t i = 0; i < module->count; i++) {
        const ResourceEntry& entry = module->entries[i];
        // With duplicate id and type the earliest entry in the table wins.
        if (entry.id == number && entry.type == type) return &entry;
    }
    return nullptr;
}

ResourceData loadResource(const Module* module, ResourceHandle resource) {
    (void)module;
    if (platformCheckFault(PlatformOp::LoadResource, nullptr)) return nullptr;
    return resource;
}

uint32_t sizeofResource(const Module* module, ResourceHandle resource) {
    (void)module;
    return resource ? resource->size : 0;
}

const void* lockResource(ResourceData data) {
    if (platformCheckFault(PlatformOp::LockResource, nullptr)) return nullptr;
    return data ? data->data : nullptr;
}

int freeResource(ResourceData data) {
    (void)data;
    return 0;
}
