/*
 * The tarnwhistle GStreamer plugin: the audio/x-ym type finder and the tarnwhistledec
 * decoder element.
 */
#include <gst/gst.h>

#include "gst/gsttarnwhistledec.h"
#include "gst/ymtypefind.h"

static gboolean plugin_init(GstPlugin *plugin) {
    gboolean ok = ym_type_find_register(plugin);
    ok = GST_ELEMENT_REGISTER(tarnwhistledec, plugin) && ok;
    return ok;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tarnwhistle,
                  "YM-family chip-music tunes: type finder and decoder (libtarnwhistle)",
                  plugin_init, TARNWHISTLE_GST_VERSION, TARNWHISTLE_GST_LICENSE, "tarnwhistle",
                  TARNWHISTLE_ORIGIN)
