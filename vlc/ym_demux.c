/*
 * A VLC 3.0 demux module for the YM family of chip tunes, on libtarnwhistle's public C API.
 *
 * The file is recognised by content: a YM-family magic (YM2!, YM3!, YM3b, YM4!, YM5!, YM6!,
 * YMT1, YMT2, MIX1) at offset 0, or an LZH member header (method "-lh?-"/"-lz?-" at
 * offset 2, header level 0..3 at offset 20) whose archive holds a tune or unpacks to a
 * YM-family image. The whole file (at most kMaxFileBytes) is handed to the library, which
 * renders signed 16-bit native-endian PCM (VLC_CODEC_S16N), mono or interleaved stereo, at
 * the rate of the tarnwhistle-rate option (the library's default 44100 Hz). Blocks carry
 * kBlockFrames sample frames; their timestamps are the frame position converted to VLC
 * microseconds, rounded down.
 *
 * VLC hands LZH archives to its own archive reader (which would list the members as a
 * folder) before any demux sees them. So a stream filter of this module claims the archives
 * that hold a tune first and shows them as kArchiveMarker followed by the archive's bytes:
 * the archive reader does not know that, and the demux takes it off again.
 *
 * The tunes of an archive holding several are VLC titles (the library's `member`). A file
 * the loader refuses, and a MIX1 tune (no chip music to render), ends the input with VLC's
 * error and the loader's message in the log and an error dialog.
 */
/* What VLC shows in its module list (the project's licence, in LICENSE). */
#define VLC_MODULE_COPYRIGHT "Copyright (c) 2026 The tarnwhistle developers"
#define VLC_MODULE_LICENSE "Licensed under the MIT License."

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vlc_common.h>
#include <vlc_demux.h>
#include <vlc_dialog.h>
#include <vlc_input.h>
#include <vlc_meta.h>
#include <vlc_plugin.h>

#include <tarnwhistle/tarnwhistle.h>

/* Tunes are kilobytes to a few MB: a larger file is not looked into. */
#define kMaxFileBytes (64u * 1024u * 1024u)
/* Sample frames per block sent to the decoder (about 93 ms at 44100 Hz). */
#define kBlockFrames 4096
/* tw_info.song_type of a MIX1 tune. */
#define kSongTypeMix1 64

static int Open(vlc_object_t *);
static void Close(vlc_object_t *);
static int OpenFilter(vlc_object_t *);
static void CloseFilter(vlc_object_t *);

/* What the stream filter puts before an archive holding a tune (no YM magic, no LZH header). */
static const uint8_t kArchiveMarker[16] = {0, 't', 'w', '-', 'y', 'm', '-', 'l',
                                           'z', 'h', '-', 'f', 'i', 'l', 'e', 0};

static const char *const kStereoValues[] = {"mono", "abc", "acb", "bac", "bca", "cab", "cba"};
static const char *const kStereoTexts[] = {"Mono", "ABC", "ACB", "BAC", "BCA", "CAB", "CBA"};

