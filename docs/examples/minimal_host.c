/* A complete minimal host: loads the driver module, writes an 8-bit gray
 * image to a PNG file through the entry table, reads it back and checks
 * every pixel.
 *
 *   minimal_host MODULE OUT.png
 *
 * MODULE is the driver's full path (VEKPNG_MODULE from the CMake package,
 * or `pkg-config --variable=module vekpng`). example_host.h, beside this
 * file, loads it and opens documents. Exit status 0 means the image came
 * back unchanged. */
#include "example_host.h"

enum { WIDTH = 64, HEIGHT = 32 };

static int write_image(const char* name, const uint8_t* pixels) {
    PngInstance* instance = open_document(name, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING);
    PngPage* page = NULL;
    VektTagList tags;
    int32_t status;
    if (!instance) return 1;
    /* Any of the three low bits of the mode opens the page for writing. */
    status = DRIVER(VEKIF_PAGE_OPEN, VekPngPageOpenFn)(instance, &page, 1, 1);
    if (status == 0) {
        tags = DRIVER(VEKIF_PAGE_TAGS, VekPngPageTagsFn)(page);
        status = set_long(tags, VEKT_IMAGE_WIDTH, WIDTH);
        if (status == 0) status = set_long(tags, VEKT_IMAGE_LENGTH, HEIGHT);
        if (status == 0) status = set_long(tags, VEKT_BITS_PER_SAMPLE, 8);
        if (status == 0) status = set_long(tags, VEKT_SAMPLES_PER_PIXEL, 1);
        if (status == 0) status = set_long(tags, VEKT_PHOTOMETRIC, 1); /* 1: black is zero */
        /* Rows may go in pieces of any size; here the whole image at once. The
         * result counts the compressed bytes that reached the file (0 is fine:
         * the compressor may hold them until close), or is negative. */
        if (status == 0 && DRIVER(VEKIF_PAGE_WRITE, VekPngPageWriteFn)(page, pixels, WIDTH * HEIGHT) < 0)
            status = DRIVER(VEKIF_ERROR, VekPngInstanceFn)(instance);
        /* Close finishes the file; a failure there means the file is not whole. */
        if (DRIVER(VEKIF_PAGE_CLOSE, VekPngPageFn)(page) != 0 && status == 0)
            status = DRIVER(VEKIF_ERROR, VekPngInstanceFn)(instance);
    }
    close_document(instance);
    return status == 0 ? 0 : fail("write", status);
}

static int read_image(const char* name, uint8_t* pixels) {
    PngInstance* instance = open_document(name, 0);
    PngPage* page = NULL;
    int32_t status;
    if (!instance) return 1;
    status = DRIVER(VEKIF_PAGE_OPEN, VekPngPageOpenFn)(instance, &page, 1, 0);
    if (status == 0) {
        VektTagList tags = DRIVER(VEKIF_PAGE_TAGS, VekPngPageTagsFn)(page);
        if (tag_value(tags, VEKT_IMAGE_WIDTH, 0) != WIDTH || tag_value(tags, VEKT_IMAGE_LENGTH, 0) != HEIGHT)
            status = VEK_E_GENERAL;
        else
            status = read_rows(instance, page, pixels, WIDTH * HEIGHT);
        DRIVER(VEKIF_PAGE_CLOSE, VekPngPageFn)(page);
    }
    close_document(instance);
    return status == 0 ? 0 : fail("read", status);
}

int main(int argc, char** argv) {
    static uint8_t out[WIDTH * HEIGHT], back[WIDTH * HEIGHT];
    int i;
    if (argc != 3) {
        fprintf(stderr, "usage: minimal_host MODULE OUT.png\n");
        return 2;
    }
    if (load_driver(argv[1]) != 0) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    for (i = 0; i < WIDTH * HEIGHT; i++) out[i] = (uint8_t)((i % WIDTH) * 4 + i / WIDTH);
    if (write_image(argv[2], out) != 0 || read_image(argv[2], back) != 0) return 1;
    if (memcmp(out, back, sizeof out) != 0) {
        fprintf(stderr, "pixels differ\n");
        return 1;
    }
    printf("minimal_host: %dx%d gray image written to %s and read back unchanged\n", WIDTH, HEIGHT, argv[2]);
    return 0;
}
