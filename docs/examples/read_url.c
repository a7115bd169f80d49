/* Reads a PNG from a URL (http, https or ftp) and checks that every row came.
 *
 *   read_url MODULE URL
 *
 * A URL is a document name like any other: the driver fetches the resource
 * once into the Internet cache and reads and seeks there, so the whole file
 * has arrived when the document opens. URL documents are read-only. On
 * Windows the system's Internet library does the fetching; on Linux the
 * stand-in libwininet.so beside the driver (its cache: $VEKWININET_CACHE_DIR,
 * by default ~/.cache/vekwininet). */
#include <stdlib.h>

#include "example_host.h"

int main(int argc, char** argv) {
    PngInstance* instance = NULL;
    PngPage* page = NULL;
    VektTagList tags;
    int32_t status, width, height, bits, samples;
    uint64_t bytes;
    uint8_t* rows;
    if ((status = start(argc, argv, "read_url MODULE URL")) != 0) return status;
    /* A URL that cannot be fetched fails here, with -4515. */
    status = open_page(argv[2], 0, &instance, &page);
    if (status != 0) return fail(argv[2], status);
    tags = DRIVER(VEKIF_PAGE_TAGS, VekPngPageTagsFn)(page);
    width = tag_value(tags, VEKT_IMAGE_WIDTH, 0);
    height = tag_value(tags, VEKT_IMAGE_LENGTH, 0);
    bits = tag_value(tags, VEKT_BITS_PER_SAMPLE, 0);
    samples = tag_value(tags, VEKT_SAMPLES_PER_PIXEL, 1);
    /* The driver bounds what it delivers (a row at most 16 MiB); a host still
     * bounds what it allocates. */
    bytes = ((uint64_t)bits * (uint32_t)width * (uint32_t)samples + 7) / 8 * (uint32_t)height;
    rows = bytes <= 256u * 1024 * 1024 ? (uint8_t*)malloc(bytes ? (size_t)bytes : 1) : NULL;
    status = rows ? read_rows(instance, page, rows, (uint32_t)bytes) : VEK_E_NO_MEMORY;
    free(rows);
    status = close_page(instance, page, status);
    if (status != 0) return fail(argv[2], status);
    printf("read_url: %s: %dx%d, %d bits x %d samples, %lu bytes of rows\n", argv[2], (int)width, (int)height,
           (int)bits, (int)samples, (unsigned long)bytes);
    return 0;
}
