/*
 * PlatformResult: the result codes of the platform layer and the fault-injection hook.
 *
 * Display operations return a PlatformResult: 0 (kResultOk) for success, a negative 32-bit
 * code for failure (callers print it as "0x%x" of the code cast to uint32_t). Wave-out
 * operations return a WaveResult (0 success, positive failure; see WaveOut.h).
 *
 * Fault injection: any operation listed in PlatformOp can be made to fail on its n-th call
 * from now on, returning a chosen code without doing anything. Tests call platformFailNext /
 * platformFailAt; programs read the environment variable TARNWHISTLE_FAIL at platformStartup
 * (see platformParseFaults for its syntax). Operations that return a pointer or a handle
 * instead of a code (findResource, lockResource, createWindow) return null when failed.
 */
#pragma once

#include <cstdint>

using PlatformResult = int32_t;

constexpr PlatformResult kResultOk = 0;
// Generic failure (also what a bitmap loader returns when the bitmap cannot be found).
constexpr PlatformResult kResultFail = static_cast<PlatformResult>(0x80004005u);
constexpr PlatformResult kResultInvalidParams = static_cast<PlatformResult>(0x80070057u);
constexpr PlatformResult kResultOutOfMemory = static_cast<PlatformResult>(0x8007000Eu);
// The platform's own codes, facility 0xA57.
constexpr PlatformResult kResultNotInitialised = static_cast<PlatformResult>(0x8A570001u);
constexpr PlatformResult kResultUnsupportedMode = static_cast<PlatformResult>(0x8A570002u);
constexpr PlatformResult kResultNoDisplay = static_cast<PlatformResult>(0x8A570003u);
constexpr PlatformResult kResultNoWindow = static_cast<PlatformResult>(0x8A570004u);
constexpr PlatformResult kResultWrongMode = static_cast<PlatformResult>(0x8A570005u);
constexpr PlatformResult kResultInvalidRect = static_cast<PlatformResult>(0x8A570006u);
constexpr PlatformResult kResultSurfaceLocked = static_cast<PlatformResult>(0x8A570007u);
constexpr PlatformResult kResultNotLocked = static_cast<PlatformResult>(0x8A570008u);
constexpr PlatformResult kResultPresentFailed = static_cast<PlatformResult>(0x8A570009u);
constexpr PlatformResult kResultNoPalette = static_cast<PlatformResult>(0x8A57000Au);

// Every operation that can be made to fail.
enum class PlatformOp : int32_t {
    // Display (Display.h)
    DisplayCreate,
    SetCooperativeLevel,
    SetDisplayMode,
    GetCaps,
    CreateSurface,
    GetAttachedSurface,
    CreatePalette,
    SetPalette,
    GetPalette,
    Blt,
    BltFast,
    Flip,
    Restore,
    GetSurfaceDesc,
    GetDC,
    ReleaseDC,
    Lock,
    Unlock,
    // Wave-out (WaveOut.h); the injected code is returned as the WaveResult.
    WaveOutOpen,
    WaveOutPrepareHeader,
    WaveOutWrite,
    WaveOutUnprepareHeader,
    WaveOutReset,
    WaveOutClose,
    // Resources (Resource.h): failure gives null / 0.
    FindResource,
    LoadResource,
    LockResource,
    // Window and system (Window.h, Platform.h): failure gives null / 0.
    CreateWindow,
    GetFullPathName,
    Count
};

// Name of an operation as used in TARNWHISTLE_FAIL ("SetDisplayMode", "Flip", ...).
const char* platformOpName(PlatformOp op);

// The next call of op fails with code (same as platformFailAt(op, 1, code)).
void platformFailNext(PlatformOp op, PlatformResult code);
// The occurrence-th call of op from now on (1 = the next one) fails with code. One pending
// fault per operation; a new one replaces the old.
void platformFailAt(PlatformOp op, uint32_t occurrence, PlatformResult code);
// Removes every pending fault.
void platformClearFaults();
// Parses a fault list and arms it: comma-separated items "Op[:CODE][@N]", CODE in decimal or
// 0x-hexadecimal (default kResultFail), N the occurrence (default 1). Example:
// "SetDisplayMode:0x88760091,Flip@5". Returns 1 when every item was understood, 0 otherwise
// (items understood before the bad one stay armed).
int platformParseFaults(const char* text);

// Used by the implementations: 1 and *code set when this call of op must fail.
int platformCheckFault(PlatformOp op, PlatformResult* code);
