/*
 * An Audacious 4.2 input plugin for the YM family of chip tunes, on libtarnwhistle's public
 * C API.
 *
 * Files are claimed by the ".ym" extension and by content: a YM-family magic at offset 0, or
 * an LZH member header (method "-lh?-"/"-lz?-" at offset 2, header level 0..3 at offset 20)
 * whose archive holds a tune or unpacks to a YM-family image. The whole file (at most
 * kMaxFileBytes) goes to the library, which renders signed 16-bit native-endian PCM, mono or
 * interleaved stereo, at the rate of the settings page (44100 Hz by default). The tunes of
 * an archive holding several are subtunes: "file.lzh?2" is the second (the library's
 * member 1). Lengths are in milliseconds, rounded down from sample frames.
 */
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include <libaudcore/audstrings.h>
#include <libaudcore/i18n.h>
#include <libaudcore/interface.h>
#include <libaudcore/plugin.h>
#include <libaudcore/preferences.h>
#include <libaudcore/runtime.h>

#include <tarnwhistle/tarnwhistle.h>

namespace {

constexpr const char *kSection = "tarnwhistle";
/* Tunes are kilobytes to a few MB: a larger file is not looked into. */
constexpr int64_t kMaxFileBytes = 64 * 1024 * 1024;
/* Sample frames rendered per write_audio call (about 46 ms at 44100 Hz). */
constexpr size_t kChunkFrames = 2048;
/* tw_info.song_type of a MIX1 tune. */
constexpr int kSongTypeMix1 = 64;

/* 1 when `data` (`size` bytes) starts with a YM-family magic. */
bool hasYmMagic(const void *data, size_t size) {
    static const char kMagics[][5] = {"YM2!", "YM3!", "YM3b", "YM4!", "YM5!",
                                      "YM6!", "YMT1", "YMT2", "MIX1"};
    if (size < 4) return false;
    for (const char *magic : kMagics)
        if (std::memcmp(data, magic, 4) == 0) return true;
    return false;
}

/* True when the 21 bytes at `h` look like the start of an LZH member header. */
bool looksLikeLzh(const unsigned char *h) {
    return h[2] == '-' && h[3] == 'l' && (h[4] == 'h' || h[4] == 'z') && h[6] == '-' &&
           h[20] <= 3;
}

/* True when an LZH archive is ours: the library finds a tune in it, or its first member is
   a YM-family image (refused, or damaged: playing it then says why). */
bool archiveIsOurs(const Index<char> &data) {
    tw_settings s;
    tw_default_settings(&s);
    s.sample_rate = 8000; /* the cheapest set-up: nothing is rendered here */
    if (tw_tune *tune = tw_open_memory(data.begin(), (size_t) data.len(), &s, nullptr, nullptr)) {
        tw_close(tune);
        return true;
    }
    void *image = nullptr;
    size_t imageSize = 0;
    bool ours = true; /* a member that does not unpack: ours, so that the message is seen */
    if (tw_unpack(data.begin(), (size_t) data.len(), &image, &imageSize, nullptr) == TW_OK)
        ours = hasYmMagic(image, imageSize);
    tw_free(image);
    return ours;
}

/* The whole file, or an empty Index when it is empty, too large or unreadable. */
Index<char> readFile(VFSFile &file) {
    int64_t size = file.fsize();
    if (size > kMaxFileBytes) return Index<char>();
    if (file.fseek(0, VFS_SEEK_SET) != 0) return Index<char>();
    Index<char> data = file.read_all();
    if (data.len() > kMaxFileBytes) data.clear();
    return data;
}

/* The settings of the settings page, for archive member `member`. */
tw_settings currentSettings(int member) {
    tw_settings s;
    tw_default_settings(&s);
    s.sample_rate = aud::clamp(aud_get_int(kSection, "rate"), 8000, 192000);
    s.quality = aud_get_bool(kSection, "exact") ? 0 : 1;
    int stereo = aud::clamp(aud_get_int(kSection, "stereo"), 0, 6);
    s.channels = stereo == 0 ? 1 : 2;
    s.layout = stereo == 0 ? TW_LAYOUT_ABC : (tw_layout) (TW_LAYOUT_ABC + stereo - 1);
    s.separation = aud::clamp(aud_get_int(kSection, "separation"), 0, 100);
    s.dc_filter = aud_get_bool(kSection, "dc_filter") ? 1 : 0;
    s.repeat = aud::clamp(aud_get_int(kSection, "loops"), 1, 1000) - 1;
    s.fade_seconds = aud::clamp(aud_get_double(kSection, "fade"), 0.0, 3600.0);
    s.member = member;
    return s;
}

/* The archive member a URI names: "file.lzh?2" is member 1; no "?N" is member 0. */
int memberOf(const char *filename) {
    int subtune = -1;
    uri_parse(filename, nullptr, nullptr, nullptr, &subtune);
    return subtune > 0 ? subtune - 1 : 0;
}

/* A tune opened from a file, closed when it goes out of scope. `message` says why when
   `tune` is null: the loader's text, or that a MIX1 tune has nothing to play. */
struct OpenedTune {
    tw_tune *tune = nullptr;
    const char *message = nullptr;
    tw_info info{};

