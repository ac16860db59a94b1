/*
 * tarnwhistledec: a GstNonstreamAudioDecoder over libtarnwhistle's public C API.
 *
 * The base class collects the whole file and hands it to load_from_buffer; the tune is then
 * opened at the rate and channel count downstream allows (preferring 44100 Hz and mono, or
 * stereo when the `stereo` property names a layout) and rendered in buffers of
 * kBufferFrames sample frames, S16LE or F32LE. Positions are sample frames at the output
 * rate; times are nanoseconds. A time falls in frame floor(time * rate / 1e9), as
 * `ymtool render --start S` begins at frame floor(S * rate); frame f is reported at
 * ceil(f * 1e9 / rate), which falls in f again.
 *
 * Downstream may ask for another rate, channel count or sample format at any time
 * (decodebin links its pads only after the first caps are out; a capsfilter may change).
 * Every such request goes through the base class's negotiation: before a buffer is rendered
 * the tune is opened again in the new format and goes on where it was, or, when downstream
 * refused a buffer for its format, at the start of that buffer, so no sample is lost or
 * repeated. A buffer already rendered in the old format when a request arrives is offered
 * as it is; if refused, it is rendered again in the new format.
 *
 * Archive members are the subsongs; the base class's table of contents lists them (titled
 * by their texts or member names). In the subsong mode "all" the members play one after
 * the other as one stream whose positions and duration span them all. The base class's loop
 * count is the library's repeat (0 one pass, -1 forever). The library plays the repeats on
 * without a break; in the steady output mode positions keep growing through them, as the
 * library counts them, and the duration is the whole; in the looping mode buffers stop at
 * the end of each pass, the position goes back to the start of the loop section (the base
 * class's handle_loop) and the duration is one pass.
 *
 * A seek's stop time becomes the library's end_frame (the library ends the stream there
 * with its fade or its short ramp; in the steady output mode and one tune at a time); a
 * seek's start past the end lands at the end, so no position is ever past the duration.
 * The `mute` property is the library's mute setting.
 */
#include "gst/gsttarnwhistledec.h"

#include <tarnwhistle/tarnwhistle.h>

GST_DEBUG_CATEGORY_STATIC(tarnwhistle_dec_debug);
#define GST_CAT_DEFAULT tarnwhistle_dec_debug

enum { kBufferFrames = 4096 }; /* sample frames per output buffer */
enum { kDefaultRate = 44100 };
/* Buffers downstream may refuse for their format in a row before that is an error: a
   request for a format this element cannot give (below 8000 Hz, say) ends the stream with
   "not negotiated" instead of spinning. */
enum { kMaxRefusals = 8 };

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
    PROP_MUTE,
};

/* The mute property's flags: the library's mute bits. */
enum { kMuteA = 1, kMuteB = 2, kMuteC = 4 };

struct _GstTarnwhistleDec {
    GstNonstreamAudioDecoder parent;

