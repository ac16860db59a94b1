/*
 * tarnwhistledec: decodes YM-family tunes (audio/x-ym) to PCM through libtarnwhistle's public
 * C API, as a GstNonstreamAudioDecoder: the whole file is loaded, then rendered at the
 * negotiated rate and channel count (S16LE or F32LE, 8000..192000 Hz, mono or stereo).
 */
#ifndef TARNWHISTLE_GST_TARNWHISTLEDEC_H
#define TARNWHISTLE_GST_TARNWHISTLEDEC_H

#include <gst/audio/gstnonstreamaudiodecoder.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_TARNWHISTLE_DEC (gst_tarnwhistle_dec_get_type())
#define GST_TARNWHISTLE_DEC(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), GST_TYPE_TARNWHISTLE_DEC, GstTarnwhistleDec))

typedef struct _GstTarnwhistleDec GstTarnwhistleDec;
typedef struct _GstTarnwhistleDecClass GstTarnwhistleDecClass;

GType gst_tarnwhistle_dec_get_type(void);

GST_ELEMENT_REGISTER_DECLARE(tarnwhistledec);

G_END_DECLS

#endif
