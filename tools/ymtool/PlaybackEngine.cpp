/*
 * PlaybackEngine: render thread, sample queue and device fill (see PlaybackEngine.h).
 */
#include "tools/ymtool/PlaybackEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/AudioOut.h"

namespace {

// A Seek passes this as restartAt's end so that renderEnd_ stays as it is; -1 already means "no
// end", so a separate negative value is needed.
constexpr int64_t kKeepEnd = -2;  // restartAt: keep the end in force

}  // namespace

PlaybackEngine::PlaybackEngine(int rateHz, int channels) : rateHz_(rateHz), channels_(channels) {
    // The render thread starts here and idles until a command arrives, because its wait predicate
    // needs a command, quit_ or a tune.
    renderer_ = std::thread([this] { renderLoop(); });
}

PlaybackEngine::~PlaybackEngine() {
    // Closing the device first makes sure the fill callback is done before the render thread is
    // told to quit and joined, because that callback locks lock_ and reads the queue.
    audioOutClose(device_);  // no fill call after this
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    renderer_.join();
}

bool PlaybackEngine::openDevice(std::string& why) {
    // `fill` is the static trampoline and `this` is the context it casts back, so the engine must
    // outlive the device.
    device_ = audioOutOpen(rateHz_, channels_, fill, this, why);
    return device_ != nullptr;
}

void PlaybackEngine::play(tw::Tune tune, int64_t start, int64_t end) {
    std::lock_guard<std::mutex> hold(lock_);
    // A second play before the render thread takes the command overwrites the first one, and only
    // the latest is acted on.
    command_ = Command{Command::Play, std::move(tune), start, end};
    finished_ = false;
    wake_.notify_all();
}

void PlaybackEngine::replace(tw::Tune tune, int64_t end) {
    std::lock_guard<std::mutex> hold(lock_);
    // Frame 0 is not used: renderLoop starts a Replace at played_, read at the moment it takes the
    // command.
    command_ = Command{Command::Replace, std::move(tune), 0, end};
    wake_.notify_all();
}

void PlaybackEngine::seek(int64_t frame) {
    std::lock_guard<std::mutex> hold(lock_);
    // A pending Play takes the seek frame as its start, so the new tune is rendered once, from the
    // right place.
    if (command_.kind == Command::Play) {
        command_.frame = frame;  // not started yet: start there
    } else if (command_.kind == Command::None || command_.kind == Command::Seek) {
        // A Seek over a pending Seek only moves its frame. The empty tune makes restartAt keep
        // tune_, and the -1 end is not used because renderLoop passes kKeepEnd for a Seek.
        command_ = Command{Command::Seek, tw::Tune(), frame, -1};
    }
    finished_ = false;
    wake_.notify_all();
}

void PlaybackEngine::setPaused(bool paused) {
    // paused_ is atomic, so no lock is taken here; fillDevice reads it on its next call and ramps
    // the gain from there.
    paused_ = paused;
}

int64_t PlaybackEngine::end() const {
    std::lock_guard<std::mutex> hold(lock_);
    return end_;
}

bool PlaybackEngine::finished() const {
    std::lock_guard<std::mutex> hold(lock_);
    // A pending command, such as a seek back after the end, means playback is about to restart, so
    // it does not count as finished.
    return finished_ && command_.kind == Command::None;
}

bool PlaybackEngine::deviceLost() const {
    return audioOutLost(device_);
}

int PlaybackEngine::voices(tw_voice out[3]) const {
    std::lock_guard<std::mutex> hold(lock_);
    const Snapshot* found = nullptr;
    // snapshots_ is in frame order, and this keeps the last one at or before played_. With
    // snapshots at 0, 882 and 1764 and played_ at 1000, the one at 882 is chosen.
    for (const Snapshot& s : snapshots_) {
        if (s.frame > played_) break;
        found = &s;
    }
    if (found == nullptr) return 0;
    std::copy(found->voices, found->voices + 3, out);
    return found->count;
}