    /* properties; read and written under the decoder mutex */
    gint quality;      /* kQualityHifi or kQualityExact */
    gint stereo;       /* kStereoMono, or 1 + tw_layout */
    gint separation;   /* percent, 0..100 */
    gboolean dc_filter;
    gdouble gain_db;   /* -24..+24 */
    guint mute;        /* voices left out: kMuteA | kMuteB | kMuteC */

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
    int64_t end_frame;         /* library frame the last seek's stop time ends the stream at;
                                  0: the tune's own end */
    gboolean all_members;      /* subsong mode "all": the members play one after the other */
    int64_t *member_starts;    /* when all_members: the stream frame each member starts at,
                                  member_count + 1 entries (the last: the stream's length) */
    gboolean buffer_pending;   /* decode handed out a buffer the base class has not pushed */
    guint refusals;            /* buffers refused for their format in a row */
    int64_t loop_handled_at;   /* looping mode: the frame the last new loop segment began at */
    GstClockTime landing;      /* the time the last seek asked for, until a buffer follows it
                                  (a new format then lands on that time, not on a frame
                                  scaled from the old rate); else GST_CLOCK_TIME_NONE */
    GstPadEventFunction base_src_event; /* the base class's event handler of the source pad */
    /* What the source pad's event handler needs while the streaming thread may hold the
       decoder mutex (blocked downstream): under span_lock, not the decoder mutex. */
    GMutex span_lock;
    GstClockTime known_duration; /* the duration last reported, or GST_CLOCK_TIME_NONE */
    GstClockTime seek_stop;      /* the last seek's stop time, or GST_CLOCK_TIME_NONE */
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

static GType mute_get_type(void) {
    static GType type = 0;
    static const GFlagsValue values[] = {{kMuteA, "Voice A", "a"},
                                         {kMuteB, "Voice B", "b"},
                                         {kMuteC, "Voice C", "c"},
                                         {0, NULL, NULL}};
    if (g_once_init_enter(&type)) {
        GType t = g_flags_register_static("GstTarnwhistleMute", values);
        g_once_init_leave(&type, t);
    }
    return type;
}

/* --- time and frames --- */

static GstClockTime frames_to_time(int64_t frames, int rate) {
    if (frames < 0) return GST_CLOCK_TIME_NONE;
    return gst_util_uint64_scale_int_ceil((guint64) frames, GST_SECOND, rate);
}

/* The frame `time` falls in: floor(time * rate / 1e9). */
static int64_t time_to_frames(GstClockTime time, int rate) {
    guint64 frames = gst_util_uint64_scale_int(time, rate, GST_SECOND);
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
    s.mute = (int) self->mute;
    s.end_frame = self->end_frame;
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

/* In the subsong mode "all": where each member starts in the one stream they make, with
   the current settings. A member that cannot be opened counts 0 frames; an endless one
   (repeat -1) leaves the mode without starts, and only the current member plays. */
static void find_member_starts(GstTarnwhistleDec *self) {
    g_clear_pointer(&self->member_starts, g_free);
    if (!self->all_members || self->tune == NULL || self->member_count < 2) return;
    int64_t *starts = g_new0(int64_t, self->member_count + 1);
    for (guint i = 0; i < self->member_count; ++i) {
        tw_settings s = self->settings;
        s.member = (int) i;
        s.end_frame = 0;
        const char *message = NULL;
        tw_tune *tune = open_file(self, &s, &message);
        int64_t length = tune != NULL ? tw_length(tune) : 0;
        tw_close(tune);
        if (length < 0 || starts[i] > INT64_MAX - length) {
            g_free(starts);
            return;
        }
        starts[i + 1] = starts[i] + length;
    }
    self->member_starts = starts;
}

/* Replaces the tune by one opened with `s`, at the same time (scaled to the new rate).
   `from` is the frame of the member (at the old rate) to go on from. The base class's
   sample counters follow a new rate, so that the time line goes on without a jump. FALSE
   leaves the old tune. */
static gboolean reopen_at(GstTarnwhistleDec *self, const tw_settings *s, int64_t from) {
    const char *message = NULL;
    tw_tune *tune = open_file(self, s, &message);
    if (tune == NULL) {
        GST_WARNING_OBJECT(self, "cannot open the tune again: %s", message);
        return FALSE;
    }
    int old_rate = self->settings.sample_rate;
    int64_t target = from;
    if (s->sample_rate != old_rate) {
        GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER(self);
        target = (int64_t) gst_util_uint64_scale_int((guint64) from, s->sample_rate, old_rate);
        dec->cur_pos_in_samples =
            gst_util_uint64_scale_int(dec->cur_pos_in_samples, s->sample_rate, old_rate);
        dec->num_decoded_samples =
            gst_util_uint64_scale_int(dec->num_decoded_samples, s->sample_rate, old_rate);
    }
    if (target > 0) tw_seek(tune, target);
    tw_close(self->tune);
    self->tune = tune;
    gboolean starts_change = s->sample_rate != old_rate || s->repeat != self->settings.repeat ||
                             s->fade_seconds != self->settings.fade_seconds;
    self->settings = *s;
    read_spans(self);
    if (starts_change || self->member_starts == NULL) find_member_starts(self);
    return TRUE;
}

/* The frame the current member starts at in the stream (0 but in the subsong mode "all"). */
static int64_t member_start(const GstTarnwhistleDec *self) {
    return self->member_starts != NULL ? self->member_starts[self->settings.member] : 0;
}

/* The stream's position in sample frames. */
static int64_t position_of(const GstTarnwhistleDec *self) {
    return self->tune != NULL ? member_start(self) + tw_position(self->tune) : 0;
}

/* The stream's length in sample frames; -1 when endless. */
static int64_t length_of(const GstTarnwhistleDec *self) {
    if (self->member_starts != NULL) return self->member_starts[self->member_count];
    return self->tune != NULL ? tw_length(self->tune) : 0;
}

static gboolean looping(const GstTarnwhistleDec *self) {
    return self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING && self->loop_frames > 0 &&
           self->member_starts == NULL;
}

/* Where stream frame `frame` lies in the output's time line: the same frame in the steady
   mode; folded back into the loop section past the first pass in the looping mode. */
static int64_t output_frame(const GstTarnwhistleDec *self, int64_t frame) {
    if (!looping(self) || frame < self->pass_frames) return frame;
    int64_t loop_start = self->pass_frames - self->loop_frames;
    return loop_start + (frame - self->pass_frames) % self->loop_frames;
}

/* The duration the base class reports: the whole in the steady mode, a pass when looping. */
static GstClockTime duration_of(const GstTarnwhistleDec *self) {
    if (self->tune == NULL) return GST_CLOCK_TIME_NONE;
    int64_t frames = self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING &&
                             self->member_starts == NULL
                         ? self->pass_frames
                         : length_of(self);
    return frames_to_time(frames, self->settings.sample_rate);
}

/* Reports the duration to the base class and notes it for the source pad's handler. */
static GstClockTime note_duration(GstTarnwhistleDec *self) {
    GstClockTime duration = duration_of(self);
    GST_NONSTREAM_AUDIO_DECODER(self)->subsong_duration = duration;
    g_mutex_lock(&self->span_lock);
    self->known_duration = duration;
    g_mutex_unlock(&self->span_lock);
    return duration;
}

/* Applies changed properties to a loaded tune, at its current position. */
static void apply_properties(GstTarnwhistleDec *self) {
    if (self->tune == NULL) return;
    tw_settings s = settings_for(self, self->settings.sample_rate, self->settings.channels,
                                 self->settings.member, self->settings.repeat);
    reopen_at(self, &s, tw_position(self->tune));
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

    tw_close(self->tune);
    self->tune = NULL;
    g_clear_pointer(&self->member_starts, g_free);
    self->all_members = initial_subsong_mode == GST_NONSTREAM_AUDIO_SUBSONG_MODE_ALL;
    self->end_frame = 0;
    g_mutex_lock(&self->span_lock);
    self->seek_stop = GST_CLOCK_TIME_NONE;
    self->known_duration = GST_CLOCK_TIME_NONE;
    g_mutex_unlock(&self->span_lock);
    self->buffer_pending = FALSE;
    self->refusals = 0;
    self->landing = GST_CLOCK_TIME_NONE;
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
    find_member_starts(self);

    self->output_mode = *initial_output_mode;
    if (GST_CLOCK_TIME_IS_VALID(*initial_position) && *initial_position > 0)
        tw_seek(tune, time_to_frames(*initial_position, rate));
    *initial_position = frames_to_time(output_frame(self, position_of(self)), rate);
    *initial_num_loops = repeat;
    return gst_nonstream_audio_decoder_set_output_format_simple(dec, (guint) rate, format,
                                                                (guint) channels);
}


static GstTagList *get_main_tags(GstNonstreamAudioDecoder *dec) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    return self->tune != NULL ? tags_of(self->tune) : NULL;
}

/* Seeks to stream frame `frame`, opening the member it falls in. */
static gboolean seek_to(GstTarnwhistleDec *self, int64_t frame) {
    if (self->member_starts != NULL) {
        guint member = 0;
        while (member + 1 < self->member_count && frame >= self->member_starts[member + 1])
            ++member;
        if ((int) member != self->settings.member) {
            tw_settings s = self->settings;
            s.member = (int) member;
            if (!reopen_at(self, &s, 0)) return FALSE;
            GST_NONSTREAM_AUDIO_DECODER(self)->current_subsong = member;
        }
        frame -= self->member_starts[member];
    }
    return tw_seek(self->tune, frame) == TW_OK;
}

/* --- decoding --- */

/* Follows the format downstream asks for, before a buffer is rendered: the tune goes on at
   the same time, or at the start of the last buffer when downstream refused it. The base
   class sends the new caps before the buffer (the output format changed). */
static void follow_downstream(GstTarnwhistleDec *self, gboolean refused) {
    GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER(self);
    int64_t from = tw_position(self->tune);
    if (refused) {
        /* The refused buffer's frames were counted; they are rendered again. */
        int64_t lost = from - self->last_buffer_start;
        if (lost > 0 && dec->cur_pos_in_samples >= (guint64) lost) {
            dec->cur_pos_in_samples -= (guint64) lost;
            dec->num_decoded_samples -= MIN(dec->num_decoded_samples, (guint64) lost);
        }
        from = self->last_buffer_start;
        tw_seek(self->tune, from);
    }
    GstAudioFormat format = self->format;
    int rate = self->settings.sample_rate;
    int channels = self->settings.channels;
    downstream_format(self, &format, &rate, &channels);
    if (format == self->format && rate == self->settings.sample_rate &&
        channels == self->settings.channels)
        return;
    tw_settings s = settings_for(self, rate, channels, self->settings.member,
                                 self->settings.repeat);
    if (!reopen_at(self, &s, from)) return;
    if (GST_CLOCK_TIME_IS_VALID(self->landing)) {
        seek_to(self, time_to_frames(self->landing, rate));
        dec->cur_pos_in_samples = (guint64) output_frame(self, position_of(self));
    }
    GST_INFO_OBJECT(self, "downstream asks for %s %d Hz %d channels: going on at frame %" G_GINT64_FORMAT,
                    gst_audio_format_to_string(format), rate, channels, tw_position(self->tune));
    self->format = format;
    self->last_buffer_start = tw_position(self->tune);
    note_duration(self);
    gst_nonstream_audio_decoder_set_output_format_simple(dec, (guint) rate, format,
                                                         (guint) channels);
}

/* The base class's negotiation, called before a buffer is rendered (the format changed or
   downstream asked again) and before a rendered buffer is pushed. In the second case the
   buffer is already in the current format: when downstream now wants another one, the
   buffer goes out as it is with the request kept open, so that a refusal makes the base
   class ask again and decode renders it anew. */
static gboolean negotiate(GstNonstreamAudioDecoder *dec) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    if (self->buffer_pending && self->tune != NULL) {
        GstAudioFormat format = self->format;
        int rate = self->settings.sample_rate;
        int channels = self->settings.channels;
        downstream_format(self, &format, &rate, &channels);
        if (format != self->format || rate != self->settings.sample_rate ||
            channels != self->settings.channels) {
            gst_pad_mark_reconfigure(dec->srcpad);
            return TRUE;
        }
    }
    gboolean ok = GST_NONSTREAM_AUDIO_DECODER_CLASS(gst_tarnwhistle_dec_parent_class)->negotiate(dec);
    if (!ok && self->refusals < kMaxRefusals) {
        /* Downstream changed its mind between the question and the caps: ask again. */
        gst_pad_mark_reconfigure(dec->srcpad);
        return TRUE;
    }
    return ok;
}

