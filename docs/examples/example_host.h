/* What every example host does the same way: load the driver module and fill
 * the entry table, find or set tags, open and close a document and its page,
 * move rows, and say what a failure code means. Each example is one C file with this
 * header beside it. Its functions are static inline, so a host that takes
 * only some of them compiles without warnings.
 *
 * The tag operations (VektTag...) come from the host tag library the example
 * links (the stand-in zrtiffn, installed beside the driver). */
#ifndef EXAMPLE_HOST_H
#define EXAMPLE_HOST_H

#include <stdio.h>
#include <string.h>

#include <vekpng/vekpng.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

static VekProc entry[VEKIF_SLOT_COUNT];

/* The entry table's slots, cast to their types. */
#define DRIVER(slot, type) ((type)entry[slot])

/* Loads the module by full path and fills the entry table. 0 or -1. */
static inline int load_driver(const char* path) {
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
    return setup(&number, entry, VEKIF_SLOT_COUNT) == 0 ? 0 : -1;
}

/* Every example takes MODULE and one more argument, and loads the driver
 * first: 0, or the exit status to end with (2 for a usage error). */
static inline int start(int argc, char** argv, const char* usage) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    if (load_driver(argv[1]) != 0) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    return 0;
}

/* Prints "what: CODE: text" on stderr and gives 1, an exit status. */
static inline int fail(const char* what, int32_t code) {
    fprintf(stderr, "%s: %d: %s\n", what, (int)code, VekCodeText(code));
    return 1;
}

/* Finds the tag in the list, or adds a new one of the given type. A page
 * opened for writing already holds its tags (with no values): they are set,
 * never added a second time. */
static inline VektTag tag_in(VektTagList list, int32_t id, int32_t type) {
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

static inline int32_t set_long(VektTagList list, int32_t id, int32_t value) {
    VektTag tag = tag_in(list, id, VEKT_LONG);
    return tag ? VektTagSetValue(tag, value) : VEK_E_GENERAL;
}

/* The tags every page written needs, set in the tags the page already has
 * (PhotometricInterpretation: 0 or 1 gray, 2 RGB, 3 palette). */
static inline int32_t set_image_tags(VektTagList tags, int32_t width, int32_t height, int32_t bits, int32_t samples,
                                     int32_t photometric) {
    int32_t status = set_long(tags, VEKT_IMAGE_WIDTH, width);
    if (status == 0) status = set_long(tags, VEKT_IMAGE_LENGTH, height);
    if (status == 0) status = set_long(tags, VEKT_BITS_PER_SAMPLE, bits);
    if (status == 0) status = set_long(tags, VEKT_SAMPLES_PER_PIXEL, samples);
    if (status == 0) status = set_long(tags, VEKT_PHOTOMETRIC, photometric);
    return status;
}

/* The first value of a tag of the list, or `otherwise` when it has none. */
static inline int32_t tag_value(VektTagList list, int32_t id, int32_t otherwise) {
    int32_t value = otherwise;
    VektTag tag = VektTagListFind(list, id);
    if (tag && VektTagGetValue(tag, &value) != 0) value = otherwise;
    return value;
}

/* A new instance with its document open on `name` (a path, a URL or a
 * "mem:" name): 0, or the code. VekPngNew makes FileName and OpenFlags; the
 * open needs FileFormat, OpenArgument and BaseUrl as well. */
static inline int32_t open_document(const char* name, int32_t openFlags, PngInstance** instanceOut) {
    PngInstance* instance = NULL;
    VektTagList doc;
    int32_t status = DRIVER(VEKIF_NEW, VekPngNewFn)(&instance);
    if (status != 0 || !instance) return status != 0 ? status : VEK_E_NO_MEMORY;
    doc = DRIVER(VEKIF_DOC_TAGS, VekPngDocTagsFn)(instance);
    /* BaseUrl 0: no base URL. */
    status = doc ? VektTagSetText(tag_in(doc, VEKT_FILE_NAME, VEKT_ASCII), name) : VEK_E_GENERAL;
    if (status == 0) status = set_long(doc, VEKT_FILE_FORMAT, VEKPNG_FORMAT_CODE);
    if (status == 0) status = set_long(doc, VEKT_OPEN_ARGUMENT, 0);
    if (status == 0) status = set_long(doc, VEKT_BASE_URL, 0);
    if (status == 0) status = set_long(doc, VEKT_OPEN_FLAGS, openFlags);
    if (status == 0) status = DRIVER(VEKIF_DOC_OPEN, VekPngInstanceFn)(instance);
    if (status != 0) {
        DRIVER(VEKIF_FREE, VekPngInstanceFn)(instance);
        return status;
    }
    *instanceOut = instance;
    return 0;
}

/* The document `name` and its one page, opened for writing (a new file,
 * replacing one that is there) or for reading: 0, or the code. A page opened
 * for writing gives empty tags to fill; one opened for reading, tags that
 * describe the rows it delivers. */
static inline int32_t open_page(const char* name, int writing, PngInstance** instanceOut, PngPage** pageOut) {
    PngInstance* instance = NULL;
    int32_t status = open_document(name, writing ? VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING : 0, &instance);
    if (status != 0) return status;
    /* Any of the three low bits of the mode opens the page for writing. */
    status = DRIVER(VEKIF_PAGE_OPEN, VekPngPageOpenFn)(instance, pageOut, 1, writing ? 1 : 0);
    if (status != 0) {
        DRIVER(VEKIF_DOC_CLOSE, VekPngInstanceFn)(instance);
        DRIVER(VEKIF_FREE, VekPngInstanceFn)(instance);
        return status;
    }
    *instanceOut = instance;
    return 0;
}

/* Closes the page, then the document, and gives `status`, or the code of a
 * close that failed. After writing, the page's close is what finishes the
 * file: a failure there means the file is not whole. */
static inline int32_t close_page(PngInstance* instance, PngPage* page, int32_t status) {
    if (DRIVER(VEKIF_PAGE_CLOSE, VekPngPageFn)(page) != 0 && status == 0)
        status = DRIVER(VEKIF_ERROR, VekPngInstanceFn)(instance);
    DRIVER(VEKIF_DOC_CLOSE, VekPngInstanceFn)(instance);
    DRIVER(VEKIF_FREE, VekPngInstanceFn)(instance);
    return status;
}

/* The page's rows, `count` bytes at a time, after the page's tags. */
static inline int32_t write_rows(PngInstance* instance, PngPage* page, const uint8_t* rows, int32_t count) {
    /* The result counts the compressed bytes that reached the file (0 is
     * fine: the compressor may hold them until close), or is negative. */
    if (DRIVER(VEKIF_PAGE_WRITE, VekPngPageWriteFn)(page, rows, count) < 0)
        return DRIVER(VEKIF_ERROR, VekPngInstanceFn)(instance);
    return 0;
}

/* Reads `count` bytes of rows (all of them, or less), or gives the code.
 * A read returns the bytes delivered, or -1 with the code in VekPngError. */
static inline int32_t read_rows(PngInstance* instance, PngPage* page, uint8_t* rows, uint32_t count) {
    uint32_t got = 0;
    while (got < count) {
        int32_t n = DRIVER(VEKIF_PAGE_READ, VekPngPageReadFn)(page, rows + got, count - got);
        if (n < 0) return DRIVER(VEKIF_ERROR, VekPngInstanceFn)(instance);
        if (n == 0) return VEK_E_NO_MORE_DATA;
        got += (uint32_t)n;
    }
    return 0;
}

#endif