vlc_module_begin()
    set_shortname("tarnwhistle")
    set_description("YM chip tunes (tarnwhistle)")
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_DEMUX)
    /* Above the elementary-stream demux, which would take a YM6 image for MPEG video; the
       content check is a 4-byte compare for anything that is not an LZH archive. */
    set_capability("demux", 200)
    set_callbacks(Open, Close)
    add_shortcut("tarnwhistle", "ym")
    add_integer_with_range("tarnwhistle-rate", 44100, 8000, 192000, "Sample rate",
                           "Output sample rate in Hz.", false)
    add_string("tarnwhistle-stereo", "mono", "Stereo layout",
               "Mono, or stereo with the chip voices placed left, centre and right.", false)
        change_string_list(kStereoValues, kStereoTexts)
    add_integer_with_range("tarnwhistle-separation", 100, 0, 100, "Stereo separation",
                           "Stereo width in percent.", false)
    add_bool("tarnwhistle-exact", false, "Exact chip model",
             "The engine's own exact model instead of the band-limited hi-fi synthesis.", false)
    add_bool("tarnwhistle-dc-filter", true, "Remove DC offset",
             "Remove the chip's DC offset (a high-pass near 10 Hz).", false)
    add_integer_with_range("tarnwhistle-loops", 1, 1, 1000, "Passes",
                           "Passes through the tune: the first, then the rest through its "
                           "loop section.", false)
    add_float_with_range("tarnwhistle-fade", 0.0, 0.0, 3600.0, "Fade-out (seconds)",
              "After the last pass, play on this long while fading to silence.", false)
    add_submodule()
        set_shortname("tarnwhistle archive")
        set_description("LZH archives holding YM chip tunes (tarnwhistle)")
        set_category(CAT_INPUT)
        set_subcategory(SUBCAT_INPUT_STREAM_FILTER)
        set_capability("stream_filter", 40)
        set_callbacks(OpenFilter, CloseFilter)
vlc_module_end()

struct demux_sys_t {
    uint8_t *file;           /* the whole file, kept to open other archive members */
    size_t file_size;        /* bytes at `file` */
    tw_settings settings;    /* the settings every member is opened with */
    tw_tune *tune;           /* the member playing */
    int member_count;        /* tunes in the file (1 for a bare tune) */
    es_out_id_t *es;         /* the audio elementary stream */
    bool started;            /* Demux has been called once */
};

/* --- recognising the file --- */

/* 1 when `data` (`size` bytes) starts with a YM-family magic. */
static int has_ym_magic(const uint8_t *data, size_t size) {
    static const char kMagics[][4] = {{'Y', 'M', '2', '!'}, {'Y', 'M', '3', '!'},
                                      {'Y', 'M', '3', 'b'}, {'Y', 'M', '4', '!'},
                                      {'Y', 'M', '5', '!'}, {'Y', 'M', '6', '!'},
                                      {'Y', 'M', 'T', '1'}, {'Y', 'M', 'T', '2'},
                                      {'M', 'I', 'X', '1'}};
    if (size < 4) return 0;
    for (size_t i = 0; i < ARRAY_SIZE(kMagics); ++i)
        if (memcmp(data, kMagics[i], 4) == 0) return 1;
    return 0;
}

/* 1 when the 21 bytes at `h` look like the start of an LZH member header. */
static int looks_like_lzh(const uint8_t *h) {
    return h[2] == '-' && h[3] == 'l' && (h[4] == 'h' || h[4] == 'z') && h[6] == '-' &&
           h[20] <= 3;
}

/* 1 when an LZH archive is ours: the library finds a tune in it, or its first member is a
   YM-family image (refused, or damaged: the loader then says why). */
static int archive_is_ours(const uint8_t *data, size_t size) {
    tw_settings s;
    tw_default_settings(&s);
    s.sample_rate = 8000; /* the cheapest set-up: nothing is rendered here */
    tw_tune *tune = tw_open_memory(data, size, &s, NULL, NULL);
    if (tune != NULL) {
        tw_close(tune);
        return 1;
    }
    void *image = NULL;
    size_t image_size = 0;
    int ours = 1; /* a member that does not unpack: ours, so that the message is seen */
    if (tw_unpack(data, size, &image, &image_size, NULL) == TW_OK)
        ours = has_ym_magic(image, image_size);
    tw_free(image);
    return ours;
}

/* Reads the rest of the stream into a new buffer (NULL when nothing is left, when it holds
   more than kMaxFileBytes or cannot be read). */