/* In the subsong mode "all", at the end of a member: the next one, from its start, with its
   tags. FALSE when there is none. */
static gboolean next_member(GstTarnwhistleDec *self) {
    if (self->member_starts == NULL || self->settings.member + 1 >= (int) self->member_count)
        return FALSE;
    tw_settings s = self->settings;
    s.member += 1;
    if (!reopen_at(self, &s, 0)) return FALSE;
    GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER(self);
    dec->current_subsong = (guint) s.member;
    GstTagList *tags = tags_of(self->tune);
    gst_pad_push_event(dec->srcpad, gst_event_new_tag(tags));
    return TRUE;
}

static gboolean decode(GstNonstreamAudioDecoder *dec, GstBuffer **buffer, guint *num_samples) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    self->buffer_pending = FALSE;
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

    /* Downstream refused the last buffer for its format (the base class goes on when the
       pad asks for a new negotiation), asked for a new format, or the pads were linked anew
       before the first buffer (decodebin links its pads once the first caps are out). */
    gboolean refused = gst_pad_get_last_flow_return(dec->srcpad) == GST_FLOW_NOT_NEGOTIATED;
    if (refused) {
        if (++self->refusals > kMaxRefusals) {
            GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
            GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL),
                              ("downstream refused %u buffers in a row for their format",
                               self->refusals));
            GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
            return FALSE;
        }
    } else {
        self->refusals = 0;
    }
    if (refused || self->check_downstream || gst_pad_needs_reconfigure(dec->srcpad)) {
        self->check_downstream = FALSE;
        follow_downstream(self, refused);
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
            if (into == 0 && (length < 0 || at < length) && at != self->loop_handled_at) {
                self->loop_handled_at = at;
                gst_nonstream_audio_decoder_handle_loop(
                    dec, frames_to_time(self->pass_frames - self->loop_frames,
                                        self->settings.sample_rate));
            }
            next_end = at + (self->loop_frames - into);
        }
        if (next_end > at && next_end - at < (int64_t) want) want = (size_t) (next_end - at);
    }

    /* The buffer's size after the negotiation the allocation may run. */
    GstBuffer *out = gst_nonstream_audio_decoder_allocate_output_buffer(
        dec, kBufferFrames * 2 * sizeof(float));
    if (out == NULL) return FALSE;
    gsize sample_bytes = self->format == GST_AUDIO_FORMAT_F32LE ? sizeof(float) : sizeof(int16_t);
    gsize frame_bytes = sample_bytes * (gsize) self->settings.channels;
    GstMapInfo map;
    if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(out);
        return FALSE;
    }
    size_t frames = 0;
    for (;;) { /* in the subsong mode "all", on into the next member at a member's end */
        self->last_buffer_start = tw_position(self->tune);
        frames = self->format == GST_AUDIO_FORMAT_F32LE
                     ? tw_render_float(self->tune, (float *) map.data, want)
                     : tw_render(self->tune, (int16_t *) map.data, want);
        if (frames > 0 || !next_member(self)) break;
    }
    gst_buffer_unmap(out, &map);
    self->landing = GST_CLOCK_TIME_NONE;
    if (frames == 0) {
        gst_buffer_unref(out);
        return FALSE;
    }
    gst_buffer_set_size(out, (gssize) (frames * frame_bytes));
    *buffer = out;
    *num_samples = (guint) frames;
    self->buffer_pending = TRUE;
    return TRUE;
}

