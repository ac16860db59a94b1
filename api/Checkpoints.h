/*
 * Checkpoints of a tune's playback state, for seeks: copies of the state at the start of
 * every `spacing`-th frame of the played sequence (frames spacing, 2 spacing, ...), taken in
 * order as rendering or a seek passes them, at most kMaxCount of them. A seek restores the
 * latest one at or before its target and replays from there.
 *
 * The states are plain copyable values (chips, voices, positions); the store holds them in
 * one malloc block allocated at the first checkpoint, so nothing throws. Without memory it
 * simply keeps none (seeks then replay from the start).
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace tarnwhistle::api {

constexpr int32_t kMaxCheckpoints = 64;  // checkpoints one store keeps at most

template <class State>
class CheckpointStore {
    static_assert(std::is_trivially_copyable_v<State> && std::is_trivially_destructible_v<State>,
                  "checkpoints are copied as values");

  public:
    static constexpr int32_t kMaxCount = kMaxCheckpoints;

    CheckpointStore() = default;
    CheckpointStore(const CheckpointStore&) = delete;
    CheckpointStore& operator=(const CheckpointStore&) = delete;
    ~CheckpointStore() { std::free(slots); }

    // Frames between checkpoints (>= 1); drops the ones kept.
    void configure(int64_t spacingFrames) {
        spacing = spacingFrames < 1 ? 1 : spacingFrames;
        count = 0;
    }

    // True when the state at the start of sequence frame `frame` should be kept.
    bool wants(int64_t frame) const {
        return count < kMaxCount && frame == (count + 1) * spacing && !failed;
    }

    // Keeps `state`, the state at the start of the frame wants() was asked about.
    void keep(const State& state) {
        if (slots == nullptr) {
            slots = static_cast<State*>(std::malloc(sizeof(State) * kMaxCount));
            if (slots == nullptr) {
                failed = true;
                return;
            }
        }
        new (&slots[count]) State(state);
        ++count;
    }

    // The latest state kept at or before sequence frame `frame`, or null.
    const State* atOrBefore(int64_t frame) const {
        const int64_t index = frame / spacing;  // checkpoint `index` starts frame index * spacing
        if (index <= 0 || count == 0) return nullptr;
        return &slots[(index < count ? index : count) - 1];
    }

  private:
    State* slots = nullptr;  // count states; slot i holds frame (i + 1) * spacing
    int64_t count = 0;
    int64_t spacing = 1;
    bool failed = false;  // no memory: keep nothing
};

}  // namespace tarnwhistle::api