void PlaybackEngine::fill(void* self, int16_t* out, uint32_t frames) {
    // Runs on the audio device's thread, not on the render thread.
    static_cast<PlaybackEngine*>(self)->fillDevice(out, frames);
}

void PlaybackEngine::fillDevice(int16_t* out, uint32_t frames) {
    const size_t want = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    // A pause (and the resume after it) ramps the gain over kRampMs instead of jumping
    // between the waveform and 0, which would click.
    const float step = 1000.0f / (static_cast<float>(rateHz_) * kRampMs);
    // `step` is the gain change per frame. At 44100 Hz and 5 ms it is 1/220.5, about 0.0045, so a
    // full ramp spans 221 frames.
    size_t got = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const bool playing = !paused_;
        // When paused with the gain already at 0, nothing is taken, so the queue and the played
        // position hold still while the device gets silence.
        if (active_ && (playing || gain_ > 0.0f)) {
            got = std::min(want, queue_.size());
            if (!playing) {
                // Only the frames the ramp down needs are taken from the queue.
                const auto rampFrames = static_cast<size_t>(std::ceil(gain_ / step));
                // With the step above, a gain of 0.5 needs ceil(110.25) = 111 frames; the rest
                // stays queued for the resume.
                got = std::min(got, rampFrames * static_cast<size_t>(channels_));
            }
            std::copy(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(got), out);
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(got));
            for (size_t f = 0; f < got; f += static_cast<size_t>(channels_)) {
                // The gain moves once per frame and before that frame is scaled, so every channel
                // of a frame shares one gain.
                gain_ = playing ? std::min(1.0f, gain_ + step) : std::max(0.0f, gain_ - step);
                if (gain_ >= 1.0f) continue;
                for (int c = 0; c < channels_; ++c) {
                    out[f + c] = static_cast<int16_t>(std::lround(out[f + c] * gain_));
                }
            }
            // The division is exact, because want, the ramp limit and every queued block are whole
            // frames.
            queueFrame_ += static_cast<int64_t>(got) / channels_;
            played_ = queueFrame_;
            // Keeps the snapshot in force at queueFrame_ at the front, so voices() still finds one
            // for the played frame.
            while (snapshots_.size() > 1 && snapshots_[1].frame <= queueFrame_) {
                snapshots_.pop_front();
            }
            // Only while playing: a short take during the pause ramp is expected and neither ends
            // the tune nor counts as an underrun.
            if (playing && got < want) {
                if (renderDone_) {
                    finished_ = true;
                } else if (command_.kind == Command::None) {
                    ++underruns_;  // the device asked and the render thread was late
                }
            }
        }
    }
    // Everything not copied is silence, including the whole buffer when the engine is inactive or
    // paused at zero gain.
    std::fill(out + got, out + want, int16_t{0});
    // Wakes the render thread to top the queue up after frames were taken.
    wake_.notify_all();
}

int64_t PlaybackEngine::renderInto(std::vector<int16_t>& into, std::vector<Snapshot>& snapshots,
                                   int64_t frames) {
    // At 44100 Hz a block is 882 frames; max(1, ...) keeps rates under 50 Hz from giving n = 0 and
    // stopping at once.
    const int64_t block = std::max(1, rateHz_ / 50);  // voices are noted every 20 ms
    int64_t made = 0;
    while (made < frames) {
        int64_t n = std::min(block, frames - made);
        // With an end set, the last block is cut so that no frame at or past renderEnd_ is
        // rendered.
        if (renderEnd_ >= 0) n = std::min(n, renderEnd_ - renderFrame_);
        if (n <= 0) break;
        const size_t at = into.size();
        into.resize(at + static_cast<size_t>(n * channels_));
        const auto got =
            static_cast<int64_t>(tune_.render(into.data() + at, static_cast<size_t>(n)));
        // The buffer is grown for n frames and then shrunk to what render returned, so a short
        // render leaves no zero samples behind.
        into.resize(at + static_cast<size_t>(got * channels_));
        // Each snapshot is marked with the first frame of its block.
        Snapshot s{renderFrame_, 0, {}};
        s.count = tune_.voices(s.voices);
        snapshots.push_back(s);
        renderFrame_ += got;
        made += got;
        if (got < n) {
            renderEnd_ = renderFrame_;  // the tune ended here
            break;
        }
    }
    return made;
}

