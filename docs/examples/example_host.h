/* What every example host does the same way: load the driver module and fill
 * the entry table, find or add document tags, open and close a document,
 * and say what a failure code means. Each example is one C file with this
 * header beside it.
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
    return setup(&number, entry, VEKIF_SLOT_COUNT) == 0 ? 0 : -1;
}

/* Prints "what: CODE: text" on stderr and gives 1, an exit status. */
static int fail(const char* what, int32_t code) {
    fprintf(stderr, "%s: %d: %s\n", what, (int)code, VekCodeText(code));
    return 1;
}

/* Finds the tag in the list, or adds a new one of the given type. A page
 * opened for writing already holds its tags (with no values): they are set,
 * never added a second time. */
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

static int32_t set_long(VektTagList list, int32_t id, int32_t value) {
    VektTag tag = tag_in(list, id, VEKT_LONG);
    return tag ? VektTagSetValue(tag, value) : VEK_E_GENERAL;
}

/* The first value of a tag of the list, or `otherwise` when it has none. */
static int32_t tag_value(VektTagList list, int32_t id, int32_t otherwise) {
    int32_t value = otherwise;
    VektTag tag = VektTagListFind(list, id);
    if (tag && VektTagGetValue(tag, &value) != 0) value = otherwise;
    return value;
}

/* A new instance with its document open on `name` (a path, a URL or a
 * "mem:" name), or NULL after a message. VekPngNew makes FileName and
 * OpenFlags; the open needs FileFormat, OpenArgument and BaseUrl as well. */
static PngInstance* open_document(const char* name, int32_t openFlags) {
    PngInstance* instance = NULL;
    VektTagList doc;
    int32_t status = DRIVER(VEKIF_NEW, VekPngNewFn)(&instance);
    if (status != 0 || !instance) {
        fail("new instance", status);
        return NULL;
    }
    doc = DRIVER(VEKIF_DOC_TAGS, VekPngDocTagsFn)(instance);
    /* BaseUrl 0: no base URL. */
    status = doc ? VektTagSetText(tag_in(doc, VEKT_FILE_NAME, VEKT_ASCII), name) : VEK_E_GENERAL;
    if (status == 0) status = set_long(doc, VEKT_FILE_FORMAT, VEKPNG_FORMAT_CODE);
    if (status == 0) status = set_long(doc, VEKT_OPEN_ARGUMENT, 0);
    if (status == 0) status = set_long(doc, VEKT_BASE_URL, 0);
    if (status == 0) status = set_long(doc, VEKT_OPEN_FLAGS, openFlags);
    if (status == 0) status = DRIVER(VEKIF_DOC_OPEN, VekPngInstanceFn)(instance);
    if (status != 0) {
        fail(name, status);
        DRIVER(VEKIF_FREE, VekPngInstanceFn)(instance);
        return NULL;
    }
    return instance;
}

static void close_document(PngInstance* instance) {
    DRIVER(VEKIF_DOC_CLOSE, VekPngInstanceFn)(instance);
    DRIVER(VEKIF_FREE, VekPngInstanceFn)(instance);
}

/* Reads `count` bytes of rows (all of them, or less), or gives the code.
 * A read returns the bytes delivered, or -1 with the code in VekPngError. */
static int32_t read_rows(PngInstance* instance, PngPage* page, uint8_t* rows, uint32_t count) {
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