/* --- position, seeking, subsongs, loops --- */

static gboolean seek(GstNonstreamAudioDecoder *dec, GstClockTime *new_position) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    if (self->tune == NULL) return FALSE;
    int rate = self->settings.sample_rate;
    /* The seek's stop time (the source pad's event handler noted it) ends the stream. */
    g_mutex_lock(&self->span_lock);
    GstClockTime stop = self->seek_stop;
    g_mutex_unlock(&self->span_lock);
    self->end_frame = GST_CLOCK_TIME_IS_VALID(stop) ? MAX(time_to_frames(stop, rate), 1) : 0;
    if (self->member_starts == NULL && self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY &&
        self->end_frame != self->settings.end_frame) {
        tw_settings s = self->settings;
        s.end_frame = self->end_frame;
        if (!reopen_at(self, &s, tw_position(self->tune))) return FALSE;
    }
    if (!seek_to(self, time_to_frames(*new_position, rate))) return FALSE;
    self->landing = *new_position;
    self->last_buffer_start = tw_position(self->tune);
    self->loop_handled_at = -1;
    *new_position = frames_to_time(output_frame(self, position_of(self)), rate);
    return TRUE;
}

static GstClockTime tell(GstNonstreamAudioDecoder *dec) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    if (self->tune == NULL) return GST_CLOCK_TIME_NONE;
    return frames_to_time(output_frame(self, position_of(self)), self->settings.sample_rate);
}