void PlaybackEngine::restartAt(tw::Tune tune, int64_t frame, int64_t end) {
    // An empty tune, as a Seek sends, keeps the current one.
    if (tune) tune_ = std::move(tune);
    if (end != kKeepEnd) renderEnd_ = end;
    // Clamps to 0..end: with end 1000, a frame of 1500 starts at 1000, renders nothing and sets
    // renderDone_.
    if (renderEnd_ >= 0) frame = std::min(frame, renderEnd_);
    frame = std::max<int64_t>(frame, 0);
    tune_.seek(frame);
    // Rendering counts from the position the tune reports after the seek.
    renderFrame_ = tune_.position();
    std::vector<int16_t> lead;
    std::vector<Snapshot> snapshots;
    // Rendered without the lock, so the device keeps playing the old queue meanwhile; at 44100 Hz
    // kLeadMs is 11025 frames.
    renderInto(lead, snapshots, static_cast<int64_t>(rateHz_) * kLeadMs / 1000);
    std::lock_guard<std::mutex> hold(lock_);
    // The queue and the snapshots are swapped in one locked step, so the device goes from the old
    // sound to the new with no gap.
    queue_.assign(lead.begin(), lead.end());
    snapshots_.assign(snapshots.begin(), snapshots.end());
    queueFrame_ = frame;
    played_ = frame;
    end_ = renderEnd_;
    // Already done when the lead reached the end.
    renderDone_ = renderEnd_ >= 0 && renderFrame_ >= renderEnd_;
    finished_ = false;
    active_ = true;
}

void PlaybackEngine::renderLoop() {
    // At 44100 Hz stereo with 600 ms this is 26460 frames, or 52920 samples.
    const size_t queueSamples = static_cast<size_t>(rateHz_) * kQueueMs / 1000 * channels_;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // Returns on quit, on a command, or when the queue is below kQueueMs and there is more to
        // render; the 10 ms timeout rechecks this even if a notify is missed.
        wake_.wait_for(hold, std::chrono::milliseconds(10), [&] {
            return quit_ || command_.kind != Command::None ||
                   (tune_ && !renderDone_ && queue_.size() < queueSamples);
        });
        if (quit_) return;
        if (command_.kind != Command::None) {
            Command c = std::move(command_);
            command_ = Command();
            // Seeks and re-opens are rendered ahead while the device plays on.
            const int64_t at = c.kind == Command::Replace ? played_.load() : c.frame;
            // restartAt takes the lock itself, and only for its final swap.
            hold.unlock();
            restartAt(std::move(c.tune), at, c.kind == Command::Seek ? kKeepEnd : c.end);
            hold.lock();
            continue;
        }
        if (!tune_ || renderDone_ || queue_.size() >= queueSamples) continue;
        hold.unlock();
        std::vector<int16_t> block;
        std::vector<Snapshot> snapshots;
        // One 20 ms block at a time, so a new command waits for at most one block.
        renderInto(block, snapshots, rateHz_ / 50);
        hold.lock();
        if (command_.kind != Command::None) continue;  // about to be replaced anyway
        queue_.insert(queue_.end(), block.begin(), block.end());
        snapshots_.insert(snapshots_.end(), snapshots.begin(), snapshots.end());
        // renderInto may have set renderEnd_ when the tune ran out.
        renderDone_ = renderEnd_ >= 0 && renderFrame_ >= renderEnd_;
    }
}
