// tarnwhistle C++17 wrapper: a move-only owner of one tw_tune, texts as std::string_view,
// rendering into std::span when the compiler offers it (C++20), else pointer and count.
// The channel count always comes from the tune itself, never from the caller.
// Header-only; nothing throws: a failed open leaves an empty Tune with error() and
// message() telling why.
#ifndef TARNWHISTLE_HPP
#define TARNWHISTLE_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#if __cplusplus >= 202002L
#include <span>
#endif

#include "tarnwhistle/tarnwhistle.h"

namespace tw {

// The default settings, to adjust field by field.
inline tw_settings defaultSettings() {
    tw_settings s;
    tw_default_settings(&s);
    return s;
}

class Tune {
  public:
    Tune() = default;
    ~Tune() { tw_close(tune_); }
    Tune(const Tune&) = delete;
    Tune& operator=(const Tune&) = delete;
    Tune(Tune&& other) noexcept { swap(other); }
    Tune& operator=(Tune&& other) noexcept {
        if (this != &other) {
            Tune gone(std::move(other));
            swap(gone);
        }
        return *this;
    }

    static Tune openMemory(const void* data, std::size_t size,
                           const tw_settings& settings = defaultSettings()) {
        Tune t;
        t.tune_ = tw_open_memory(data, size, &settings, &t.error_, &t.message_);
        return t;
    }
    static Tune openFile(const char* path, const tw_settings& settings = defaultSettings()) {
        Tune t;
        t.tune_ = tw_open_file(path, &settings, &t.error_, &t.message_);
        return t;
    }

    explicit operator bool() const { return tune_ != nullptr; }
    int error() const { return error_; }                            // TW_OK when open
    std::string_view message() const { return message_ ? message_ : ""; }  // why it failed
    tw_tune* get() const { return tune_; }

    // The tune's effective settings (the defaults for an empty Tune).
    tw_settings settings() const {
        tw_settings s = defaultSettings();
        tw_get_settings(tune_, &s);
        return s;
    }
    // 1 mono, 2 stereo; 0 for an empty Tune.
    int channels() const { return tune_ != nullptr ? settings().channels : 0; }

    // `frames` sample frames into `out`, which holds frames * channels() samples.
    std::size_t render(std::int16_t* out, std::size_t frames) { return tw_render(tune_, out, frames); }
    std::size_t render(float* out, std::size_t frames) { return tw_render_float(tune_, out, frames); }
#if __cplusplus >= 202002L
    // Fills whole sample frames of `out` (its size counts samples; a partial frame at the end
    // stays untouched) and returns the frames written.
    std::size_t render(std::span<std::int16_t> out) {
        const std::size_t per = channelsOrOne();
        return tw_render(tune_, out.data(), out.size() / per);
    }
    std::size_t render(std::span<float> out) {
        const std::size_t per = channelsOrOne();
        return tw_render_float(tune_, out.data(), out.size() / per);
    }
#endif
    std::int64_t length() const { return tw_length(tune_); }
    std::int64_t position() const { return tw_position(tune_); }
    bool seek(std::int64_t frame) { return tw_seek(tune_, frame) == TW_OK; }

    tw_info info() const {
        tw_info i{};
        i.struct_size = sizeof i;
        tw_get_info(tune_, &i);
        return i;
    }
    std::string_view text(const char* key) const { return tw_get_text(tune_, key); }
    int voices(tw_voice out[3]) const { return tw_get_voices(tune_, out); }

  private:
    std::size_t channelsOrOne() const {
        const int c = channels();
        return c > 0 ? static_cast<std::size_t>(c) : 1;
    }
    void swap(Tune& other) noexcept {
        std::swap(tune_, other.tune_);
        std::swap(error_, other.error_);
        std::swap(message_, other.message_);
    }
    tw_tune* tune_ = nullptr;
    int error_ = TW_OK;
    const char* message_ = nullptr;
};

}  // namespace tw

#endif  // TARNWHISTLE_HPP
