/* Writes a 4-bit palette image (16 colours), reads it back and checks the
 * palette and every index.
 *
 *   write_palette MODULE OUT.png
 *
 * ColorMap is SHORT: red of entry k at index k, green at n + k, blue at
 * 2n + k, n = 2^BitsPerSample. Values are 16-bit and the driver writes the
 * high byte, so an 8-bit colour v goes in as v << 8 (or v * 257); values of
 * 0 to 255 would all come out black. Reading gives each entry as v * 257.
 * Indices are packed two to a byte, the first pixel in the high half. */
#include "example_host.h"

enum { WIDTH = 40, HEIGHT = 20, BITS = 4, ENTRIES = 1 << BITS, ROW_BYTES = (WIDTH * BITS + 7) / 8 };

static uint8_t colour(int entry, int plane) { return (uint8_t)((entry * 17 + plane * 85) & 255); }

static int32_t write_image(const char* name, const uint8_t* rows) {
    PngInstance* instance = NULL;
    PngPage* page = NULL;
    uint16_t map[3 * ENTRIES];
    int32_t status = open_page(name, 1, &instance, &page);
    int k;
    for (k = 0; k < 3 * ENTRIES; k++) map[k] = (uint16_t)(colour(k % ENTRIES, k / ENTRIES) << 8);
    if (status == 0) {
        VektTagList tags = DRIVER(VEKIF_PAGE_TAGS, VekPngPageTagsFn)(page);
        VektTag colorMap = tag_in(tags, VEKT_COLOR_MAP, VEKT_SHORT);
        status = set_image_tags(tags, WIDTH, HEIGHT, BITS, 1, 3); /* 3: palette */
        if (status == 0)
            status = colorMap ? VektTagSetValues(colorMap, 0, VEKT_SHORT, 3 * ENTRIES, map) : VEK_E_GENERAL;
        /* Row by row, as a host that makes its rows one at a time would. */
        for (k = 0; status == 0 && k < HEIGHT; k++)
            status = write_rows(instance, page, rows + k * ROW_BYTES, ROW_BYTES);
        status = close_page(instance, page, status);
    }
    return status;
}

/* The palette and the indices as they come back. */
static int32_t check_image(const char* name, const uint8_t* rows) {
    static uint8_t back[HEIGHT * ROW_BYTES];
    PngInstance* instance = NULL;
    PngPage* page = NULL;
    uint16_t map[3 * ENTRIES];
    VektTagList tags;
    int32_t status = open_page(name, 0, &instance, &page);
    int k;
    if (status != 0) return status;
    tags = DRIVER(VEKIF_PAGE_TAGS, VekPngPageTagsFn)(page);
    if (tag_value(tags, VEKT_PHOTOMETRIC, -1) != 3 || tag_value(tags, VEKT_BITS_PER_SAMPLE, 0) != BITS ||
        VektTagGetValues(VektTagListFind(tags, VEKT_COLOR_MAP), 0, VEKT_SHORT, 3 * ENTRIES, map) != 0) {
        fprintf(stderr, "%s: not the 4-bit palette image written\n", name);
        status = VEK_E_GENERAL;
    }
    for (k = 0; status == 0 && k < 3 * ENTRIES; k++)
        if (map[k] != colour(k % ENTRIES, k / ENTRIES) * 257) {
            fprintf(stderr, "%s: palette value %d is %u\n", name, k, (unsigned)map[k]);
            status = VEK_E_GENERAL;
        }
    if (status == 0) status = read_rows(instance, page, back, sizeof back);
    if (status == 0 && memcmp(back, rows, sizeof back) != 0) {
        fprintf(stderr, "%s: indices differ\n", name);
        status = VEK_E_GENERAL;
    }
    return close_page(instance, page, status);
}

int main(int argc, char** argv) {
    static uint8_t rows[HEIGHT * ROW_BYTES];
    int32_t status;
    int x, y;
    if ((status = start(argc, argv, "write_palette MODULE OUT.png")) != 0) return status;
    for (y = 0; y < HEIGHT; y++)
        for (x = 0; x < WIDTH; x++) {
            uint8_t index = (uint8_t)((x / 3 + y) % ENTRIES);
            rows[y * ROW_BYTES + x / 2] |= (uint8_t)(x % 2 ? index : index << 4);
        }
    status = write_image(argv[2], rows);
    if (status != 0) return fail("write", status);
    status = check_image(argv[2], rows);
    if (status != 0) return fail("read back", status);
    printf("write_palette: %dx%d image of %d colours written to %s and read back unchanged\n", WIDTH, HEIGHT,
           ENTRIES, argv[2]);
    return 0;
}
