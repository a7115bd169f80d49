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
    PngInstance* instance = NULL;
    PngPage* page = NULL;
    int32_t status = open_page(name, 1, &instance, &page);
    if (status == 0) {
        VektTagList tags = DRIVER(VEKIF_PAGE_TAGS, VekPngPageTagsFn)(page);
        status = set_image_tags(tags, WIDTH, HEIGHT, 8, 1, 1); /* 8-bit gray, black is zero */
        /* Rows may go in pieces of any size; here the whole image at once. */
        if (status == 0) status = write_rows(instance, page, pixels, WIDTH * HEIGHT);
        status = close_page(instance, page, status);
    }
    return status == 0 ? 0 : fail(name, status);
}

static int read_image(const char* name, uint8_t* pixels) {
    PngInstance* instance = NULL;
    PngPage* page = NULL;
    int32_t status = open_page(name, 0, &instance, &page);
    if (status == 0) {
        VektTagList tags = DRIVER(VEKIF_PAGE_TAGS, VekPngPageTagsFn)(page);
        if (tag_value(tags, VEKT_IMAGE_WIDTH, 0) != WIDTH || tag_value(tags, VEKT_IMAGE_LENGTH, 0) != HEIGHT)
            status = VEK_E_GENERAL;
        else
            status = read_rows(instance, page, pixels, WIDTH * HEIGHT);
        status = close_page(instance, page, status);
    }
    return status == 0 ? 0 : fail(name, status);
}

int main(int argc, char** argv) {
    static uint8_t out[WIDTH * HEIGHT], back[WIDTH * HEIGHT];
    int i, status;
    if ((status = start(argc, argv, "minimal_host MODULE OUT.png")) != 0) return status;
    for (i = 0; i < WIDTH * HEIGHT; i++) out[i] = (uint8_t)((i % WIDTH) * 4 + i / WIDTH);
    if (write_image(argv[2], out) != 0 || read_image(argv[2], back) != 0) return 1;
    if (memcmp(out, back, sizeof out) != 0) {
        fprintf(stderr, "pixels differ\n");
        return 1;
    }
    printf("minimal_host: %dx%d gray image written to %s and read back unchanged\n", WIDTH, HEIGHT, argv[2]);
    return 0;
}