    OpenedTune(const Index<char> &data, const tw_settings &settings) {
        info.struct_size = sizeof info;
        if (data.len() == 0) {
            message = "The file is empty, too large or cannot be read";
            return;
        }
        tune = tw_open_memory(data.begin(), (size_t) data.len(), &settings, nullptr, &message);
        if (tune == nullptr) return;
        tw_get_info(tune, &info);
        if (tw_length(tune) == 0) {
            message = info.song_type == kSongTypeMix1
                          ? "MIX1 (Digi-Mix) tunes hold sample blocks and no chip music: "
                            "there is nothing to play"
                          : "The tune has no samples to play";
            tw_close(tune);
            tune = nullptr;
        }
    }
    ~OpenedTune() { tw_close(tune); }
    OpenedTune(const OpenedTune &) = delete;
    OpenedTune &operator=(const OpenedTune &) = delete;
};

/* Sample frames to milliseconds, rounded down; -1 (unknown) for an endless tune. */
int framesToMs(int64_t frames, int rate) {
    if (frames < 0) return -1;
    int64_t ms = frames / rate * 1000 + frames % rate * 1000 / rate;
    return ms > INT32_MAX ? INT32_MAX : (int) ms;
}

} // namespace

class TarnwhistlePlugin : public InputPlugin {
public:
    static const char about[];
    static const char *const exts[];
    static const char *const defaults[];
    static const ComboItem stereoItems[];
    static const PreferencesWidget widgets[];
    static const PluginPreferences prefs;

    static constexpr PluginInfo info = {N_("YM Chip Tunes (tarnwhistle)"), "tarnwhistle",
                                        about, &prefs, 0};

    constexpr TarnwhistlePlugin()
        : InputPlugin(info, InputInfo(FlagSubtunes).with_exts(exts)) {}

    bool init() override {
        aud_config_set_defaults(kSection, defaults);
        return true;
    }

    bool is_our_file(const char *filename, VFSFile &file) override {
        (void) filename;
        unsigned char head[21];
        int64_t got = file.fread(head, 1, sizeof head);
        if (got >= 4 && hasYmMagic(head, (size_t) got)) return true;
        if (got < (int64_t) sizeof head || !looksLikeLzh(head)) return false;
        return archiveIsOurs(readFile(file));
    }

