/*
 * Fault injection: one pending fault per operation, counted down on each call of it.
 * Guarded by a mutex because wave-out operations may run on other threads than the display.
 */
#include "platform/PlatformResult.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Armed by platformFailAt, counted down by platformCheckFault.
struct Fault {
    uint32_t callsLeft = 0;  // 0: none armed; 1: the next call fails
    PlatformResult code = 0;
};

std::mutex gFaultMutex;
// One slot per operation, indexed by the PlatformOp value.
Fault gFaults[static_cast<int>(PlatformOp::Count)];

// Indexed by PlatformOp, so the order must match the enum; the static_assert below checks only the
// count, not the order.
const char* const kOpNames[] = {
    "DisplayCreate",
    "SetCooperativeLevel",
    "SetDisplayMode",
    "GetCaps",
    "CreateSurface",
    "GetAttachedSurface",
    "CreatePalette",
    "SetPalette",
    "GetPalette",
    "Blt",
    "BltFast",
    "Flip",
    "Restore",
    "GetSurfaceDesc",
    "GetDC",
    "ReleaseDC",
    "Lock",
    "Unlock",
    "WaveOutOpen",
    "WaveOutPrepareHeader",
    "WaveOutWrite",
    "WaveOutUnprepareHeader",
    "WaveOutReset",
    "WaveOutClose",
    "FindResource",
    "LoadResource",
    "LockResource",
    "CreateWindow",
    "GetFullPathName",
};
static_assert(sizeof(kOpNames) / sizeof(kOpNames[0]) == static_cast<size_t>(PlatformOp::Count));

// Parses one "Op[:CODE][@N]" item of length n. 1 on success.
int parseFaultItem(const char* item, size_t n) {
    // The name ends at the first ':' or '@'; in "Flip@5" it is "Flip".
    size_t nameEnd = 0;
    while (nameEnd < n && item[nameEnd] != ':' && item[nameEnd] != '@') nameEnd++;
    int op = -1;
    for (int i = 0; i < static_cast<int>(PlatformOp::Count); i++) {
        // Comparing the length as well keeps "Blt" from matching "BltFast".
        if (std::strlen(kOpNames[i]) == nameEnd && std::strncmp(kOpNames[i], item, nameEnd) == 0) {
            op = i;
        }
    }
    if (op < 0) return 0;
    PlatformResult code = kResultFail;
    uint32_t occurrence = 1;
    size_t pos = nameEnd;
    char number[32];
    // Each suffix is parsed in turn and a repeated kind replaces the earlier one: "Flip:1:2" arms
    // code 2.
    while (pos < n) {
        char kind = item[pos++];
        size_t start = pos;
        while (pos < n && item[pos] != ':' && item[pos] != '@') pos++;
        size_t len = pos - start;
        if (len == 0 || len >= sizeof(number)) return 0;
        std::memcpy(number, item + start, len);
        number[len] = '\0';
        char* end = nullptr;
        // Base 0 accepts decimal, 0x-hexadecimal and leading-zero octal; the range admits both
        // signed and unsigned forms, and the code cast keeps the same 32 bits either way.
        long long value = std::strtoll(number, &end, 0);
        if (*end != '\0' || value < INT32_MIN || value > 0xFFFFFFFFll) return 0;
        if (kind == ':') {
            code = static_cast<PlatformResult>(static_cast<uint32_t>(value));
        } else {
            // An occurrence of 0 or below is rejected, since 0 would mean no fault armed.
            if (value <= 0) return 0;
            occurrence = static_cast<uint32_t>(value);
        }
    }
    platformFailAt(static_cast<PlatformOp>(op), occurrence, code);
    return 1;
}

}  // namespace

const char* platformOpName(PlatformOp op) {
    int i = static_cast<int>(op);
    if (i < 0 || i >= static_cast<int>(PlatformOp::Count)) return "?";
    return kOpNames[i];
}

void platformFailNext(PlatformOp op, PlatformResult code) {
    platformFailAt(op, 1, code);
}

void platformFailAt(PlatformOp op, uint32_t occurrence, PlatformResult code) {
    int i = static_cast<int>(op);
    if (i < 0 || i >= static_cast<int>(PlatformOp::Count)) return;
    std::lock_guard<std::mutex> lock(gFaultMutex);
    gFaults[i].callsLeft = occurrence;
    gFaults[i].code = code;
}

void platformClearFaults() {
    std::lock_guard<std::mutex> lock(gFaultMutex);
    for (Fault& fault : gFaults) fault = Fault{};
}

int platformParseFaults(const char* text) {
    if (text == nullptr) return 1;
    const char* item = text;
    // Empty items, as in ",," or a trailing comma, are skipped rather than rejected.
    while (*item != '\0') {
        const char* end = std::strchr(item, ',');
        size_t n = end ? static_cast<size_t>(end - item) : std::strlen(item);
        if (n > 0 && !parseFaultItem(item, n)) return 0;
        if (!end) break;
        item = end + 1;
    }
    return 1;
}

int platformCheckFault(PlatformOp op, PlatformResult* code) {
    int i = static_cast<int>(op);
    if (i < 0 || i >= static_cast<int>(PlatformOp::Count)) return 0;
    std::lock_guard<std::mutex> lock(gFaultMutex);
    Fault& fault = gFaults[i];
    if (fault.callsLeft == 0) return 0;
    // With occurrence 3 the calls go 3 to 2, 2 to 1, then 1 to 0, and only that third call fails;
    // the slot is then disarmed, so the fault fires once.
    if (--fault.callsLeft != 0) return 0;
    if (code) *code = fault.code;
    return 1;
}