static uint8_t *read_all(stream_t *s, size_t *size) {
    const size_t limit = (size_t) kMaxFileBytes + 1; /* one byte more tells "too large" */
    uint64_t known = 0;
    size_t capacity = 64 * 1024;
    if (vlc_stream_GetSize(s, &known) == VLC_SUCCESS && known > 0) {
        if (known >= limit + 64) return NULL; /* too large, whatever was read already */
        capacity = (size_t) known;
    }
    uint8_t *data = malloc(capacity);
    size_t used = 0;
    while (data != NULL) {
        if (used == capacity) {
            if (capacity >= limit) break; /* more than kMaxFileBytes */
            size_t grown = capacity > limit / 2 ? limit : capacity * 2;
            uint8_t *more = realloc(data, grown);
            if (more == NULL) break;
            data = more;
            capacity = grown;
        }
        ssize_t got = vlc_stream_Read(s, data + used, capacity - used);
        if (got <= 0) {
            if (used == 0) break;
            *size = used;
            return data;
        }
        used += (size_t) got;
    }
    free(data);
    return NULL;
}

/* --- the stream filter for archives --- */

typedef struct {
    uint8_t *data;     /* kArchiveMarker, then the whole archive */
    size_t size;       /* bytes at `data` */
    size_t position;   /* read position in `data` */
} archive_stream;

static ssize_t FilterRead(stream_t *s, void *buffer, size_t length) {
    archive_stream *sys = s->p_sys;
    size_t left = sys->size - sys->position;
    if (length > left) length = left;
    if (buffer != NULL) memcpy(buffer, sys->data + sys->position, length);
    sys->position += length;
    return (ssize_t) length;
}

static int FilterSeek(stream_t *s, uint64_t offset) {
    archive_stream *sys = s->p_sys;
    sys->position = offset > sys->size ? sys->size : (size_t) offset;
    return VLC_SUCCESS;
}

static int FilterControl(stream_t *s, int query, va_list args) {
    archive_stream *sys = s->p_sys;
    switch (query) {
    case STREAM_CAN_SEEK:
    case STREAM_CAN_FASTSEEK:
    case STREAM_CAN_PAUSE:
    case STREAM_CAN_CONTROL_PACE:
        *va_arg(args, bool *) = true;
        return VLC_SUCCESS;
    case STREAM_GET_SIZE:
        *va_arg(args, uint64_t *) = sys->size;
        return VLC_SUCCESS;
    case STREAM_GET_PTS_DELAY:
        *va_arg(args, int64_t *) = DEFAULT_PTS_DELAY;
        return VLC_SUCCESS;
    case STREAM_SET_PAUSE_STATE:
        return VLC_SUCCESS;
    default:
        return VLC_EGENERIC;
    }
}

static int OpenFilter(vlc_object_t *object) {
    stream_t *s = (stream_t *) object;
    const uint8_t *head = NULL;
    if (vlc_stream_Peek(s->p_source, &head, 21) < 21 || !looks_like_lzh(head))
        return VLC_EGENERIC;
    /* Looking into the archive reads it: only where the stream can go back after. */
    bool can_seek = false;
    if (vlc_stream_Control(s->p_source, STREAM_CAN_SEEK, &can_seek) != VLC_SUCCESS || !can_seek)
        return VLC_EGENERIC;
    size_t size = 0;
    uint8_t *file = read_all(s->p_source, &size);
    archive_stream *sys = NULL;
    if (file != NULL && archive_is_ours(file, size)) sys = malloc(sizeof(*sys));
    if (sys != NULL) sys->data = malloc(sizeof kArchiveMarker + size);
    if (sys == NULL || sys->data == NULL) {
        free(sys);
        free(file);
        if (vlc_stream_Seek(s->p_source, 0) != VLC_SUCCESS) msg_Dbg(s, "cannot rewind");
        return VLC_EGENERIC;
    }
    memcpy(sys->data, kArchiveMarker, sizeof kArchiveMarker);
    memcpy(sys->data + sizeof kArchiveMarker, file, size);
    free(file);
    sys->size = sizeof kArchiveMarker + size;
    sys->position = 0;
    s->p_sys = sys;
    s->pf_read = FilterRead;
    s->pf_seek = FilterSeek;
    s->pf_control = FilterControl;
    return VLC_SUCCESS;
}

