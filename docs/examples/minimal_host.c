/* A complete minimal host: loads the driver module, writes an 8-bit gray
 * image to a PNG file through the entry table, reads it back and checks
 * every pixel.
 *
 *   minimal_host MODULE OUT.png
 *
 * MODULE is the driver's full path (VEKPNG_MODULE from the CMake package,
 * or `pkg-config --variable=module vekpng`). The tag operations come from
 * the host tag library this program links (the stand-in zrtiffn, installed
 * beside the driver). Exit status 0 means the image came back unchanged. */
#include <stdio.h>
#include <string.h>

#include <vekpng/vekpng.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

enum { WIDTH = 64, HEIGHT = 32 };

static VekProc entry[VEKIF_SLOT_COUNT];

/* Loads the module by full path and fills the entry table. */
static int load_driver(const char* path) {
    VekIFSetupExFn setup;
    int32_t number = 0;
#ifdef _WIN32
    HMODULE module = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return -1;
    setup = (VekIFSetupExFn)(void*)GetProcAddress(module, "VekIFSetupEx");
#else
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) return -1;
    *(void**)&setup = dlsym(module, "VekIFSetupEx");
#endif
    if (!setup) return -1;
    return setup(&number, entry, VEKIF_SLOT_COUNT);
}

/* Finds the tag in the list, or adds a new one of the given type. */
static VektTag tag_in(VektTagList list, int32_t id, int32_t type) {
    VektTag tag = VektTagListFind(list, id);
    if (!tag) {
        tag = VektTagCreate(id, type, 0);
        if (tag && VektTagListAdd(list, tag) != 0) {
            VektTagDestroy(tag);
            tag = NULL;
        }
    }
    return tag;
}

static int set_long(VektTagList list, int32_t id, int32_t value) {
    VektTag tag = tag_in(list, id, VEKT_LONG);
    return tag ? VektTagSetValue(tag, value) : -1;
}

/* A new instance with its document open on `name`. */
static PngInstance* open_document(const char* name, int32_t openFlags) {
    PngInstance* instance = NULL;
    VektTagList doc;
    int32_t status;
    if (((VekPngNewFn)entry[VEKIF_NEW])(&instance) != 0 || !instance) return NULL;
    doc = ((VekPngDocTagsFn)entry[VEKIF_DOC_TAGS])(instance);
    /* Every open parameter must be there; BaseUrl 0 means no base URL. */
    if (!doc || VektTagSetText(tag_in(doc, VEKT_FILE_NAME, VEKT_ASCII), name) != 0 ||
        set_long(doc, VEKT_FILE_FORMAT, VEKPNG_FORMAT_CODE) != 0 || set_long(doc, VEKT_OPEN_ARGUMENT, 0) != 0 ||
        set_long(doc, VEKT_BASE_URL, 0) != 0 || set_long(doc, VEKT_OPEN_FLAGS, openFlags) != 0) {
        ((VekPngInstanceFn)entry[VEKIF_FREE])(instance);
        return NULL;
    }
    status = ((VekPngInstanceFn)entry[VEKIF_DOC_OPEN])(instance);
    if (status != 0) {
        fprintf(stderr, "%s: document open failed: %d\n", name, (int)status);
        ((VekPngInstanceFn)entry[VEKIF_FREE])(instance);
        return NULL;
    }
    return instance;
}

static void close_document(PngInstance* instance) {
    ((VekPngInstanceFn)entry[VEKIF_DOC_CLOSE])(instance);
    ((VekPngInstanceFn)entry[VEKIF_FREE])(instance);
}

static int write_image(const char* name, const uint8_t* pixels) {
    PngInstance* instance = open_document(name, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING);
    PngPage* page = NULL;
    VektTagList tags;
    int status = -1;
    if (!instance) return -1;
    /* Any of the three low bits of the mode opens the page for writing. */
    if (((VekPngPageOpenFn)entry[VEKIF_PAGE_OPEN])(instance, &page, 1, 1) == 0 && page) {
        tags = ((VekPngPageTagsFn)entry[VEKIF_PAGE_TAGS])(page);
        status = set_long(tags, VEKT_IMAGE_WIDTH, WIDTH) | set_long(tags, VEKT_IMAGE_LENGTH, HEIGHT) |
                 set_long(tags, VEKT_BITS_PER_SAMPLE, 8) | set_long(tags, VEKT_SAMPLES_PER_PIXEL, 1) |
                 set_long(tags, VEKT_PHOTOMETRIC, 1); /* 1: black is zero */
        /* Rows may go in pieces of any size; here the whole image at once. The
         * result counts the compressed bytes that reached the file (0 is fine:
         * the compressor may hold them until close), or is negative. */
        if (status == 0 && ((VekPngPageWriteFn)entry[VEKIF_PAGE_WRITE])(page, pixels, WIDTH * HEIGHT) < 0)
            status = -1;
        /* Close finishes the file; a failure there means the file is not whole. */
        if (((VekPngPageFn)entry[VEKIF_PAGE_CLOSE])(page) != 0) status = -1;
    }
    if (status != 0) fprintf(stderr, "write failed: %d\n", (int)((VekPngInstanceFn)entry[VEKIF_ERROR])(instance));
    close_document(instance);
    return status;
}

static int read_image(const char* name, uint8_t* pixels) {
    PngInstance* instance = open_document(name, 0);
    PngPage* page = NULL;
    int32_t width = 0, got = 0, n;
    int status = -1;
    if (!instance) return -1;
    if (((VekPngPageOpenFn)entry[VEKIF_PAGE_OPEN])(instance, &page, 1, 0) == 0 && page) {
        VektTagList tags = ((VekPngPageTagsFn)entry[VEKIF_PAGE_TAGS])(page);
        VektTagGetValue(VektTagListFind(tags, VEKT_IMAGE_WIDTH), &width);
        if (width == WIDTH) {
            /* A read returns the bytes delivered, or -1 with the code in VekPngError. */
            while (got < WIDTH * HEIGHT &&
                   (n = ((VekPngPageReadFn)entry[VEKIF_PAGE_READ])(page, pixels + got,
                                                                  (uint32_t)(WIDTH * HEIGHT - got))) > 0)
                got += n;
            if (got == WIDTH * HEIGHT) status = 0;
        }
        ((VekPngPageFn)entry[VEKIF_PAGE_CLOSE])(page);
    }
    close_document(instance);
    return status;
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
