/*
 * The type finder of the YM family: audio/x-ym by content.
 *
 * Bare tunes start with a 4-byte magic. YM5!, YM6!, YMT1, YMT2, MIX1 (and the refused YM4!)
 * carry an 8-byte check string right after it; YM2!, YM3! and YM3b have none, so they get a
 * slightly lower probability. LZH archives (method "-lh?-"/"-lz?-" at offset 2, header
 * level 0..3 at offset 20) count when the library finds a tune in them, or (less surely)
 * when their first member unpacks to a YM-family image the library refuses or cannot be
 * unpacked at all (so that the decoder can say why). The tunes are small: the whole archive is peeked, up to kMaxArchiveBytes.
 */
#include "gst/ymtypefind.h"

#include <string.h>

#include <tarnwhistle/tarnwhistle.h>

#define YM_CAPS "audio/x-ym"

/* Archives larger than this are not looked into (YM tunes are kilobytes to a few MB). */
static const guint64 kMaxArchiveBytes = 64u * 1024u * 1024u;

static const char kCheckString[8] = {'Q', 'u', 'E', 'n', 'L', 'a', 'R', '!'};

/* The probability that `data` (at least 12 bytes, or `size` bytes when fewer) starts a
   YM-family image; 0 when it does not. */
static guint ym_image_probability(const guint8 *data, gsize size) {
    static const char *const kChecked[] = {"YM4!", "YM5!", "YM6!", "YMT1", "YMT2", "MIX1"};
    static const char *const kBare[] = {"YM2!", "YM3!", "YM3b"};
    if (size < 4) return 0;
    for (gsize i = 0; i < G_N_ELEMENTS(kChecked); ++i) {
        if (memcmp(data, kChecked[i], 4) == 0) {
            if (size >= 12 && memcmp(data + 4, kCheckString, sizeof kCheckString) == 0)
                return GST_TYPE_FIND_MAXIMUM;
            return GST_TYPE_FIND_POSSIBLE;
        }
    }
    for (gsize i = 0; i < G_N_ELEMENTS(kBare); ++i) {
        if (memcmp(data, kBare[i], 4) == 0) return GST_TYPE_FIND_NEARLY_CERTAIN;
    }
    return 0;
}

/* 1 when the 21 bytes at `h` look like the start of an LZH member header. */
static int looks_like_lzh(const guint8 *h) {
    return h[2] == '-' && h[3] == 'l' && (h[4] == 'h' || h[4] == 'z') && h[6] == '-' &&
           h[20] <= 3;
}

static guint archive_probability(GstTypeFind *tf) {
    guint64 length = gst_type_find_get_length(tf);
    if (length == 0 || length > kMaxArchiveBytes) return 0;
    const guint8 *all = gst_type_find_peek(tf, 0, (guint) length);
    if (all == NULL) return 0;

    tw_settings settings;
    tw_default_settings(&settings);
    settings.sample_rate = 8000; /* the cheapest set-up: nothing is rendered here */
    tw_tune *tune = tw_open_memory(all, (size_t) length, &settings, NULL, NULL);
    if (tune != NULL) {
        tw_close(tune);
        return GST_TYPE_FIND_MAXIMUM;
    }
    /* Refused: still ours when the first member is a YM-family image, or when the member
       cannot be unpacked (a damaged archive: the decoder then says what is wrong). */
    void *image = NULL;
    size_t image_size = 0;
    guint probability = GST_TYPE_FIND_POSSIBLE;
    if (tw_unpack(all, (size_t) length, &image, &image_size, NULL) == TW_OK)
        probability = ym_image_probability(image, image_size) > 0 ? GST_TYPE_FIND_LIKELY : 0;
    tw_free(image);
    return probability;
}

void ym_type_find(GstTypeFind *tf, gpointer user_data) {
    (void) user_data;
    const guint8 *head = gst_type_find_peek(tf, 0, 21);
    if (head == NULL) {
        /* A file shorter than 21 bytes can still be a bare tune (a YM3b of one frame is
           not, but the loader judges that). */
        guint64 length = gst_type_find_get_length(tf);
        if (length >= 4 && length < 21) head = gst_type_find_peek(tf, 0, (guint) length);
        if (head == NULL) return;
        guint p = ym_image_probability(head, (gsize) length);
        if (p > 0) gst_type_find_suggest_empty_simple(tf, p, YM_CAPS);
        return;
    }
    guint probability = ym_image_probability(head, 21);
    if (probability == 0 && looks_like_lzh(head)) probability = archive_probability(tf);
    if (probability > 0) gst_type_find_suggest_empty_simple(tf, probability, YM_CAPS);
}

gboolean ym_type_find_register(GstPlugin *plugin) {
    /* Above the other type finders (PRIMARY): a YM6 image would otherwise be taken for an
       MPEG elementary stream. */
    GstCaps *caps = gst_caps_new_empty_simple(YM_CAPS);
    gboolean ok = gst_type_find_register(plugin, "tarnwhistle_ym", GST_RANK_PRIMARY + 1,
                                         ym_type_find, "ym", caps, NULL, NULL);
    gst_caps_unref(caps);
    return ok;
}
