/*
 * The type finder of the YM family (audio/x-ym), registered by the tarnwhistle plugin.
 */
#ifndef TARNWHISTLE_GST_YMTYPEFIND_H
#define TARNWHISTLE_GST_YMTYPEFIND_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* Suggests audio/x-ym for YM-family tunes and LZH archives holding one. */
void ym_type_find(GstTypeFind *tf, gpointer user_data);

/* Registers ym_type_find with `plugin`. */
gboolean ym_type_find_register(GstPlugin *plugin);

G_END_DECLS

#endif
