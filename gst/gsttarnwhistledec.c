/*
 * tarnwhistledec: a GstNonstreamAudioDecoder over libtarnwhistle's public C API.
 *
 * The base class collects the whole file and hands it to load_from_buffer; the tune is then
 * opened at the rate and channel count downstream allows (preferring 44100 Hz and mono, or
 * stereo when the `stereo` property names a layout) and rendered in buffers of
 * kBufferFrames sample frames, S16LE or F32LE. Positions are sample frames at the output
 * rate; times are nanoseconds (sample f starts at ceil(f * 1e9 / rate), so a time turns
 * back into the same frame).
 *
 * When downstream asks for another format later (decodebin links its pads only after the
 * first caps are out), the tune is opened again at the new rate and channel count and goes
 * on where it was: at the start of the buffer downstream refused, if it refused one.
 *
 * Archive members are the subsongs; the base class's loop count is the library's repeat
 * (0 one pass, -1 forever). The library plays the repeats on without a break; in the steady
 * output mode positions keep growing through them, as the library counts them, and the
 * duration is the whole; in the looping mode buffers stop at the end of each pass, the
 * position goes back to the start of the loop section (the base class's handle_loop) and
 * the duration is one pass.
 */
#include "gst/gsttarnwhistledec.h"

#include <tarnwhistle/tarnwhistle.h>

GST_DEBUG_CATEGORY_STATIC(tarnwhistle_dec_debug);
#define GST_CAT_DEFAULT tarnwhistle_dec_debug

enum { kBufferFrames = 4096 }; /* sample frames per output buffer */
enum { kDefaultRate = 44100 };

/* Property values; the stereo property is 0 for mono, else 1 + tw_layout. */
enum { kQualityExact = 0, kQualityHifi = 1 };
enum { kStereoMono = 0 };

enum {
    PROP_0,
    PROP_QUALITY,
    PROP_STEREO,
    PROP_SEPARATION,
    PROP_DC_FILTER,
    PROP_GAIN,
};

struct _GstTarnwhistleDec {
    GstNonstreamAudioDecoder parent;

    /* properties; read and written under the decoder mutex */
    gint quality;      /* kQualityHifi or kQualityExact */
    gint stereo;       /* kStereoMono, or 1 + tw_layout */
    gint separation;   /* percent, 0..100 */
    gboolean dc_filter;
    gdouble gain_db;   /* -24..+24 */

    GBytes *file;              /* the loaded file, kept to open members and new formats */
    tw_tune *tune;             /* NULL until a file is loaded */
    tw_settings settings;      /* what `tune` was opened with */
    GstAudioFormat format;     /* GST_AUDIO_FORMAT_S16LE or GST_AUDIO_FORMAT_F32LE */
    guint member_count;        /* tunes in the file (1 for a bare tune) */
    int64_t last_buffer_start; /* sample frame the last rendered buffer began at */
    gboolean check_downstream; /* ask downstream for its format before the next buffer */
    GstNonstreamAudioOutputMode output_mode; /* steady or looping */
    int64_t pass_frames;       /* sample frames of the first pass (at the output rate) */
    int64_t loop_frames;       /* sample frames of one more pass through the loop section */
    char *refusal;             /* why the last load found nothing to play, or NULL */
};

struct _GstTarnwhistleDecClass {
    GstNonstreamAudioDecoderClass parent_class;
};

G_DEFINE_TYPE(GstTarnwhistleDec, gst_tarnwhistle_dec, GST_TYPE_NONSTREAM_AUDIO_DECODER)

GST_ELEMENT_REGISTER_DEFINE(tarnwhistledec, "tarnwhistledec", GST_RANK_PRIMARY,
                            GST_TYPE_TARNWHISTLE_DEC);

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-ym"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, F32LE }, "
                    "layout = (string) interleaved, rate = (int) [ 8000, 192000 ], "
                    "channels = (int) [ 1, 2 ]"));

/* --- enum types of the properties --- */

