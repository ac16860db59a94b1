/*
 * render_raw: renders a YM-family tune to raw PCM on standard output
 * (signed 16-bit little-endian, 44100 Hz, stereo, one pass with a 3-second fade).
 *
 *     render_raw TUNE > tune.raw
 *     sox -t raw -r 44100 -e signed -b 16 -c 2 tune.raw tune.wav
 */
#include <stdio.h>

#include <tarnwhistle/tarnwhistle.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: render_raw TUNE > OUT.raw\n");
        return 2;
    }
    tw_settings settings;
    tw_default_settings(&settings);
    settings.channels = 2;
    settings.dc_filter = 1;
    settings.fade_seconds = 3.0;

    int error = 0;
    const char *message = NULL;
    tw_tune *tune = tw_open_file(argv[1], &settings, &error, &message);
    if (tune == NULL) {
        fprintf(stderr, "render_raw: %s: %s\n", argv[1], message);
        return 1;
    }
    int16_t buffer[4096 * 2];
    size_t frames;
    while ((frames = tw_render(tune, buffer, 4096)) > 0) {
        fwrite(buffer, sizeof(int16_t) * 2, frames, stdout);
    }
    tw_close(tune);
    return 0;
}
