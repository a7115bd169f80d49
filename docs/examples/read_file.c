/* Reads any PNG the driver takes: prints the page's tags as they come (every
 * tag of the list, by name where it has one) and reads all rows, one at a
 * time, with a checksum of their bytes.
 *
 *   read_file MODULE FILE
 *
 * FILE may be a path, a URL or a "mem:" name. The tags describe what is
 * delivered, which is not always what the file holds: 16-bit samples come
 * as 8-bit, 2-bit as 4-bit, alpha is dropped (see the guide, "Pages"). */
#include <stdlib.h>

#include "example_host.h"

static const char* tag_name(int32_t id) {
    static const struct {
        int32_t id;
        const char* name;
    } names[] = {
        {VEKT_IMAGE_WIDTH, "ImageWidth"},
        {VEKT_IMAGE_LENGTH, "ImageLength"},
        {VEKT_BITS_PER_SAMPLE, "BitsPerSample"},
        {VEKT_COMPRESSION, "Compression"},
        {VEKT_PHOTOMETRIC, "PhotometricInterpretation"},
        {VEKT_ORIENTATION, "Orientation"},
        {VEKT_SAMPLES_PER_PIXEL, "SamplesPerPixel"},
        {VEKT_X_RESOLUTION, "XResolution"},
        {VEKT_Y_RESOLUTION, "YResolution"},
        {VEKT_COLOR_MAP, "ColorMap"},
        {VEKT_COLOR_MAP_SIZE, "ColorMapSize"},
    };
    size_t i;
    for (i = 0; i < sizeof names / sizeof names[0]; i++)
        if (names[i].id == id) return names[i].name;
    return "?";
}

/* "Name (id) = v1 v2 ...": at most the first six values of a long tag. */
static void print_tag(VektTag tag) {
    int32_t id = 0, type = 0, count = 0, i, shown;
    VektTagGetId(tag, &id);
    VektTagGetType(tag, &type);
    VektTagGetCount(tag, &count);
    printf("%s (%d) =", tag_name(id), (int)id);
    shown = count < 6 ? count : 6;
    for (i = 0; i < shown; i++) {
        if (type == VEKT_RATIONAL) {
            uint32_t pair[2] = {0, 0};
            VektTagGetValues(tag, i, VEKT_RATIONAL, 1, pair);
            printf(" %lu/%lu", (unsigned long)pair[0], (unsigned long)pair[1]);
        } else {
            uint32_t value = 0;
            VektTagGetValues(tag, i, VEKT_LONG, 1, &value);
            printf(" %lu", (unsigned long)value);
        }
    }
    if (shown < count) printf(" ... (%d values)", (int)count);
    printf("\n");
}

int main(int argc, char** argv) {
    PngInstance* instance = NULL;
    PngPage* page = NULL;
    VektTagList tags;
    int32_t status, i, width, height, bits, samples;
    uint32_t rowBytes, row, checksum = 1;
    uint8_t* rows;
    if ((status = start(argc, argv, "read_file MODULE FILE")) != 0) return status;
    status = open_page(argv[2], 0, &instance, &page);
    if (status != 0) return fail(argv[2], status);
    tags = DRIVER(VEKIF_PAGE_TAGS, VekPngPageTagsFn)(page);
    for (i = 0; i < VektTagListCount(tags); i++) print_tag(VektTagListGetAt(tags, i));

    /* One row is (BitsPerSample x ImageWidth x SamplesPerPixel + 7) / 8 bytes,
     * most significant bit first; the driver has bounded the width already. */
    width = tag_value(tags, VEKT_IMAGE_WIDTH, 0);
    height = tag_value(tags, VEKT_IMAGE_LENGTH, 0);
    bits = tag_value(tags, VEKT_BITS_PER_SAMPLE, 0);
    samples = tag_value(tags, VEKT_SAMPLES_PER_PIXEL, 1);
    rowBytes = (uint32_t)(((uint64_t)bits * (uint32_t)width * (uint32_t)samples + 7) / 8);
    rows = (uint8_t*)malloc(rowBytes ? rowBytes : 1);
    status = rows ? 0 : VEK_E_NO_MEMORY;
    for (row = 0; status == 0 && row < (uint32_t)height; row++) {
        uint32_t k;
        status = read_rows(instance, page, rows, rowBytes);
        for (k = 0; status == 0 && k < rowBytes; k++) checksum = (checksum * 31 + rows[k]) % 65521;
    }
    /* After the last row a read gives -1 with -4522. */
    if (status == 0 && read_rows(instance, page, rows, 1) != VEK_E_NO_MORE_DATA) status = VEK_E_GENERAL;
    free(rows);
    status = close_page(instance, page, status);
    if (status != 0) return fail(argv[2], status);
    printf("rows: %d of %lu bytes, checksum %lu\n", (int)height, (unsigned long)rowBytes, (unsigned long)checksum);
    return 0;
}
