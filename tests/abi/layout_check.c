/*
 * The layout of the public ABI, as a C compiler lays it out from the installed header: the
 * offset and size of every field of the public structs, each struct's size and the value of
 * every enum constant, checked line by line against the committed table (layout-2.txt).
 * Any difference fails: a widened, moved, swapped or grown field, a renumbered constant. A
 * field appended to tw_settings or tw_info is growth and needs a line added to the table;
 * everything else needs a new major version.
 *
 * Usage: layout_check TABLE      (layout_check --print writes the table)
 * Exit codes: 0 the layout equals the table, 1 it differs, 2 the table cannot be read.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "tarnwhistle/tarnwhistle.h"

#define FIELD(type, field) \
    {#type "." #field, (long)offsetof(type, field), (long)sizeof(((type*)0)->field)}
#define SIZE(type) {#type, -1, (long)sizeof(type)}
#define CONSTANT(name) {#name, -2, (long)(name)}

struct Entry {
    const char* name;
    long offset;  /* -1: a whole type's size; -2: a constant's value in `size` */
    long size;
};

static const struct Entry kEntries[] = {
    SIZE(tw_settings),
    FIELD(tw_settings, struct_size),
    FIELD(tw_settings, sample_rate),
    FIELD(tw_settings, channels),
    FIELD(tw_settings, layout),
    FIELD(tw_settings, separation),
    FIELD(tw_settings, dc_filter),
    FIELD(tw_settings, repeat),
    FIELD(tw_settings, fade_seconds),
    FIELD(tw_settings, quality),
    FIELD(tw_settings, gain_db),
    FIELD(tw_settings, member),
    FIELD(tw_settings, mute),
    FIELD(tw_settings, start_frame),
    FIELD(tw_settings, end_frame),
    SIZE(tw_info),
    FIELD(tw_info, struct_size),
    FIELD(tw_info, song_type),
    FIELD(tw_info, frame_count),
    FIELD(tw_info, frame_rate),
    FIELD(tw_info, loop_frame),
    FIELD(tw_info, master_clock),
    FIELD(tw_info, attributes),
    FIELD(tw_info, drum_count),
    FIELD(tw_info, voice_count),
    FIELD(tw_info, tracker_freq_shift),
    FIELD(tw_info, packed),
    FIELD(tw_info, file_size),
    FIELD(tw_info, pass_frames),
    FIELD(tw_info, loop_frames),
    FIELD(tw_info, archive_level),
    FIELD(tw_info, member_count),
    FIELD(tw_info, texts_from_file),
    FIELD(tw_info, reserved0),
    SIZE(tw_voice),
    FIELD(tw_voice, tone_period),
    FIELD(tw_voice, noise_period),
    FIELD(tw_voice, volume),
    FIELD(tw_voice, envelope),
    FIELD(tw_voice, tone_on),
    FIELD(tw_voice, noise_on),
    SIZE(tw_layout),
    CONSTANT(TW_VERSION_MAJOR),
    CONSTANT(TW_OK),
    CONSTANT(TW_ERROR_REFUSED),
    CONSTANT(TW_ERROR_IO),
    CONSTANT(TW_ERROR_ARGUMENT),
    CONSTANT(TW_ERROR_MEMORY),
    CONSTANT(TW_LAYOUT_ABC),
    CONSTANT(TW_LAYOUT_ACB),
    CONSTANT(TW_LAYOUT_BAC),
    CONSTANT(TW_LAYOUT_BCA),
    CONSTANT(TW_LAYOUT_CAB),
    CONSTANT(TW_LAYOUT_CBA),
};
enum { kEntryCount = sizeof kEntries / sizeof kEntries[0] };

/* One table line for an entry: "name offset O size S", "name sizeof S" or "name value V". */
static void format(const struct Entry* e, char* line, size_t capacity) {
    if (e->offset == -1) {
        snprintf(line, capacity, "%s sizeof %ld", e->name, e->size);
    } else if (e->offset == -2) {
        snprintf(line, capacity, "%s value %ld", e->name, e->size);
    } else {
        snprintf(line, capacity, "%s offset %ld size %ld", e->name, e->offset, e->size);
    }
}

int main(int argc, char** argv) {
    char want[256];
    char line[256];
    int i;
    int faults = 0;
    FILE* table;
    if (argc == 2 && strcmp(argv[1], "--print") == 0) {
        for (i = 0; i < kEntryCount; ++i) {
            format(&kEntries[i], want, sizeof want);
            puts(want);
        }
        return 0;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: layout_check TABLE | --print\n");
        return 2;
    }
    table = fopen(argv[1], "r");
    if (table == NULL) {
        fprintf(stderr, "layout_check: cannot read %s\n", argv[1]);
        return 2;
    }
    /* The table's lines (comments starting with '#' skipped) in the order of kEntries. */
    i = 0;
    while (fgets(line, sizeof line, table) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '#' || line[0] == '\0') continue;
        if (i >= kEntryCount) {
            fprintf(stderr, "layout_check: the table has a line the header lacks: %s\n", line);
            ++faults;
            continue;
        }
        format(&kEntries[i], want, sizeof want);
        if (strcmp(line, want) != 0) {
            fprintf(stderr, "layout_check: table says '%s', the header gives '%s'\n", line, want);
            ++faults;
        }
        ++i;
    }
    fclose(table);
    for (; i < kEntryCount; ++i) {
        format(&kEntries[i], want, sizeof want);
        fprintf(stderr, "layout_check: the header has '%s', the table does not\n", want);
        ++faults;
    }
    if (faults > 0) return 1;
    printf("layout_check: %d entries equal the table\n", kEntryCount);
    return 0;
}