static void CloseFilter(vlc_object_t *object) {
    archive_stream *sys = ((stream_t *) object)->p_sys;
    free(sys->data);
    free(sys);
}

/* --- time --- */

/* Sample frames to VLC microseconds, rounded down; saturates at INT64_MAX. */
static int64_t frames_to_us(int64_t frames, int rate) {
    if (frames <= 0) return 0;
    int64_t whole = frames / rate, part = frames % rate;
    if (whole > (INT64_MAX - CLOCK_FREQ) / CLOCK_FREQ) return INT64_MAX;
    return whole * CLOCK_FREQ + part * CLOCK_FREQ / rate;
}

/* VLC microseconds to sample frames, rounded down; saturates at INT64_MAX. */
static int64_t us_to_frames(int64_t us, int rate) {
    if (us <= 0) return 0;
    int64_t whole = us / CLOCK_FREQ, part = us % CLOCK_FREQ;
    if (whole > (INT64_MAX - rate) / rate) return INT64_MAX;
    return whole * rate + part * rate / CLOCK_FREQ;
}

/* --- the tune --- */

/* The settings the module's options give. */
static void read_settings(demux_t *demux, tw_settings *s) {
    tw_default_settings(s);
    s->sample_rate = (int) var_InheritInteger(demux, "tarnwhistle-rate");
    s->separation = (int) var_InheritInteger(demux, "tarnwhistle-separation");
    s->quality = var_InheritBool(demux, "tarnwhistle-exact") ? 0 : 1;
    s->dc_filter = var_InheritBool(demux, "tarnwhistle-dc-filter") ? 1 : 0;
    s->repeat = (int) var_InheritInteger(demux, "tarnwhistle-loops") - 1;
    s->fade_seconds = var_InheritFloat(demux, "tarnwhistle-fade");
    char *stereo = var_InheritString(demux, "tarnwhistle-stereo");
    s->channels = 1;
    for (size_t i = 1; stereo != NULL && i < ARRAY_SIZE(kStereoValues); ++i) {
        if (strcmp(stereo, kStereoValues[i]) == 0) {
            s->channels = 2;
            s->layout = (tw_layout) (TW_LAYOUT_ABC + (i - 1));
        }
    }
    free(stereo);
}

/* Opens member `member` of the file; NULL with *message set when the library refuses it
   or it has nothing to play (MIX1). */
static tw_tune *open_member(demux_sys_t *sys, int member, const char **message) {
    tw_settings s = sys->settings;
    s.member = member;
    tw_tune *tune = tw_open_memory(sys->file, sys->file_size, &s, NULL, message);
    if (tune == NULL) return NULL;
    if (tw_length(tune) == 0) {
        tw_info info;
        info.struct_size = sizeof info;
        tw_get_info(tune, &info);
        *message = info.song_type == kSongTypeMix1
                       ? "MIX1 (Digi-Mix) tunes hold sample blocks and no chip music: "
                         "there is nothing to play"
                       : "The tune has no samples to play";
        tw_close(tune);
        return NULL;
    }
    return tune;
}

/* The length of the playing member in microseconds, 0 when it is endless. */
static int64_t length_us(const demux_sys_t *sys) {
    int64_t frames = tw_length(sys->tune);
    return frames < 0 ? 0 : frames_to_us(frames, sys->settings.sample_rate);
}

/* --- demux --- */