/* The source pad's events: a seek's start past the end lands at the end (so the segment
   and the position never pass the duration), and its stop time is noted for seek(). Then
   the base class handles it. The decoder mutex is not taken here: the streaming thread may
   hold it while downstream blocks, until the seek's flush frees it. */
static gboolean src_event(GstPad *pad, GstObject *parent, GstEvent *event) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        gdouble rate;
        GstFormat format;
        GstSeekFlags flags;
        GstSeekType start_type, stop_type;
        gint64 start, stop;
        gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type,
                             &stop);
        g_mutex_lock(&self->span_lock);
        GstClockTime duration = self->known_duration;
        if (format == GST_FORMAT_TIME && stop_type == GST_SEEK_TYPE_SET)
            self->seek_stop = stop >= 0 ? (GstClockTime) stop : GST_CLOCK_TIME_NONE;
        else if (format == GST_FORMAT_TIME && stop_type == GST_SEEK_TYPE_END)
            self->seek_stop = GST_CLOCK_TIME_NONE;
        g_mutex_unlock(&self->span_lock);
        if (format == GST_FORMAT_TIME && start_type == GST_SEEK_TYPE_SET &&
            GST_CLOCK_TIME_IS_VALID(duration) && start > 0 && (GstClockTime) start > duration) {
            GstEvent *clamped = gst_event_new_seek(rate, format, flags, start_type,
                                                   (gint64) duration, stop_type, stop);
            gst_event_set_seqnum(clamped, gst_event_get_seqnum(event));
            gst_event_unref(event);
            event = clamped;
        }
    }
    return self->base_src_event(pad, parent, event);
}

