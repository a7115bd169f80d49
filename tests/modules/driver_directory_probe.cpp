// A host that loads the driver by the path it is given, relative ones
// included, optionally changes its directory, and then asks the driver's own
// table for a "mem:" name and an http URL, so that the driver loads the
// memory-stream module and the Internet library. It prints the full path of
// every such module now in the process, one "zrramn PATH" or "wininet PATH"
// line each, for the test to see where they came from.
//
//   driver_directory_probe DRIVER [DIRECTORY]
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "vekpng/vekpng.h"

namespace {

int PrintModule(struct dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name;
    const char* leaf = name ? std::strrchr(name, '/') : nullptr;
    leaf = leaf ? leaf + 1 : name;
    if (!leaf) return 0;
    const char* kind = std::strcmp(leaf, "libzrramn.so") == 0    ? "zrramn"
                       : std::strcmp(leaf, "libwininet.so") == 0 ? "wininet"
                                                                  : nullptr;
    char full[PATH_MAX];
    if (kind) std::printf("%s %s\n", kind, realpath(name, full) ? full : name);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* driver = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    if (argc > 2 && chdir(argv[2]) != 0) return 1;
    auto create = reinterpret_cast<VekPngNewFn>(dlsym(driver, "VekPngNew"));
    auto table = reinterpret_cast<VekPngGetIOFnsFn>(dlsym(driver, "VekPngGetIOFnsW"));
    auto release = reinterpret_cast<VekPngInstanceFn>(dlsym(driver, "VekPngFree"));
    PngInstance* instance = nullptr;
    if (!create || !table || !release || create(&instance) != 0) return 1;
    IOFns io = {};
    if (table(instance, &io) != 0) return 1;
    release(instance);
    // Neither names a stream that is there; only the loads matter.
    for (const char16_t* name : {u"mem:probe", u"http://127.0.0.1:9/probe.png"}) {
        const int32_t handle = io.openFn(name, 0, 0, nullptr, 0);
        if (handle > 0) io.closeFn(handle);
    }
    dl_iterate_phdr(PrintModule, nullptr);
    return 0;
}
