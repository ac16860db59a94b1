/*
 * tarnwhistle: a YM2149 chip-music engine as a library.
 *
 * Opens tunes of the YM family (YM2!, YM3!, YM3b, YM5!, YM6!, YMT1, YMT2, MIX1; plain or
 * packed in an LZH archive member) from memory or a file and renders them as signed 16-bit
 * (or float) PCM at any rate from 8000 to 192000 Hz, mono or stereo.
 *
 * Every tw_tune owns all of its state: any number of tunes may render at once in different
 * threads; one tune is used by one thread at a time. No call prints, throws or keeps global
 * mutable state. Texts returned by the library are static or live until tw_close.
 */
#ifndef TARNWHISTLE_H
#define TARNWHISTLE_H

#include <stddef.h>
#include <stdint.h>

#if defined(TW_BUILDING_LIBRARY) && defined(__GNUC__)
#define TW_API __attribute__((visibility("default")))
#else
#define TW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TW_VERSION_MAJOR 2
#define TW_VERSION_MINOR 0
#define TW_VERSION_PATCH 0

/* The library's version, "MAJOR.MINOR.PATCH" ("2.0.0"). The major version is the one in
   the SONAME (libtarnwhistle.so.2) and in the symbol version node (TARNWHISTLE_2): from 2.0
   on the ABI only grows (new calls, new fields at the end of tw_settings and tw_info), and
   anything that would break a 2.0 caller comes with a new major version. */
TW_API const char *tw_version(void);

/* Error codes. */
enum {
    TW_OK = 0,
    TW_ERROR_REFUSED = 1,  /* the loader refused the data; the message says why */
    TW_ERROR_IO = 2,       /* a file that cannot be read */
    TW_ERROR_ARGUMENT = 3, /* a null pointer or a setting out of range */
    TW_ERROR_MEMORY = 4    /* memory could not be had */
};

/* Stereo layouts: which chip voices sit left, centre and right. */
typedef enum {
    TW_LAYOUT_ABC,
    TW_LAYOUT_ACB,
    TW_LAYOUT_BAC,
    TW_LAYOUT_BCA,
    TW_LAYOUT_CAB,
    TW_LAYOUT_CBA
} tw_layout;

/* How a tune should sound. Fill it with tw_default_settings, then change fields.
   The struct can grow: struct_size tells the library which fields the caller knows (see
   "Growing structs" below). */
typedef struct {
    size_t struct_size;   /* sizeof(tw_settings) as the caller was built; set by
                             tw_default_settings */
    int sample_rate;      /* Hz, 8000..192000; default 44100 */
    int channels;         /* 1 mono, 2 interleaved stereo (left, right); default 1 */
    tw_layout layout;     /* stereo: chip voices placed left, centre, right; default ABC */
    int separation;       /* stereo: percent 0..100; default 100 */
    int dc_filter;        /* 1: remove the DC offset: a linear time-invariant high-pass
                             (corner about 10 Hz) settled at the first sample, so the output
                             begins at 0 and no frequency of its own is added; default 0 */
    int repeat;           /* passes through the loop section after the first pass;
                             0 (default) plays the tune once, -1 forever */
    double fade_seconds;  /* after the last pass (or before end_frame), play on this long
                             while fading to silence; 0..3600, default 0 */
    int quality;          /* 1: hi-fi, band-limited synthesis at the chip's own timing, with
                             headroom (default); 0: exact, the engine's own model */
    double gain_db;       /* gain in dB, -24..+24, default 0 */
    int member;           /* which tune of an archive holding several: 0 (default) the first
                             member that is a tune, 1 the second, ... */
    int mute;             /* voices left out of the mix: bit 0 voice A, bit 1 B, bit 2 C;
                             0..7, default 0 (all play). Register-dump tunes only (tracker
                             and MIX1 tunes ignore it); tw_get_voices still shows muted
                             voices. */
    int64_t start_frame;  /* the stream begins this many sample frames into the tune, as
                             tw_seek would put it (clamped to the length); 0..INT64_MAX,
                             default 0 */
    int64_t end_frame;    /* 0 (default): the tune's own end (passes, then the fade). Else
                             the stream ends here, 1..INT64_MAX: tw_length is end_frame, the
                             tune loops up to it (repeat does not end it earlier), and the
                             last fade_seconds before it fade out, or with no fade and the DC
                             filter on, a 5 ms ramp to silence ends it (with the filter off
                             the signal rests far from 0, where a ramp would itself click) */
    /* No tail padding: every field appended later changes sizeof (explicit padding goes in
       where alignment would leave a hole at the end). */
} tw_settings;