static gboolean set_current_subsong(GstNonstreamAudioDecoder *dec, guint subsong,
                                    GstClockTime *initial_position) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    if (self->tune == NULL || subsong >= self->member_count) return FALSE;
    tw_settings s = self->settings;
    s.member = (int) subsong;
    s.end_frame = 0;
    self->end_frame = 0;
    g_mutex_lock(&self->span_lock);
    self->seek_stop = GST_CLOCK_TIME_NONE;
    g_mutex_unlock(&self->span_lock);
    if (!reopen_at(self, &s, 0)) return FALSE;
    self->last_buffer_start = 0;
    self->loop_handled_at = -1;
    *initial_position = frames_to_time(position_of(self), self->settings.sample_rate);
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
    s.end_frame = 0;
    const char *message = NULL;
    return open_file(self, &s, &message);
}

static GstClockTime get_subsong_duration(GstNonstreamAudioDecoder *dec, guint subsong) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    /* The current one: what the stream lasts (all members in the mode "all"). */
    if (self->tune != NULL && subsong == (guint) self->settings.member) return note_duration(self);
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

/* A member's tags; in an archive of several tunes, one whose file has no title of its own
   is titled by its member name (players list the tunes by these). */
static GstTagList *get_subsong_tags(GstNonstreamAudioDecoder *dec, guint subsong) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    gboolean current = self->tune != NULL && subsong == (guint) self->settings.member;
    tw_tune *tune = current ? self->tune : open_member(self, subsong);
    if (tune == NULL) return NULL;
    GstTagList *tags = tags_of(tune);
    const char *member = tw_get_text(tune, "member");
    if (self->member_count > 1 && gst_tag_list_get_tag_size(tags, GST_TAG_TITLE) == 0 &&
        *member != '\0' && g_utf8_validate(member, -1, NULL))
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, member, NULL);
    if (self->member_count > 1)
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TRACK_NUMBER, subsong + 1,
                         GST_TAG_TRACK_COUNT, self->member_count, NULL);
    if (!current) tw_close(tune);
    return tags;
}