static GType quality_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {kQualityHifi, "Hi-fi: band-limited synthesis at the chip's own timing", "hifi"},
        {kQualityExact, "Exact: the engine's own model, sample for sample", "exact"},
        {0, NULL, NULL}};
    if (g_once_init_enter(&type)) {
        GType t = g_enum_register_static("GstTarnwhistleQuality", values);
        g_once_init_leave(&type, t);
    }
    return type;
}

static GType stereo_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {kStereoMono, "Mono (stereo output gets layout ABC)", "mono"},
        {1 + TW_LAYOUT_ABC, "Stereo, voices A B C left centre right", "abc"},
        {1 + TW_LAYOUT_ACB, "Stereo, voices A C B left centre right", "acb"},
        {1 + TW_LAYOUT_BAC, "Stereo, voices B A C left centre right", "bac"},
        {1 + TW_LAYOUT_BCA, "Stereo, voices B C A left centre right", "bca"},
        {1 + TW_LAYOUT_CAB, "Stereo, voices C A B left centre right", "cab"},
        {1 + TW_LAYOUT_CBA, "Stereo, voices C B A left centre right", "cba"},
        {0, NULL, NULL}};
    if (g_once_init_enter(&type)) {
        GType t = g_enum_register_static("GstTarnwhistleStereo", values);
        g_once_init_leave(&type, t);
    }
    return type;
}

/* --- time and frames --- */

static GstClockTime frames_to_time(int64_t frames, int rate) {
    if (frames < 0) return GST_CLOCK_TIME_NONE;
    return gst_util_uint64_scale_int_ceil((guint64) frames, GST_SECOND, rate);
}

static int64_t time_to_frames(GstClockTime time, int rate) {
    guint64 frames = gst_util_uint64_scale_int_round(time, rate, GST_SECOND);
    return frames > (guint64) INT64_MAX ? INT64_MAX : (int64_t) frames;
}

/* --- opening tunes --- */

/* The settings for the properties, the output format and the given member and repeat. */
static tw_settings settings_for(const GstTarnwhistleDec *self, int rate, int channels,
                                int member, int repeat) {
    tw_settings s;
    tw_default_settings(&s);
    s.sample_rate = rate;
    s.channels = channels;
    s.layout = self->stereo == kStereoMono ? TW_LAYOUT_ABC : (tw_layout) (self->stereo - 1);
    s.separation = self->separation;
    s.dc_filter = self->dc_filter ? 1 : 0;
    s.repeat = repeat;
    s.quality = self->quality;
    s.gain_db = self->gain_db;
    s.member = member;
    return s;
}

static tw_tune *open_file(GstTarnwhistleDec *self, const tw_settings *s, const char **message) {
    gsize size = 0;
    const void *data = g_bytes_get_data(self->file, &size);
    int error = TW_OK;
    *message = "no file";
    tw_tune *tune = tw_open_memory(data, size, s, &error, message);
    if (tune == NULL && *message == NULL) *message = "the library refused the data";
    return tune;
}

/* Takes the lengths of a pass and of the loop section from the tune. */
static void read_spans(GstTarnwhistleDec *self) {
    tw_info info;
    info.struct_size = sizeof info;
    self->pass_frames = 0;
    self->loop_frames = 0;
    if (tw_get_info(self->tune, &info) == TW_OK) {
        self->pass_frames = info.pass_frames;
        self->loop_frames = info.loop_frames;
    }
}

/* Replaces the tune by one opened with `s`, at the same time (scaled to the new rate).
   `from` is the frame (at the old rate) to go on from. FALSE leaves the old tune. */
static gboolean reopen_at(GstTarnwhistleDec *self, const tw_settings *s, int64_t from) {
    const char *message = NULL;
    tw_tune *tune = open_file(self, s, &message);
    if (tune == NULL) {
        GST_WARNING_OBJECT(self, "cannot open the tune again: %s", message);
        return FALSE;
    }
    int64_t target = from;
    if (s->sample_rate != self->settings.sample_rate)
        target = (int64_t) gst_util_uint64_scale_int((guint64) from, s->sample_rate,
                                                     self->settings.sample_rate);
    if (target > 0) tw_seek(tune, target);
    tw_close(self->tune);
    self->tune = tune;
    self->settings = *s;
    read_spans(self);
    return TRUE;
}

