/*
 * The type finder of the YM family: audio/x-ym by content, from headers only.
 *
 * Bare tunes start with a 4-byte magic. YM5!, YM6!, YMT1, YMT2, MIX1 (and the refused YM4!)
 * carry an 8-byte check string right after it; YM2!, YM3! and YM3b have none, so they get a
 * slightly lower probability.
 *
 * LZH archives are judged by their member headers alone, never unpacked: the type finder
 * runs on every file a desktop's media scanner meets, so its time and memory must not grow
 * with the archive. A member is a tune when it is stored (-lh0-, -lz4-) and its first bytes
 * are a YM-family magic, or when its name ends in ".ym" (any case). The walk stops at the
 * first such member, at the end of the archive, after kMaxMembers members or at the first
 * header that does not parse. Header layouts (all numbers little-endian):
 *   level 0 and 1: [0] header size - 2, [1] checksum, [2..6] method, [7..10] packed size,
 *     [11..14] original size, [15..19] time and attribute, [20] level, [21] name length N,
 *     [22..] name; level 1 then has CRC-16, OS, and a chain of extended headers (2-byte
 *     sizes, the first size at [header size - 2]) counted in the packed size;
 *   level 2: [0..1] header size, [2..20] as above, [21..22] CRC-16, [23] OS, [24..25] size
 *     of the first extended header; the name in an extended header of type 1;
 *   level 3: [0..1] 4 (the size-field width), [24..27] header size, [28..31] size of the
 *     first extended header (extended header sizes are 4 bytes wide).
 */
#include "gst/ymtypefind.h"

#include <string.h>

#define YM_CAPS "audio/x-ym"

enum { kMaxMembers = 64 };            /* member headers looked at, at most */
enum { kMaxExtendedHeaders = 32 };    /* extended headers followed per member, at most */
enum { kBaseHeaderBytes = 22 };       /* bytes every level's base header has */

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

static guint32 le16(const guint8 *p) { return (guint32) p[0] | (guint32) p[1] << 8; }
static guint32 le32(const guint8 *p) { return le16(p) | le16(p + 2) << 16; }

/* 1 when the `length` bytes at `name` end in ".ym", in any case. */
static int named_ym(const guint8 *name, gsize length) {
    return length >= 3 && name[length - 3] == '.' && (name[length - 2] | 0x20) == 'y' &&
           (name[length - 1] | 0x20) == 'm';
}

/* What one member header says. */
typedef struct {
    guint64 data_offset; /* where the member's data starts, from the start of the file */
    guint64 next_offset; /* where the next member header starts */
    gboolean stored;     /* -lh0- or -lz4-: the data is the file itself */
    gboolean directory;  /* -lhd-: a folder entry, no data */
    gboolean ym_name;    /* the member's name ends in ".ym" */
} Member;

/* Follows the chain of extended headers starting at `at` (the first one `size` bytes long,
   each size field `width` bytes wide), noting a name of type 1. Returns the offset past the
   chain, or 0 when a header cannot be read. */
static guint64 read_extended(GstTypeFind *tf, guint64 at, guint32 size, guint width,
                             Member *m) {
    for (int i = 0; size != 0; ++i) {
        if (i == kMaxExtendedHeaders || size < 1 + width || size > 0xFFFFu) return 0;
        const guint8 *h = gst_type_find_peek(tf, (gint64) at, size);
        if (h == NULL) return 0;
        if (h[0] == 0x01) m->ym_name = named_ym(h + 1, size - 1 - width);
        at += size;
        size = width == 2 ? le16(h + size - 2) : le32(h + size - 4);
    }
    return at;
}

/* Reads the member header at `at`. FALSE at the end of the archive or a header that does not
   parse. */
static gboolean read_member(GstTypeFind *tf, guint64 at, Member *m) {
    const guint8 *h = gst_type_find_peek(tf, (gint64) at, kBaseHeaderBytes);
    if (h == NULL || h[0] == 0 || !looks_like_lzh(h)) return FALSE;
    memset(m, 0, sizeof *m);
    m->stored = memcmp(h + 2, "-lh0-", 5) == 0 || memcmp(h + 2, "-lz4-", 5) == 0;
    m->directory = memcmp(h + 2, "-lhd-", 5) == 0;
    guint64 packed = le32(h + 7);
    switch (h[20]) {
        case 0:
        case 1: {
            guint32 header = (guint32) h[0] + 2;
            guint32 name_length = h[21];
            if (header < kBaseHeaderBytes + name_length) return FALSE;
            const guint8 *all = gst_type_find_peek(tf, (gint64) at, header);
            if (all == NULL) return FALSE;
            m->ym_name = named_ym(all + 22, name_length);
            m->data_offset = at + header;
            m->next_offset = m->data_offset + packed;
            if (h[20] == 1) { /* the extended headers count in the packed size */
                if (header < kBaseHeaderBytes + name_length + 5) return FALSE;
                guint64 end = read_extended(tf, at + header, le16(all + header - 2), 2, m);
                if (end == 0 || end - m->data_offset > packed) return FALSE;
                m->data_offset = end;
            }
            return TRUE;
        }
        case 2: {
            guint32 header = le16(h);
            const guint8 *all = gst_type_find_peek(tf, (gint64) at, 26);
            if (all == NULL || header < 26) return FALSE;
            guint64 end = read_extended(tf, at + 26, le16(all + 24), 2, m);
            if (end == 0 || end > at + header) return FALSE;
            m->data_offset = at + header;
            m->next_offset = m->data_offset + packed;
            return TRUE;
        }
        default: { /* 3 */
            const guint8 *all = gst_type_find_peek(tf, (gint64) at, 32);
            if (all == NULL || le16(all) != 4) return FALSE;
            guint32 header = le32(all + 24);
            if (header < 32 || header > 0x10000u) return FALSE;
            guint64 end = read_extended(tf, at + 32, le32(all + 28), 4, m);
            if (end == 0 || end > at + header) return FALSE;
            m->data_offset = at + header;
            m->next_offset = m->data_offset + packed;
            return TRUE;
        }
    }
}

static guint archive_probability(GstTypeFind *tf) {
    guint64 at = 0;
    for (int i = 0; i < kMaxMembers; ++i) {
        Member m;
        if (!read_member(tf, at, &m)) return 0;
        if (m.stored) {
            const guint8 *data = gst_type_find_peek(tf, (gint64) m.data_offset, 12);
            if (data != NULL && ym_image_probability(data, 12) > 0) return GST_TYPE_FIND_LIKELY;
        }
        if (m.ym_name && !m.directory) return GST_TYPE_FIND_LIKELY;
        at = m.next_offset;
    }
    return 0;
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