static int Demux(demux_t *demux) {
    demux_sys_t *sys = demux->p_sys;
    if (!sys->started) {
        /* VLC applies a title picked in the address (file.lzh#1) only after the first call;
           samples of the first tune sent before it would be played. So the first call only
           hands control back. */
        sys->started = true;
        return VLC_DEMUXER_SUCCESS;
    }
    const int channels = sys->settings.channels;
    block_t *block = block_Alloc((size_t) kBlockFrames * (size_t) channels * sizeof(int16_t));
    if (block == NULL) return VLC_DEMUXER_EGENERIC;
    int64_t position = tw_position(sys->tune);
    size_t frames = tw_render(sys->tune, (int16_t *) block->p_buffer, kBlockFrames);
    if (frames == 0) {
        block_Release(block);
        return VLC_DEMUXER_EOF;
    }
    const int rate = sys->settings.sample_rate;
    block->i_buffer = frames * (size_t) channels * sizeof(int16_t);
    block->i_nb_samples = (unsigned) frames;
    block->i_dts = block->i_pts = VLC_TS_0 + frames_to_us(position, rate);
    block->i_length = frames_to_us(position + (int64_t) frames, rate) -
                      frames_to_us(position, rate);
    es_out_SetPCR(demux->out, block->i_pts);
    es_out_Send(demux->out, sys->es, block);
    return VLC_DEMUXER_SUCCESS;
}

/* The member's texts as VLC meta data: only texts the file carries (YM2!/YM3!/YM3b have
   none: what the loader fills in is not the tune's). */
static void fill_meta(const demux_sys_t *sys, vlc_meta_t *meta) {
    tw_info info;
    info.struct_size = sizeof info;
    if (tw_get_info(sys->tune, &info) != TW_OK || !info.texts_from_file) return;
    static const struct {
        const char *key;
        vlc_meta_type_t type;
    } kTexts[] = {{"title", vlc_meta_Title},
                  {"author", vlc_meta_Artist},
                  {"comment", vlc_meta_Description}};
    for (size_t i = 0; i < ARRAY_SIZE(kTexts); ++i) {
        const char *text = tw_get_text(sys->tune, kTexts[i].key);
        if (*text != '\0') vlc_meta_Set(meta, kTexts[i].type, text);
    }
}

/* The archive's tunes as titles, named after their members; lengths in microseconds. */
static int title_info(demux_t *demux, input_title_t ***titles, int *count) {
    demux_sys_t *sys = demux->p_sys;
    if (sys->member_count < 2) return VLC_EGENERIC;
    input_title_t **list = vlc_alloc((size_t) sys->member_count, sizeof(*list));
    if (list == NULL) return VLC_ENOMEM;
    for (int i = 0; i < sys->member_count; ++i) {
        input_title_t *title = vlc_input_title_New();
        list[i] = title;
        if (title == NULL) {
            while (i-- > 0) vlc_input_title_Delete(list[i]);
            free(list);
            return VLC_ENOMEM;
        }
        const char *message = NULL;
        tw_tune *tune = i == sys->settings.member ? sys->tune : open_member(sys, i, &message);
        const char *name = tune != NULL ? tw_get_text(tune, "member") : "";
        char numbered[32];
        snprintf(numbered, sizeof numbered, "Tune %d", i + 1);
        title->psz_name = strdup(*name != '\0' ? name : numbered);
        if (tune != NULL) {
            int64_t frames = tw_length(tune);
            title->i_length = frames < 0 ? 0 : frames_to_us(frames, sys->settings.sample_rate);
        }
        if (tune != sys->tune) tw_close(tune);
    }
    *titles = list;
    *count = sys->member_count;
    return VLC_SUCCESS;
}

/* Switches to member `member`; the old one keeps playing when the new one is refused. */
static int set_title(demux_t *demux, int member) {
    demux_sys_t *sys = demux->p_sys;
    if (member < 0 || member >= sys->member_count) return VLC_EGENERIC;
    if (member == sys->settings.member) return VLC_SUCCESS;
    const char *message = NULL;
    tw_tune *tune = open_member(sys, member, &message);
    if (tune == NULL) {
        msg_Err(demux, "%s", message != NULL ? message : "the tune cannot be opened");
        return VLC_EGENERIC;
    }
    tw_close(sys->tune);
    sys->tune = tune;
    sys->settings.member = member;
    demux->info.i_title = member;
    demux->info.i_seekpoint = 0;
    demux->info.i_update |= INPUT_UPDATE_TITLE | INPUT_UPDATE_SEEKPOINT | INPUT_UPDATE_META;
    return VLC_SUCCESS;
}

