/*
 * Calls of the tarnwhistle library that are not part of its public API: not installed, not
 * exported from the shared library (link the static one). ymtool uses them to reproduce the
 * intro's own timing for comparisons with the intro.
 */
#ifndef TARNWHISTLE_PRIVATE_H
#define TARNWHISTLE_PRIVATE_H

#include "tarnwhistle/tarnwhistle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The intro's timing: one call of the frame player over `count` mono samples at the tune's
   rate, frames applied where this call sequence puts them (frame starts move with the call
   sizes), no gain, DC filter, fade or length limit; the tune loops when it was opened with
   repeat -1. Returns 1 when samples were written, 0 once a non-looping tune has finished
   (the buffer then holds silence), -1 for a NULL argument, a stereo tune or one in hi-fi
   quality. A tune used this way is in chunk mode for good: tw_render and tw_seek on it
   return 0 and TW_ERROR_ARGUMENT. */
int tw_render_chunk(tw_tune *tune, int16_t *out, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* TARNWHISTLE_PRIVATE_H */
