/* Built against the installed libtarnwhistle-dev with pkg-config: opens the tune given as
   the argument, renders a second of it and prints the version and the number of frames. */
#include <stdint.h>
#include <stdio.h>
#include <tarnwhistle/tarnwhistle.h>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    tw_settings settings;
    tw_default_settings(&settings);
    int error = 0;
    const char *message = NULL;
    tw_tune *tune = tw_open_file(argv[1], &settings, &error, &message);
    if (tune == NULL) {
        fprintf(stderr, "use_library: %s: %s\n", argv[1], message != NULL ? message : "?");
        return 1;
    }
    static int16_t pcm[44100];
    size_t frames = tw_render(tune, pcm, 44100);
    tw_close(tune);
    printf("libtarnwhistle %s rendered %zu frames\n", tw_version(), frames);
    return frames == 44100 ? 0 : 1;
}