/* Growing structs (tw_settings, tw_info): the library reads and writes only the fields
   that lie wholly within the caller's struct_size; settings fields past it take their
   defaults, info fields past it are left untouched. A struct_size larger than this
   library's struct is accepted when every byte from the end of the library's last field up
   to struct_size is zero (every later field's default is its zero), and refused with
   TW_ERROR_ARGUMENT otherwise; a struct_size too small to hold struct_size itself is refused
   too. tw_get_info and tw_get_settings write back into struct_size how many bytes they
   filled. New fields are only ever added at the end, and neither struct has tail padding, so
   each new field changes sizeof. */

/* Fills *settings with the defaults above, struct_size included (the whole struct is
   zeroed first). NULL is harmless. */
TW_API void tw_default_settings(tw_settings *settings);

typedef struct tw_tune tw_tune;

/* Opens a tune from `size` bytes at `data` (copied: the caller may free them at once).
   `settings` NULL means the defaults. A packed image is an LZH archive: the tune is its
   first member that is a tune (files of other kinds are skipped), or the one
   settings->member picks. Returns NULL on failure, with *error (a TW_ERROR_* code) and
   *message (a static text: the loader's own message when it refused the data; for a
   setting out of range, a text naming the field) set; either pointer may be NULL. */
TW_API tw_tune *tw_open_memory(const void *data, size_t size, const tw_settings *settings,
                               int *error, const char **message);

/* As tw_open_memory, for the file at `path`: a regular file or a pipe (FIFO), read up to
   the loader's largest image, 2 GiB. TW_ERROR_IO when it cannot be read, or is a device,
   socket or folder (refused before reading: /dev/zero never ends). */
TW_API tw_tune *tw_open_file(const char *path, const tw_settings *settings, int *error,
                             const char **message);

/* Releases a tune; NULL is harmless. */
TW_API void tw_close(tw_tune *tune);

/* The tune's effective settings: the caller sets settings->struct_size (as for tw_get_info)
   and gets the fields within it; struct_size then holds the bytes filled. TW_OK, or
   TW_ERROR_ARGUMENT for a NULL pointer or a bad struct_size. */
TW_API int tw_get_settings(const tw_tune *tune, tw_settings *settings);

/* Writes up to `frames` sample frames into `out` (interleaved left, right when stereo) and
   returns how many it wrote; fewer than asked only at the end of the tune, 0 after it (or
   for a NULL argument). The samples do not depend on how the caller sizes its calls. */
TW_API size_t tw_render(tw_tune *tune, int16_t *out, size_t frames);

/* The same signal as tw_render as float, full scale 1.0, never clamped: where the 16-bit
   output would clip (a gain above 0 dB), the float output goes past +-1.0. */
TW_API size_t tw_render_float(tw_tune *tune, float *out, size_t frames);

/* Sample frames in all: one pass, the repeats and the fade; end_frame when that is set;
   -1 when repeat is -1 and no end_frame is set; saturates at INT64_MAX. Register frame k starts at sample floor(k * rate / frame_rate),
   so the tempo is exact at every rate; tracker rows come 50 a second. */
TW_API int64_t tw_length(const tw_tune *tune);

/* Sample frames rendered so far (or the frame seeked to); saturates at INT64_MAX. */
TW_API int64_t tw_position(const tw_tune *tune);

/* Moves to sample frame `frame`, clamped to 0..length (no upper bound when repeat is -1;
   any int64_t is accepted); tw_position then gives that frame. Later output equals an
   uninterrupted render from that frame on, the fade included; with the DC filter on, the
   filter restarts settled there instead. A seek restores the nearest state checkpoint and
   replays the register frames from there without synthesising samples: a first seek into
   a ten-minute tune takes a few milliseconds, later ones a fraction of one. Far into the
   loop passes (an endless tune beyond its first passes, a repeated tune more than 2^20
   frames past its first pass) the target is folded back into the first passes through
   the loop: the samples are those of the same point there, so such a seek takes no
   longer, but the chip's free-running tone and noise phases may differ from an
   uninterrupted render's. TW_OK, or TW_ERROR_ARGUMENT for a NULL tune. */
