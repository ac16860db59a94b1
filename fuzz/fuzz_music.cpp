/*
 * Fuzz target for tune loading: loadFromMemory over arbitrary bytes (plain or -lh5- packed
 * images of every format), then a short render of a few frames when the load succeeds.
 * One music object is reused across inputs, so reloads over a playing tune are exercised too.
 */
#include <cstddef>
#include <cstdint>

#include "music/MusicPlayer.h"

using namespace tarnwhistle;  // the engine's names

namespace {

constexpr int32_t kChunk = 1000;  // samples per render call
constexpr int kCalls = 3;         // a few frames at 50 frames per second

int16_t gBuffer[kChunk];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MusicPlayer* player = new MusicPlayer(44100);
    if (size > (1u << 24)) return 0;
    if (player->loadFromMemory(data, static_cast<uint32_t>(size)) == 0) {
        // A refusal always names its reason and leaves nothing loaded.
        if (player->lastError == nullptr || player->tune.loaded != 0) __builtin_trap();
        return 0;
    }
    player->setLooping(static_cast<int32_t>(size & 1));
    for (int i = 0; i < kCalls; ++i) player->renderSamples(gBuffer, kChunk);
    return 0;
}
