/*
 * print_texts: prints what a YM-family tune says about itself.
 *
 *     print_texts TUNE...
 */
#include <stdio.h>

#include <tarnwhistle/tarnwhistle.h>

int main(int argc, char **argv) {
    static const char *const keys[] = {"title", "author", "comment", "format", "driver", "member"};
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        const char *message = NULL;
        tw_tune *tune = tw_open_file(argv[i], NULL, NULL, &message);
        if (tune == NULL) {
            fprintf(stderr, "print_texts: %s: %s\n", argv[i], message);
            /* Any file that fails to open makes the program exit with 1, but the remaining files
               are still listed. */
            failed = 1;
            continue;
        }
        printf("%s\n", argv[i]);
        for (size_t k = 0; k < sizeof keys / sizeof keys[0]; ++k) {
            /* Each key is padded to eight columns so the texts line up under the file name. */
            printf("  %-8s %s\n", keys[k], tw_get_text(tune, keys[k]));
        }
        tw_info info = {0};
        info.struct_size = sizeof info;
        tw_get_info(tune, &info);
        /* tw_length counts sample frames, so dividing by 44100 gives seconds: 132300 frames print
           as 3.00 s. */
        printf("  %-8s %.2f s\n", "length", (double)tw_length(tune) / 44100.0);
        tw_close(tune);
    }
    return failed;
}