/* "single" (and the default): the current member alone; "all": every member, one after
   the other, as one stream. The position stays where it is in the playing member. */
static gboolean set_subsong_mode(GstNonstreamAudioDecoder *dec, GstNonstreamAudioSubsongMode mode,
                                 GstClockTime *initial_position) {
    GstTarnwhistleDec *self = GST_TARNWHISTLE_DEC(dec);
    self->all_members = mode == GST_NONSTREAM_AUDIO_SUBSONG_MODE_ALL;
    *initial_position = GST_CLOCK_TIME_NONE;
    if (self->tune == NULL) return TRUE;
    if (self->all_members && self->settings.end_frame != 0) {
        tw_settings s = self->settings;
        s.end_frame = 0;
        self->end_frame = 0;
        reopen_at(self, &s, tw_position(self->tune));
    }
    find_member_starts(self);
    note_duration(self);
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
    if (!reopen_at(self, &s, tw_position(self->tune))) return FALSE;
    note_duration(self);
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
    if (self->tune != NULL) note_duration(self);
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
        case PROP_MUTE: self->mute = g_value_get_flags(value); break;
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
        case PROP_MUTE: g_value_set_flags(value, self->mute); break;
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
    g_clear_pointer(&self->member_starts, g_free);
    g_mutex_clear(&self->span_lock);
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
    g_object_class_install_property(
        object_class, PROP_MUTE,
        g_param_spec_flags("mute", "Mute", "Chip voices left out of the mix (e.g. a+c)",
                           mute_get_type(), 0, flags));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "YM tune decoder", "Codec/Decoder/Audio",
        "Plays YM-family chip-music tunes (YM2! to YM6!, YMT1/YMT2, LZH archives) with "
        "libtarnwhistle",
        "The tarnwhistle developers");

    gst_type_mark_as_plugin_api(quality_get_type(), 0);
    gst_type_mark_as_plugin_api(stereo_get_type(), 0);
    gst_type_mark_as_plugin_api(mute_get_type(), 0);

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
    dec_class->negotiate = negotiate;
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
    self->mute = 0;
    self->end_frame = 0;
    self->all_members = FALSE;
    self->member_starts = NULL;
    self->buffer_pending = FALSE;
    self->refusals = 0;
    self->loop_handled_at = -1;
    self->landing = GST_CLOCK_TIME_NONE;
    g_mutex_init(&self->span_lock);
    self->known_duration = GST_CLOCK_TIME_NONE;
    self->seek_stop = GST_CLOCK_TIME_NONE;
    /* Seeks pass through this element before the base class. */
    GstPad *src = GST_NONSTREAM_AUDIO_DECODER(self)->srcpad;
    self->base_src_event = GST_PAD_EVENTFUNC(src);
    gst_pad_set_event_function(src, src_event);
}
