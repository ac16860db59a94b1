// The tarnwhistle C library as a CPython extension: a small core object over one tw_tune
// that renders straight into new NumPy arrays with the GIL released. Argument checks, the
// Python exceptions and the friendly API live in the pure-Python layer (tarnwhistle/_api.py);
// this file only converts types and keeps the library's threading rule (one thread at a
// time inside a tune).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarnwhistle/tarnwhistle.h"

namespace py = pybind11;

namespace {

// One open tune. Shared between the core object, the renders running on it and every
// register-frame view handed out, so tw_close runs only when the last of them is gone.
struct Handle {
    tw_tune* tune = nullptr;
    std::mutex busy;  // held while the library works on `tune` (renders run without the GIL)

    explicit Handle(tw_tune* t) : tune(t) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { tw_close(tune); }
};
using HandlePtr = std::shared_ptr<Handle>;

// Runs `call(tune)` with the GIL released and the tune's lock held: the library's rule is
// one thread at a time inside a tune, and a thread waiting for the lock must not hold the
// GIL the render in progress will want back.
template <typename Call>
auto locked(const HandlePtr& h, Call call) {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(h->busy);
    return call(h->tune);
}

// Settings as the Python layer passes them, already type-checked and within C int range;
// the library checks the ranges and names the field it refuses.
tw_settings makeSettings(int rate, int channels, int layout, int separation, bool dcFilter,
                         int repeat, double fadeSeconds, int quality, double gainDb, int member,
                         int mute, int64_t startFrame, int64_t endFrame) {
    tw_settings s;
    tw_default_settings(&s);
    s.sample_rate = rate;
    s.channels = channels;
    s.layout = static_cast<tw_layout>(layout);
    s.separation = separation;
    s.dc_filter = dcFilter ? 1 : 0;
    s.repeat = repeat;
    s.fade_seconds = fadeSeconds;
    s.quality = quality;
    s.gain_db = gainDb;
    s.member = member;
    s.mute = mute;
    s.start_frame = startFrame;
    s.end_frame = endFrame;
    return s;
}

class Core {
public:
    Core(tw_tune* tune, int channels) : handle_(std::make_shared<Handle>(tune)), channels_(channels) {}

    // Renders up to `frames` sample frames: shape (n,) mono or (n, 2) stereo, int16 or
    // float32 (full scale 1.0, not clamped). Shorter only at the end of the tune.
    py::array render(int64_t frames, bool asFloat) {
        HandlePtr h = open();
        if (frames < 0) throw py::value_error("frames must be >= 0");
        std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(frames)};
        if (channels_ == 2) shape.push_back(2);
        py::array out = asFloat ? py::array(py::dtype::of<float>(), shape)
                                : py::array(py::dtype::of<int16_t>(), shape);
        void* data = out.mutable_data();
        const auto count = static_cast<size_t>(frames);
        const size_t written = locked(h, [&](tw_tune* t) {
            return asFloat ? tw_render_float(t, static_cast<float*>(data), count)
                           : tw_render(t, static_cast<int16_t*>(data), count);
        });
        if (written < static_cast<size_t>(frames)) {
            shape[0] = static_cast<py::ssize_t>(written);
            out.resize(shape);  // shrinks in place; nobody else holds the array yet
        }
        return out;
    }

    void seek(int64_t frame) {
        locked(open(), [&](tw_tune* t) { return tw_seek(t, frame); });
    }

    int64_t position() {
        return locked(open(), [](tw_tune* t) { return tw_position(t); });
    }

    int64_t length() {
        return locked(open(), [](tw_tune* t) { return tw_length(t); });
    }

    py::dict info() {
        tw_info i{};
        i.struct_size = sizeof i;
        tw_settings s{};
        s.struct_size = sizeof s;
        locked(open(), [&](tw_tune* t) {
            tw_get_info(t, &i);
            return tw_get_settings(t, &s);
        });
        py::dict d;
        d["song_type"] = i.song_type;
        d["frame_count"] = i.frame_count;
        d["frame_rate"] = i.frame_rate;
        d["loop_frame"] = i.loop_frame;
        d["master_clock"] = i.master_clock;
        d["attributes"] = i.attributes;
        d["drum_count"] = i.drum_count;
        d["voice_count"] = i.voice_count;
        d["tracker_freq_shift"] = i.tracker_freq_shift;
        d["packed"] = i.packed != 0;
        d["file_size"] = i.file_size;
        d["pass_frames"] = i.pass_frames;
        d["loop_frames"] = i.loop_frames;
        d["archive_level"] = i.archive_level;
        d["member_count"] = i.member_count;
        d["texts_from_file"] = i.texts_from_file != 0;
        d["sample_rate"] = s.sample_rate;
        d["channels"] = s.channels;
        return d;
    }