    bool read_tag(const char *filename, VFSFile &file, Tuple &tuple,
                  Index<char> *image) override {
        (void) image;
        tw_settings settings = currentSettings(memberOf(filename));
        OpenedTune opened(readFile(file), settings);
        if (opened.tune == nullptr) {
            AUDERR("%s: %s\n", filename, opened.message);
            return false;
        }
        tw_tune *tune = opened.tune;
        /* YM2!/YM3!/YM3b carry no texts: what the loader fills in is not the tune's. */
        if (opened.info.texts_from_file) {
            static const struct { const char *key; Tuple::Field field; } kTexts[] = {
                {"title", Tuple::Title}, {"author", Tuple::Artist}, {"comment", Tuple::Comment}};
            for (const auto &text : kTexts) {
                const char *value = tw_get_text(tune, text.key);
                if (*value != '\0') tuple.set_str(text.field, value);
            }
        }
        tuple.set_int(Tuple::Length, framesToMs(tw_length(tune), settings.sample_rate));
        tuple.set_format(tw_get_text(tune, "format"), settings.channels, settings.sample_rate,
                         settings.sample_rate * settings.channels * 16 / 1000);
        /* An archive's tunes as subtunes 1..n, when the URI names none. */
        int count = opened.info.member_count;
        if (count > 1 && tuple.get_int(Tuple::Subtune) < 0) {
            std::vector<short> subtunes;
            for (int i = 1; i <= count && i <= SHRT_MAX; ++i) subtunes.push_back((short) i);
            tuple.set_subtunes((short) subtunes.size(), subtunes.data());
        }
        return true;
    }

    bool play(const char *filename, VFSFile &file) override {
        tw_settings settings = currentSettings(memberOf(filename));
        OpenedTune opened(readFile(file), settings);
        if (opened.tune == nullptr) {
            AUDERR("%s: %s\n", filename, opened.message);
            aud_ui_show_error(str_printf(_("Cannot play %s: %s"), filename, opened.message));
            return false;
        }
        tw_tune *tune = opened.tune;
        const int rate = settings.sample_rate, channels = settings.channels;
        open_audio(FMT_S16_NE, rate, channels);
        std::vector<int16_t> buffer(kChunkFrames * (size_t) channels);
        while (!check_stop()) {
            int seekMs = check_seek();
            if (seekMs >= 0) tw_seek(tune, (int64_t) seekMs * rate / 1000);
            size_t frames = tw_render(tune, buffer.data(), kChunkFrames);
            if (frames == 0) break;
            write_audio(buffer.data(), (int) (frames * (size_t) channels * sizeof(int16_t)));
        }
        return true;
    }
};

const char TarnwhistlePlugin::about[] =
    N_("Plays the YM family of Atari ST chip tunes (YM2! to YM6!, YMT1, YMT2; bare or packed "
       "in LZH archives) through the tarnwhistle library.");

const char *const TarnwhistlePlugin::exts[] = {"ym", nullptr};

const char *const TarnwhistlePlugin::defaults[] = {
    "rate", "44100", "exact", "FALSE", "stereo", "0", "separation", "100",
    "dc_filter", "TRUE", "loops", "1", "fade", "0", nullptr};

const ComboItem TarnwhistlePlugin::stereoItems[] = {
    ComboItem(N_("Mono"), 0),  ComboItem("ABC", 1), ComboItem("ACB", 2), ComboItem("BAC", 3),
    ComboItem("BCA", 4),       ComboItem("CAB", 5), ComboItem("CBA", 6)};

const PreferencesWidget TarnwhistlePlugin::widgets[] = {
    WidgetLabel(N_("<b>Sound</b>")),
    WidgetCheck(N_("Exact chip model (instead of band-limited hi-fi)"),
                WidgetBool(kSection, "exact")),
    WidgetCombo(N_("Stereo layout:"), WidgetInt(kSection, "stereo"),
                {{stereoItems}, nullptr}),
    WidgetSpin(N_("Stereo separation:"), WidgetInt(kSection, "separation"), {0, 100, 1, "%"}),
    WidgetCheck(N_("Remove DC offset"), WidgetBool(kSection, "dc_filter")),
    WidgetSpin(N_("Sample rate:"), WidgetInt(kSection, "rate"), {8000, 192000, 50, N_("Hz")}),
    WidgetLabel(N_("<b>Length</b>")),
    WidgetSpin(N_("Passes through the tune:"), WidgetInt(kSection, "loops"), {1, 1000, 1, nullptr}),
    WidgetSpin(N_("Fade-out after the last pass:"), WidgetFloat(kSection, "fade"),
               {0, 3600, 0.5, N_("seconds")})};

const PluginPreferences TarnwhistlePlugin::prefs = {{widgets}, nullptr, nullptr, nullptr};

__attribute__((visibility("default"))) TarnwhistlePlugin aud_plugin_instance;
