/*
 * The intro's call-size rendering (see IntroRender.h).
 */
#include "tools/introrender/IntroRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwhistle::introrender {

namespace {

// floor(frames x rate / fps), exact: frames < 2^31 and rate < 2^16 keep the product below
// 2^47.
int64_t passSamples(int64_t frames, int64_t fps) {
    // Bad values, and frame rates above the sample rate, give 0, which sampleLimit treats as no
    // pass. Example: 150 frames at 50 fps give 150 × 44100 / 50 = 132300 samples.
    if (frames <= 0 || fps <= 0 || fps > kRateHz) return 0;
    return frames * kRateHz / fps;
}

}  // namespace

int64_t sampleLimit(const MusicPlayer& player, const Options& options) {
    // Seconds take precedence over everything else: 2.5 s gives floor(110250.0) = 110250 samples.
    if (options.secondsGiven) return static_cast<int64_t>(std::floor(options.seconds * kRateHz));
    int64_t pass = 0;  // MIX1: no pass to play
    if (isRegisterDumpType(player.tune.songType)) {
        pass = passSamples(player.tune.frameCount, player.tune.frameRate);
    } else if (isTrackerType(player.tune.songType)) {
        pass = passSamples(player.tune.frameCount, MusicPlayer::kTrackerRowsPerSecond);
    }
    // With loop set, one pass is the limit. A pass of 0 yields 0 even without loop, and any other
    // tune gets the guard of 86400 × 44100 samples.
    if (options.loop || pass == 0) return pass;
    return static_cast<int64_t>(kMaxSeconds) * kRateHz;
}

int64_t renderCalls(MusicPlayer& player, const Options& options,
                    const std::function<bool(const int16_t*, int64_t)>& sink) {
    const int64_t limit = sampleLimit(player, options);
    std::vector<int16_t> buffer(static_cast<size_t>(options.chunk));
    int64_t written = 0;
    while (written < limit) {
        // Each call gets a zeroed buffer, matching how the sound stream hands buffers over.
        std::fill(buffer.begin(), buffer.end(), int16_t{0});
        const int result = player.renderSamples(buffer.data(), options.chunk);
        // With loop set, a 0 result does not stop rendering; only the limit or the sink does.
        if (result == 0 && !options.loop) break;
        // Cuts the last call at the limit: with a limit of 100 and a chunk of 64, the sink gets 64
        // and then 36.
        const int64_t n = std::min<int64_t>(options.chunk, limit - written);
        if (!sink(buffer.data(), n)) break;
        written += n;
    }
    return written;
}

}  // namespace tarnwhistle::introrender