static int Control(demux_t *demux, int query, va_list args) {
    demux_sys_t *sys = demux->p_sys;
    const int rate = sys->settings.sample_rate;
    switch (query) {
    case DEMUX_CAN_SEEK:
    case DEMUX_CAN_PAUSE:
    case DEMUX_CAN_CONTROL_PACE:
        *va_arg(args, bool *) = true;
        return VLC_SUCCESS;
    case DEMUX_SET_PAUSE_STATE:
        return VLC_SUCCESS;
    case DEMUX_GET_LENGTH:
        *va_arg(args, int64_t *) = length_us(sys);
        return VLC_SUCCESS;
    case DEMUX_GET_TIME:
        *va_arg(args, int64_t *) = frames_to_us(tw_position(sys->tune), rate);
        return VLC_SUCCESS;
    case DEMUX_SET_TIME:
        return tw_seek(sys->tune, us_to_frames(va_arg(args, int64_t), rate)) == TW_OK
                   ? VLC_SUCCESS : VLC_EGENERIC;
    case DEMUX_GET_POSITION: {
        int64_t length = tw_length(sys->tune);
        *va_arg(args, double *) =
            length > 0 ? (double) tw_position(sys->tune) / (double) length : 0.0;
        return VLC_SUCCESS;
    }
    case DEMUX_SET_POSITION: {
        double fraction = va_arg(args, double);
        int64_t length = tw_length(sys->tune);
        if (length <= 0 || !(fraction >= 0.0)) return VLC_EGENERIC; /* endless, or NaN */
        int64_t frame = fraction >= 1.0 ? length : (int64_t) (fraction * (double) length);
        return tw_seek(sys->tune, frame) == TW_OK ? VLC_SUCCESS : VLC_EGENERIC;
    }
    case DEMUX_GET_META:
        fill_meta(sys, va_arg(args, vlc_meta_t *));
        return VLC_SUCCESS;
    case DEMUX_GET_TITLE_INFO: {
        input_title_t ***titles = va_arg(args, input_title_t ***);
        int *count = va_arg(args, int *);
        int *title_offset = va_arg(args, int *);
        int *seekpoint_offset = va_arg(args, int *);
        if (title_info(demux, titles, count) != VLC_SUCCESS) return VLC_EGENERIC;
        *title_offset = 0;
        *seekpoint_offset = 0;
        return VLC_SUCCESS;
    }
    case DEMUX_SET_TITLE:
        return set_title(demux, va_arg(args, int));
    case DEMUX_SET_SEEKPOINT:
        return va_arg(args, int) == 0 ? VLC_SUCCESS : VLC_EGENERIC;
    case DEMUX_GET_TITLE:
        *va_arg(args, int *) = sys->settings.member;
        return VLC_SUCCESS;
    case DEMUX_GET_SEEKPOINT:
        *va_arg(args, int *) = 0;
        return VLC_SUCCESS;
    case DEMUX_TEST_AND_CLEAR_FLAGS: {
        unsigned *flags = va_arg(args, unsigned *);
        *flags &= demux->info.i_update;
        demux->info.i_update &= ~*flags;
        return VLC_SUCCESS;
    }
    default:
        return VLC_EGENERIC;
    }
}

/* --- open and close --- */

static void free_sys(demux_sys_t *sys) {
    tw_close(sys->tune);
    free(sys->file);
    free(sys);
}

