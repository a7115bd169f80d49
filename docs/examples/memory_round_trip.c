/* A PNG that never touches the disk on its way: an RGB image written into a
 * memory stream, its bytes taken out of the stream (and saved to OUT.png),
 * put back into a second stream and read from there through the driver.
 *
 *   memory_round_trip MODULE OUT.png
 *
 * The driver serves names beginning "mem:" from the memory-stream module
 * zrramn beside it; a host fills and empties those streams with the module's
 * own functions (vekpng/zrramn.h), found by name in the same module. */
#include <stdlib.h>

#include <vekpng/zrramn.h>

#include "example_host.h"

enum { WIDTH = 33, HEIGHT = 17, ROW_BYTES = WIDTH * 3 };

static VekRamStreamPutFn stream_put;
static VekRamStreamGetFn stream_get;

/* Loads the memory-stream module from the driver's directory. 0 or -1. */
static int load_memory_module(const char* driverPath) {
    char path[4096];
    const char* slash = strrchr(driverPath, '/');
#ifdef _WIN32
    const char* backslash = strrchr(driverPath, '\\');
    const char* file = "zrramn.dll";
    HMODULE module;
    if (backslash && (!slash || backslash > slash)) slash = backslash;
#else
    const char* file = "libzrramn.so";
    void* module;
#endif
    size_t dir = slash ? (size_t)(slash - driverPath + 1) : 0;
    if (dir + strlen(file) >= sizeof path) return -1;
    memcpy(path, driverPath, dir);
    strcpy(path + dir, file);
#ifdef _WIN32
    module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return -1;
    stream_put = (VekRamStreamPutFn)(void*)GetProcAddress(module, VEK_RAM_STREAM_PUT);
    stream_get = (VekRamStreamGetFn)(void*)GetProcAddress(module, VEK_RAM_STREAM_GET);
#else
    module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) return -1;
    *(void**)&stream_put = dlsym(module, VEK_RAM_STREAM_PUT);
    *(void**)&stream_get = dlsym(module, VEK_RAM_STREAM_GET);
#endif
    return stream_put && stream_get ? 0 : -1;
}

/* The module's functions take UTF-16 names: an ASCII name widened. */
static const VekWChar* wide(const char* ascii, VekWChar* out, size_t room) {
    size_t i;
    for (i = 0; ascii[i] && i + 1 < room; i++) out[i] = (VekWChar)(unsigned char)ascii[i];
    out[i] = 0;
    return out;
}

static int32_t write_rgb(const char* name, const uint8_t* rows) {
    PngInstance* instance = NULL;
    PngPage* page = NULL;
    int32_t status = open_page(name, 1, &instance, &page);
    if (status == 0) {
        VektTagList tags = DRIVER(VEKIF_PAGE_TAGS, VekPngPageTagsFn)(page);
        status = set_image_tags(tags, WIDTH, HEIGHT, 8, 3, 2); /* RGB, samples in that order */
        if (status == 0) status = write_rows(instance, page, rows, HEIGHT * ROW_BYTES);
        status = close_page(instance, page, status);
    }
    return status;
}

/* Reads the image back; the tags must say what was written. */
static int32_t read_rgb(const char* name, uint8_t* rows) {
    PngInstance* instance = NULL;
    PngPage* page = NULL;
    int32_t status = open_page(name, 0, &instance, &page);
    if (status != 0) return status;
    if (tag_value(DRIVER(VEKIF_PAGE_TAGS, VekPngPageTagsFn)(page), VEKT_SAMPLES_PER_PIXEL, 0) != 3)
        status = VEK_E_GENERAL;
    else
        status = read_rows(instance, page, rows, HEIGHT * ROW_BYTES);
    return close_page(instance, page, status);
}

int main(int argc, char** argv) {
    static uint8_t rows[HEIGHT * ROW_BYTES], back[HEIGHT * ROW_BYTES];
    VekWChar name[64];
    uint8_t* png;
    int32_t status, size;
    FILE* out;
    int i;
    if ((status = start(argc, argv, "memory_round_trip MODULE OUT.png")) != 0) return status;
    if (load_memory_module(argv[1]) != 0) {
        fprintf(stderr, "cannot load the memory-stream module beside %s\n", argv[1]);
        return 1;
    }
    for (i = 0; i < HEIGHT * ROW_BYTES; i++) rows[i] = (uint8_t)(i * 7 + i / ROW_BYTES);

    status = write_rgb("mem:written.png", rows);
    if (status != 0) return fail("write mem:written.png", status);

    /* The stream's length first (capacity 0), then its bytes. */
    size = stream_get(wide("mem:written.png", name, 64), NULL, 0);
    if (size <= 0) return fail("get mem:written.png", size);
    png = (uint8_t*)malloc((size_t)size);
    if (!png || stream_get(name, png, size) != size) return fail("get mem:written.png", VEK_E_NO_MEMORY);
    out = fopen(argv[2], "wb");
    if (!out || fwrite(png, 1, (size_t)size, out) != (size_t)size || fclose(out) != 0) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }

    status = stream_put(wide("mem:copy.png", name, 64), png, size);
    free(png);
    if (status != 0) return fail("put mem:copy.png", status);
    status = read_rgb("mem:copy.png", back);
    if (status != 0) return fail("read mem:copy.png", status);
    if (memcmp(rows, back, sizeof rows) != 0) {
        fprintf(stderr, "pixels differ\n");
        return 1;
    }
    printf("memory_round_trip: %dx%d RGB image through two memory streams (%d bytes of PNG, saved to %s)\n", WIDTH,
           HEIGHT, (int)size, argv[2]);
    return 0;
}