TW_API int tw_seek(tw_tune *tune, int64_t frame);

typedef struct {
    size_t struct_size;     /* set by the caller: sizeof(tw_info) as it was built */
    int song_type;          /* 0 YM2, 1 YM3/YM3b, 3 YM5, 4 YM6, 32 tracker, 64 MIX1 */
    int frame_count;        /* register frames or tracker rows */
    int frame_rate;         /* frames per second */
    int loop_frame;         /* frame the loop section starts at */
    unsigned master_clock;  /* Hz, the chip's master clock */
    unsigned attributes;    /* bit 0 interleaved, 1 signed samples, 2 4-bit drums, 3 loaded */
    int drum_count;         /* digidrums or tracker instruments */
    int voice_count;        /* tracker voices (else 0) */
    int tracker_freq_shift; /* YMT2 frequency shift (else 0) */
    int packed;             /* 1 when the tune came in an archive member */
    int file_size;          /* bytes of the tune image, after unpacking */
    int64_t pass_frames;    /* sample frames of the first pass */
    int64_t loop_frames;    /* sample frames of one more pass through the loop section */
    int archive_level;      /* LZH header level 0..3 when packed, else -1 */
    int member_count;       /* tunes in the archive (1 for a bare tune) */
    int texts_from_file;    /* 1 when the format carries its own title, author and comment;
                               0 for YM2!/YM3!/YM3b, whose texts are the loader's own */
    int reserved0;          /* 0; keeps sizeof free of tail padding */
} tw_info;

/* Fills the fields of *info that lie within info->struct_size, which the caller sets, and
   writes back into struct_size the bytes filled. TW_OK, or TW_ERROR_ARGUMENT for a NULL
   pointer or a bad struct_size. */
TW_API int tw_get_info(const tw_tune *tune, tw_info *info);

/* Texts by key: "title", "author", "comment", "format", "driver", "member" (the archive
   member's name, or ""), "method" (the archive method such as "-lh5-", or ""). UTF-8,
   converted from the Atari ST character set the files are written in, control characters
   (0x01..0x1F, 0x7F) replaced by spaces. Never NULL: "" for an unknown key or a NULL
   argument. Valid until tw_close. */
TW_API const char *tw_get_text(const tw_tune *tune, const char *key);

/* One chip voice as the last rendered frame left it. tw_voice is frozen: it never grows
   (callers pass arrays of it); a richer view would come as a new call. */
typedef struct {
    int tone_period;  /* 12-bit tone period (registers 0..5) */
    int noise_period; /* 5-bit noise period (register 6, shared) */
    int volume;       /* 4-bit volume (registers 8..10, low 4 bits) */
    int envelope;     /* 1 when the volume follows the envelope (bit 4) */
    int tone_on;      /* 1 when the mixer lets the tone through */
    int noise_on;     /* 1 when the mixer lets the noise through */
} tw_voice;

/* Fills voices[0..2] (A, B, C) for register-dump tunes and returns 3; others return 0
   (and a NULL argument). */
TW_API int tw_get_voices(const tw_tune *tune, tw_voice voices[3]);

/* The register frames (or tracker rows) after de-interleaving: `*count` records of
   `*stride` bytes each (either pointer may be NULL). NULL when the tune has none (MIX1). */
TW_API const uint8_t *tw_get_frames(const tw_tune *tune, int *stride, int *count);

/* Unpacks the first file member of an LZH archive, whatever it holds, CRC checked. TW_OK
   with *image (free it with tw_free) and *image_size set; else a TW_ERROR_* code with
   *message (a static text; may be NULL) set: TW_ERROR_REFUSED when the data is not an
   archive or its member is damaged. */
TW_API int tw_unpack(const void *data, size_t size, void **image, size_t *image_size,
                     const char **message);

/* Releases memory the library handed out; NULL is harmless. */
TW_API void tw_free(void *memory);

#ifdef __cplusplus
}
#endif

#endif /* TARNWHISTLE_H */