/* Ends the input with the loader's message: in the log, and as VLC's error dialog. */
static int refuse(demux_t *demux, demux_sys_t *sys, const char *message) {
    if (message == NULL) message = "the file cannot be read";
    msg_Err(demux, "%s", message);
    vlc_dialog_display_error(demux, "Cannot play this YM tune", "%s", message);
    free_sys(sys);
    return VLC_EGENERIC;
}

static int Open(vlc_object_t *object) {
    demux_t *demux = (demux_t *) object;
    const uint8_t *head = NULL;
    ssize_t peeked = vlc_stream_Peek(demux->s, &head, sizeof kArchiveMarker);
    if (peeked < 4) return VLC_EGENERIC;
    const int marked = peeked == (ssize_t) sizeof kArchiveMarker &&
                       memcmp(head, kArchiveMarker, sizeof kArchiveMarker) == 0;
    const int is_image = !marked && has_ym_magic(head, (size_t) peeked);
    if (!marked && !is_image) {
        /* An archive that did not come through the filter (a forced demux). */
        peeked = vlc_stream_Peek(demux->s, &head, 21);
        if (peeked < 21 || !looks_like_lzh(head)) return VLC_EGENERIC;
        bool can_seek = false;
        if (vlc_stream_Control(demux->s, STREAM_CAN_SEEK, &can_seek) != VLC_SUCCESS || !can_seek)
            return VLC_EGENERIC;
    }

    demux_sys_t *sys = calloc(1, sizeof(*sys));
    if (sys == NULL) return VLC_ENOMEM;
    if (marked && vlc_stream_Read(demux->s, NULL, sizeof kArchiveMarker) !=
                      (ssize_t) sizeof kArchiveMarker) {
        free(sys);
        return VLC_EGENERIC;
    }
    sys->file = read_all(demux->s, &sys->file_size);
    if (sys->file == NULL && is_image)
        return refuse(demux, sys, "The file is empty, larger than 64 MiB or cannot be read");
    if (sys->file == NULL ||
        (!marked && !is_image && !archive_is_ours(sys->file, sys->file_size))) {
        /* Not ours after all (or unreadable): leave the stream to the other demuxers. */
        free_sys(sys);
        if (vlc_stream_Seek(demux->s, 0) != VLC_SUCCESS) msg_Dbg(demux, "cannot rewind");
        return VLC_EGENERIC;
    }

    read_settings(demux, &sys->settings);
    const char *message = NULL;
    sys->tune = open_member(sys, 0, &message);
    if (sys->tune == NULL) return refuse(demux, sys, message);
    tw_info info;
    info.struct_size = sizeof info;
    tw_get_info(sys->tune, &info);
    sys->member_count = info.member_count > 0 ? info.member_count : 1;

    es_format_t format;
    es_format_Init(&format, AUDIO_ES, VLC_CODEC_S16N);
    format.audio.i_format = VLC_CODEC_S16N;
    format.audio.i_rate = (unsigned) sys->settings.sample_rate;
    format.audio.i_channels = (uint8_t) sys->settings.channels;
    format.audio.i_physical_channels =
        sys->settings.channels == 2 ? AOUT_CHANS_STEREO : AOUT_CHAN_CENTER;
    format.audio.i_bitspersample = 16;
    format.audio.i_blockalign = (unsigned) sys->settings.channels * 2;
    format.audio.i_bytes_per_frame = format.audio.i_blockalign;
    format.audio.i_frame_length = 1;
    format.i_bitrate = (unsigned) sys->settings.sample_rate * format.audio.i_blockalign * 8;
    sys->es = es_out_Add(demux->out, &format);
    es_format_Clean(&format);
    if (sys->es == NULL) return refuse(demux, sys, "the audio stream cannot be set up");

    demux->p_sys = sys;
    demux->pf_demux = Demux;
    demux->pf_control = Control;
    return VLC_SUCCESS;
}

static void Close(vlc_object_t *object) {
    demux_t *demux = (demux_t *) object;
    free_sys(demux->p_sys);
}