    // A text by key as str; the library hands out UTF-8, and any byte it could not convert
    // becomes U+FFFD rather than an exception.
    py::str text(const std::string& key) {
        HandlePtr h = open();  // keeps the text alive until it is decoded
        const char* text = locked(h, [&](tw_tune* t) { return tw_get_text(t, key.c_str()); });
        PyObject* s = PyUnicode_DecodeUTF8(
            text, static_cast<py::ssize_t>(std::char_traits<char>::length(text)), "replace");
        if (s == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::str>(s);
    }

    // The three voices (A, B, C) as the last rendered frame left them: tuples of tone
    // period, noise period, volume, envelope, tone on, noise on. Empty for tunes without
    // chip registers.
    py::list voices() {
        tw_voice v[3]{};
        const int count = locked(open(), [&](tw_tune* t) { return tw_get_voices(t, v); });
        py::list out;
        for (int k = 0; k < count; ++k)
            out.append(py::make_tuple(v[k].tone_period, v[k].noise_period, v[k].volume,
                                      v[k].envelope != 0, v[k].tone_on != 0, v[k].noise_on != 0));
        return out;
    }

    // The register frames as a read-only uint8 array (count, stride) over the library's own
    // memory, no copy; the array keeps the tune open until it is gone. None when the tune has
    // none.
    py::object frames() {
        HandlePtr h = open();
        int stride = 0;
        int count = 0;
        const uint8_t* data =
            locked(h, [&](tw_tune* t) { return tw_get_frames(t, &stride, &count); });
        if (data == nullptr) return py::none();
        auto* owner = new HandlePtr(h);
        py::capsule base(owner, [](void* p) { delete static_cast<HandlePtr*>(p); });
        py::array view(py::dtype::of<uint8_t>(), {count, stride}, {stride, 1}, data, base);
        view.attr("setflags")(py::arg("write") = false);
        return std::move(view);
    }

    // Lets go of the tune; it is closed as soon as no render or frame view still uses it.
    void close() { handle_.reset(); }

    bool closed() const { return handle_ == nullptr; }

private:
    HandlePtr open() const {
        if (handle_ == nullptr) throw py::value_error("the tune is closed");
        return handle_;
    }

    HandlePtr handle_;
    int channels_;
};

// The result of an open: (core or None, error code, message).
py::tuple openResult(tw_tune* tune, int error, const char* message, int channels) {
    if (tune == nullptr)
        return py::make_tuple(py::none(), error, message != nullptr ? message : "");
    return py::make_tuple(Core(tune, channels), 0, "");
}

}  // namespace

PYBIND11_MODULE(_tarnwhistle, m) {
    m.doc() = "The tarnwhistle C library's calls; use the tarnwhistle package instead.";
    m.attr("version") = tw_version();
    m.attr("ERROR_REFUSED") = static_cast<int>(TW_ERROR_REFUSED);
    m.attr("ERROR_IO") = static_cast<int>(TW_ERROR_IO);
    m.attr("ERROR_ARGUMENT") = static_cast<int>(TW_ERROR_ARGUMENT);
    m.attr("ERROR_MEMORY") = static_cast<int>(TW_ERROR_MEMORY);

    // Loads NumPy's C API. pybind11 does that on first use behind a C++ static guard, and
    // importing NumPy lets go of the GIL: two threads making their first arrays at once
    // would wait for each other forever. The Python layer calls this once, under its lock.
    m.def("prepare_numpy", [] {
        py::dtype::of<int16_t>();
        py::dtype::of<float>();
        py::dtype::of<uint8_t>();
    });

    py::class_<Core>(m, "Core")
        .def("render", &Core::render, py::arg("frames"), py::arg("as_float"))
        .def("seek", &Core::seek, py::arg("frame"))
        .def("position", &Core::position)
        .def("length", &Core::length)
        .def("info", &Core::info)
        .def("text", &Core::text, py::arg("key"))
        .def("voices", &Core::voices)
        .def("frames", &Core::frames)
        .def("close", &Core::close)
        .def_property_readonly("closed", &Core::closed);

    m.def(
        "open_memory",
        [](py::buffer data, int rate, int channels, int layout, int separation, bool dcFilter,
           int repeat, double fade, int quality, double gainDb, int member, int mute,
           int64_t startFrame, int64_t endFrame) {
            const tw_settings s =
                makeSettings(rate, channels, layout, separation, dcFilter, repeat, fade, quality,
                             gainDb, member, mute, startFrame, endFrame);
            py::buffer_info view = data.request();  // C-contiguous bytes; pins the buffer
            const size_t size = static_cast<size_t>(view.size * view.itemsize);
            int error = 0;
            const char* message = nullptr;
            tw_tune* tune = nullptr;
            {
                py::gil_scoped_release unlocked;
                tune = tw_open_memory(view.ptr, size, &s, &error, &message);
            }
            return openResult(tune, error, message, s.channels);
        });
    m.def(
        "open_file",
        [](py::bytes path, int rate, int channels, int layout, int separation, bool dcFilter,
           int repeat, double fade, int quality, double gainDb, int member, int mute,
           int64_t startFrame, int64_t endFrame) {
            const tw_settings s =
                makeSettings(rate, channels, layout, separation, dcFilter, repeat, fade, quality,
                             gainDb, member, mute, startFrame, endFrame);
            const std::string name = path;  // file-system bytes, as os.fsencode gives them
            int error = 0;
            const char* message = nullptr;
            tw_tune* tune = nullptr;
            {
                py::gil_scoped_release unlocked;
                tune = tw_open_file(name.c_str(), &s, &error, &message);
            }
            return openResult(tune, error, message, s.channels);
        });
    m.def("unpack", [](py::buffer data) {
        py::buffer_info view = data.request();
        const size_t size = static_cast<size_t>(view.size * view.itemsize);
        void* image = nullptr;
        size_t imageSize = 0;
        const char* message = nullptr;
        int error = 0;
        {
            py::gil_scoped_release unlocked;
            error = tw_unpack(view.ptr, size, &image, &imageSize, &message);
        }
        if (error != TW_OK) return py::make_tuple(py::none(), error, message != nullptr ? message : "");
        std::unique_ptr<void, void (*)(void*)> owned(image, tw_free);
        return py::make_tuple(py::bytes(static_cast<const char*>(image), imageSize), 0, "");
    });
}