static int64_t position_of(const GstTarnwhistleDec *self) {
    return self->tune != NULL ? tw_position(self->tune) : 0;
}

static gboolean looping(const GstTarnwhistleDec *self) {
    return self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING && self->loop_frames > 0;
}

/* Where library frame `frame` lies in the output's time line: the same frame in the steady
   mode; folded back into the loop section past the first pass in the looping mode. */
static int64_t output_frame(const GstTarnwhistleDec *self, int64_t frame) {
    if (!looping(self) || frame < self->pass_frames) return frame;
    int64_t loop_start = self->pass_frames - self->loop_frames;
    return loop_start + (frame - self->pass_frames) % self->loop_frames;
}

/* The duration the base class reports: the whole in the steady mode, a pass when looping. */
static GstClockTime duration_of(const GstTarnwhistleDec *self) {
    if (self->tune == NULL) return GST_CLOCK_TIME_NONE;
    int64_t frames = self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING
                         ? self->pass_frames
                         : tw_length(self->tune);
    return frames_to_time(frames, self->settings.sample_rate);
}

/* Applies changed properties to a loaded tune, at its current position. */
static void apply_properties(GstTarnwhistleDec *self) {
    if (self->tune == NULL) return;
    tw_settings s = settings_for(self, self->settings.sample_rate, self->settings.channels,
                                 self->settings.member, self->settings.repeat);
    reopen_at(self, &s, position_of(self));
}

/* --- tags --- */

static GstTagList *tags_of(tw_tune *tune) {
    tw_info info;
    info.struct_size = sizeof info;
    tw_get_info(tune, &info);
    tw_settings s;
    s.struct_size = sizeof s;
    tw_get_settings(tune, &s);

    GstTagList *tags = gst_tag_list_new_empty();
    const char *format = tw_get_text(tune, "format");
    if (*format != '\0')
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_CONTAINER_FORMAT, format, NULL);
    /* YM2!/YM3!/YM3b carry no texts: what the loader fills in is not the tune's. */
    if (info.texts_from_file) {
        static const struct {
            const char *key, *tag;
        } kTexts[] = {{"title", GST_TAG_TITLE}, {"author", GST_TAG_ARTIST},
                      {"comment", GST_TAG_COMMENT}};
        for (gsize i = 0; i < G_N_ELEMENTS(kTexts); ++i) {
            const char *text = tw_get_text(tune, kTexts[i].key);
            if (*text != '\0' && g_utf8_validate(text, -1, NULL))
                gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, kTexts[i].tag, text, NULL);
        }
    }
    int64_t length = tw_length(tune);
    if (length >= 0)
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION,
                         frames_to_time(length, s.sample_rate), NULL);
    return tags;
}

/* --- loading --- */

/* Ends a load that found nothing to play. The error goes out from the first decode call,
   not from here: the base class would add errors of its own to a failed load ("Loading
   failed", then one for the EOS that follows), and an error posted while decodebin is still
   plugging the element in now and then leaves gst-launch-1.0 hanging after it. So the load
   reports an empty stream, and decode posts `text` and ends it. */
static gboolean refuse(GstTarnwhistleDec *self, const char *text) {
    g_free(self->refusal);
    self->refusal = g_strdup(text);
    return gst_nonstream_audio_decoder_set_output_format_simple(
        GST_NONSTREAM_AUDIO_DECODER(self), kDefaultRate, GST_AUDIO_FORMAT_S16LE, 1);
}

/* The format, rate and channels downstream takes, nearest the properties' preference. */
static void downstream_format(GstTarnwhistleDec *self, GstAudioFormat *format, int *rate,
                              int *channels) {
    gst_nonstream_audio_decoder_get_downstream_info(GST_NONSTREAM_AUDIO_DECODER(self), format,
                                                    rate, channels);
    if (*format != GST_AUDIO_FORMAT_F32LE) *format = GST_AUDIO_FORMAT_S16LE;
    *rate = CLAMP(*rate, 8000, 192000);
    *channels = CLAMP(*channels, 1, 2);
}

static gboolean load_from_buffer(GstNonstreamAudioDecoder *dec, GstBuffer *source,
                                 guint initial_subsong,
                                 GstNonstreamAudioSubsongMode initial_subsong_mode,
                                 GstClockTime *initial_position,
                                 GstNonstreamAudioOutputMode *initial_output_mode,
                                 gint *initial_num_loops) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    (void) initial_subsong_mode;

    tw_close(self->tune);
    self->tune = NULL;
    g_clear_pointer(&self->file, g_bytes_unref);
    g_clear_pointer(&self->refusal, g_free);
    GstMapInfo map;
    if (!gst_buffer_map(source, &map, GST_MAP_READ)) {
        return refuse(self, "Cannot read the tune's data");
    }
    self->file = g_bytes_new(map.data, map.size);
    gst_buffer_unmap(source, &map);

    GstAudioFormat format = GST_AUDIO_FORMAT_S16LE;
    int rate = kDefaultRate;
    int channels = self->stereo == kStereoMono ? 1 : 2;
    downstream_format(self, &format, &rate, &channels);
    int repeat = *initial_num_loops < 0 ? -1 : *initial_num_loops;

    const char *message = NULL;
    tw_settings s = settings_for(self, rate, channels, (int) initial_subsong, repeat);
    tw_tune *tune = open_file(self, &s, &message);
    if (tune == NULL && initial_subsong != 0) { /* no such member: the first one */
        s.member = 0;
        tune = open_file(self, &s, &message);
    }
    if (tune == NULL) {
        char *text = g_strdup_printf("The file is not a tune that can be played: %s", message);
        gboolean result = refuse(self, text);
        g_free(text);
        return result;
    }
    tw_info info;
    info.struct_size = sizeof info;
    tw_get_info(tune, &info);
    if (tw_length(tune) == 0) {
        tw_close(tune);
        return refuse(self, info.song_type == 64
                                ? "MIX1 (Digi-Mix) tunes hold sample blocks and no chip music: "
                                  "there is nothing to play"
                                : "The tune has no samples to play");
    }
    self->tune = tune;
    self->settings = s;
    read_spans(self);
    self->format = format;
    self->member_count = info.member_count > 0 ? (guint) info.member_count : 1;
    self->last_buffer_start = 0;
    self->check_downstream = TRUE;

    self->output_mode = *initial_output_mode;
    if (GST_CLOCK_TIME_IS_VALID(*initial_position) && *initial_position > 0) {
        tw_seek(tune, time_to_frames(*initial_position, rate));
        *initial_position = frames_to_time(output_frame(self, tw_position(tune)), rate);
    }
    *initial_num_loops = repeat;
    return gst_nonstream_audio_decoder_set_output_format_simple(dec, (guint) rate, format,
                                                                (guint) channels);
}


static GstTagList *get_main_tags(GstNonstreamAudioDecoder *dec) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    return self->tune != NULL ? tags_of(self->tune) : NULL;
}

/* --- decoding --- */

/* Follows a new format downstream asks for: the tune goes on at the same time, from the
   start of the last buffer when downstream refused it. */
static void follow_downstream(GstTarnwhistleDec *self) {
    GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER(self);
    GstAudioFormat format = self->format;
    int rate = self->settings.sample_rate;
    int channels = self->settings.channels;
    downstream_format(self, &format, &rate, &channels);
    if (format == self->format && rate == self->settings.sample_rate &&
        channels == self->settings.channels)
        return;
    gboolean refused = gst_pad_get_last_flow_return(dec->srcpad) == GST_FLOW_NOT_NEGOTIATED;
    int64_t from = refused ? self->last_buffer_start : position_of(self);
    tw_settings s = settings_for(self, rate, channels, self->settings.member,
                                 self->settings.repeat);
    if (!reopen_at(self, &s, from)) return;
    GST_INFO_OBJECT(self, "downstream asks for %s %d Hz %d channels: going on at frame %" G_GINT64_FORMAT,
                    gst_audio_format_to_string(format), rate, channels, tw_position(self->tune));
    self->format = format;
    dec->cur_pos_in_samples = (guint64) output_frame(self, tw_position(self->tune));
    gst_nonstream_audio_decoder_set_output_format_simple(dec, (guint) rate, format,
                                                         (guint) channels);
}

static gboolean decode(GstNonstreamAudioDecoder *dec, GstBuffer **buffer, guint *num_samples) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    if (self->refusal != NULL) {
        char *text = self->refusal;
        self->refusal = NULL;
        GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", text), (NULL));
        GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
        g_free(text);
        return FALSE;
    }
    if (self->tune == NULL) return FALSE;
    /* Before the first buffer the pads may have been linked anew (decodebin links its pads
       once the first caps are out), and the reconfigure flag of that link was taken by the
       base class's negotiation: ask downstream again. */
    if (self->check_downstream || gst_pad_needs_reconfigure(dec->srcpad)) {
        self->check_downstream = FALSE;
        follow_downstream(self);
    }

    /* Looping mode: a buffer ends at the end of a pass; the next one, when the tune goes on
       into its loop section, starts a segment at the loop's start. */
    size_t want = kBufferFrames;
    if (looping(self)) {
        int64_t at = tw_position(self->tune);
        int64_t length = tw_length(self->tune);
        int64_t next_end = self->pass_frames;
        if (at >= self->pass_frames) {
            int64_t into = (at - self->pass_frames) % self->loop_frames;
            if (into == 0 && (length < 0 || at < length))
                gst_nonstream_audio_decoder_handle_loop(
                    dec, frames_to_time(self->pass_frames - self->loop_frames,
                                        self->settings.sample_rate));
            next_end = at + (self->loop_frames - into);
        }
        if (next_end > at && next_end - at < (int64_t) want) want = (size_t) (next_end - at);
    }

    gsize sample_bytes = self->format == GST_AUDIO_FORMAT_F32LE ? sizeof(float) : sizeof(int16_t);
    gsize frame_bytes = sample_bytes * (gsize) self->settings.channels;
    GstBuffer *out = gst_nonstream_audio_decoder_allocate_output_buffer(dec, kBufferFrames * frame_bytes);
    if (out == NULL) return FALSE;
    GstMapInfo map;
    if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(out);
        return FALSE;
    }
    self->last_buffer_start = tw_position(self->tune);
    size_t frames = self->format == GST_AUDIO_FORMAT_F32LE
                        ? tw_render_float(self->tune, (float *) map.data, want)
                        : tw_render(self->tune, (int16_t *) map.data, want);
    gst_buffer_unmap(out, &map);
    if (frames == 0) {
        gst_buffer_unref(out);
        return FALSE;
    }
    gst_buffer_set_size(out, (gssize) (frames * frame_bytes));
    *buffer = out;
    *num_samples = (guint) frames;
    return TRUE;
}

/* --- position, seeking, subsongs, loops --- */

static gboolean seek(GstNonstreamAudioDecoder *dec, GstClockTime *new_position) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    if (self->tune == NULL) return FALSE;
    int rate = self->settings.sample_rate;
    if (tw_seek(self->tune, time_to_frames(*new_position, rate)) != TW_OK) return FALSE;
    self->last_buffer_start = tw_position(self->tune);
    *new_position = frames_to_time(output_frame(self, tw_position(self->tune)), rate);
    return TRUE;
}

static GstClockTime tell(GstNonstreamAudioDecoder *dec) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    if (self->tune == NULL) return GST_CLOCK_TIME_NONE;
    return frames_to_time(output_frame(self, tw_position(self->tune)), self->settings.sample_rate);
}

static gboolean set_current_subsong(GstNonstreamAudioDecoder *dec, guint subsong,
                                    GstClockTime *initial_position) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    if (self->tune == NULL || subsong >= self->member_count) return FALSE;
    tw_settings s = self->settings;
    s.member = (int) subsong;
    if (!reopen_at(self, &s, 0)) return FALSE;
    self->last_buffer_start = 0;
    *initial_position = 0;
    return TRUE;
}

static guint get_current_subsong(GstNonstreamAudioDecoder *dec) {
    return (guint) GST_TARNWHISTLE_DEC(dec)->settings.member;
}

static guint get_num_subsongs(GstNonstreamAudioDecoder *dec) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    return self->tune != NULL ? self->member_count : 1;
}

/* Opens member `subsong` with the current settings for a look at it (NULL if none). */
static tw_tune *open_member(GstTarnwhistleDec *self, guint subsong) {
    if (self->tune == NULL || subsong >= self->member_count) return NULL;
    tw_settings s = self->settings;
    s.member = (int) subsong;
    const char *message = NULL;
    return open_file(self, &s, &message);
}

static GstClockTime get_subsong_duration(GstNonstreamAudioDecoder *dec, guint subsong) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    if (self->tune != NULL && subsong == (guint) self->settings.member) return duration_of(self);
    tw_tune *tune = open_member(self, subsong);
    if (tune == NULL) return GST_CLOCK_TIME_NONE;
    tw_info info;
    info.struct_size = sizeof info;
    tw_get_info(tune, &info);
    int64_t frames = self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING
                         ? info.pass_frames
                         : tw_length(tune);
    tw_close(tune);
    return frames_to_time(frames, self->settings.sample_rate);
}

static GstTagList *get_subsong_tags(GstNonstreamAudioDecoder *dec, guint subsong) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    if (self->tune != NULL && subsong == (guint) self->settings.member) return tags_of(self->tune);
    tw_tune *tune = open_member(self, subsong);
    if (tune == NULL) return NULL;
    GstTagList *tags = tags_of(tune);
    tw_close(tune);
    return tags;
}

static gboolean set_subsong_mode(GstNonstreamAudioDecoder *dec, GstNonstreamAudioSubsongMode mode,
                                 GstClockTime *initial_position) {
    /* Every mode plays the current member: members are separate tunes. */
    (void) dec;
    (void) mode;
    *initial_position = GST_CLOCK_TIME_NONE;
    return TRUE;
}

static gboolean set_num_loops(GstNonstreamAudioDecoder *dec, gint num_loops) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    int repeat = num_loops < 0 ? -1 : num_loops;
    if (self->tune == NULL) {
        self->settings.repeat = repeat;
        return TRUE;
    }
    tw_settings s = self->settings;
    s.repeat = repeat;
    if (!reopen_at(self, &s, position_of(self))) return FALSE;
    dec->subsong_duration = duration_of(self);
    return TRUE;
}

static gint get_num_loops(GstNonstreamAudioDecoder *dec) {
    return GST_TARNWHISTLE_DEC(dec)->settings.repeat;
}

static guint get_supported_output_modes(GstNonstreamAudioDecoder *dec) {
    (void) dec;
    return (1u << GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY) |
           (1u << GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING);
}

static gboolean set_output_mode(GstNonstreamAudioDecoder *dec, GstNonstreamAudioOutputMode mode,
                                GstClockTime *current_position) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    self->output_mode = mode;
    *current_position = tell(dec);
    if (self->tune != NULL) dec->subsong_duration = duration_of(self);
    return TRUE;
}

/* --- properties --- */

static void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(object);
    GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER(object);
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
    switch (id) {
        case PROP_QUALITY: self->quality = g_value_get_enum(value); break;
        case PROP_STEREO: self->stereo = g_value_get_enum(value); break;
        case PROP_SEPARATION: self->separation = g_value_get_int(value); break;
        case PROP_DC_FILTER: self->dc_filter = g_value_get_boolean(value); break;
        case PROP_GAIN: {
            /* The range check lets NaN through; the library would refuse it. */
            double gain = g_value_get_double(value);
            if (gain == gain) self->gain_db = gain;
            break;
        }
        default:
            GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            return;
    }
    apply_properties(self);
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
}

static void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(object);
    GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER(object);
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
    switch (id) {
        case PROP_QUALITY: g_value_set_enum(value, self->quality); break;
        case PROP_STEREO: g_value_set_enum(value, self->stereo); break;
        case PROP_SEPARATION: g_value_set_int(value, self->separation); break;
        case PROP_DC_FILTER: g_value_set_boolean(value, self->dc_filter); break;
        case PROP_GAIN: g_value_set_double(value, self->gain_db); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
}

/* --- the type --- */

static void finalize(GObject *object) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(object);
    tw_close(self->tune);
    self->tune = NULL;
    g_clear_pointer(&self->file, g_bytes_unref);
    g_clear_pointer(&self->refusal, g_free);
    G_OBJECT_CLASS(gst_tarnwhistle_dec_parent_class)->finalize(object);
}

static void gst_tarnwhistle_dec_class_init(GstTarnwhistleDecClass *klass) {
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstNonstreamAudioDecoderClass *dec_class = GST_NONSTREAM_AUDIO_DECODER_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(tarnwhistle_dec_debug, "tarnwhistledec", 0, "YM tune decoder");

    object_class->finalize = finalize;
    object_class->set_property = set_property;
    object_class->get_property = get_property;

    const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING;
    g_object_class_install_property(
        object_class, PROP_QUALITY,
        g_param_spec_enum("quality", "Quality",
                          "Synthesis model: band-limited hi-fi or the engine's exact model",
                          quality_get_type(), kQualityHifi, flags));
    g_object_class_install_property(
        object_class, PROP_STEREO,
        g_param_spec_enum("stereo", "Stereo layout",
                          "Mono, or the chip voices placed left, centre, right (stereo output "
                          "is preferred when a layout is named; downstream decides)",
                          stereo_get_type(), kStereoMono, flags));
    g_object_class_install_property(
        object_class, PROP_SEPARATION,
        g_param_spec_int("separation", "Stereo separation",
                         "Stereo width in percent (0: both channels equal the mono output)", 0,
                         100, 100, flags));
    g_object_class_install_property(
        object_class, PROP_DC_FILTER,
        g_param_spec_boolean("dc-filter", "DC filter",
                             "Remove the DC offset (settled from the first sample)", TRUE, flags));
    g_object_class_install_property(
        object_class, PROP_GAIN,
        g_param_spec_double("gain", "Gain", "Gain in dB", -24.0, 24.0, 0.0, flags));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "YM tune decoder", "Codec/Decoder/Audio",
        "Plays YM-family chip-music tunes (YM2! to YM6!, YMT1/YMT2, LZH archives) with "
        "libtarnwhistle",
        "The tarnwhistle developers");

    gst_type_mark_as_plugin_api(quality_get_type(), 0);
    gst_type_mark_as_plugin_api(stereo_get_type(), 0);

    dec_class->seek = seek;
    dec_class->tell = tell;
    dec_class->load_from_buffer = load_from_buffer;
    dec_class->get_main_tags = get_main_tags;
    dec_class->set_current_subsong = set_current_subsong;
    dec_class->get_current_subsong = get_current_subsong;
    dec_class->get_num_subsongs = get_num_subsongs;
    dec_class->get_subsong_duration = get_subsong_duration;
    dec_class->get_subsong_tags = get_subsong_tags;
    dec_class->set_subsong_mode = set_subsong_mode;
    dec_class->set_num_loops = set_num_loops;
    dec_class->get_num_loops = get_num_loops;
    dec_class->get_supported_output_modes = get_supported_output_modes;
    dec_class->set_output_mode = set_output_mode;
    dec_class->decode = decode;
}

static void gst_tarnwhistle_dec_init(GstTarnwhistleDec *self) {
    self->quality = kQualityHifi;
    self->stereo = kStereoMono;
    self->separation = 100;
    self->dc_filter = TRUE;
    self->gain_db = 0.0;
    self->file = NULL;
    self->tune = NULL;
    tw_default_settings(&self->settings);
    self->format = GST_AUDIO_FORMAT_S16LE;
    self->member_count = 1;
    self->last_buffer_start = 0;
    self->check_downstream = FALSE;
    self->refusal = NULL;
    self->output_mode = GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
    self->pass_frames = 0;
    self->loop_frames = 0;
}
