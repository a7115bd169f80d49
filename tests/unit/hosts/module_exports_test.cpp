// The loaded host module as a driver sees it: every operation found by name,
// the imported ones also by ordinal at the same address, and (on Windows)
// the version resource the driver's host check reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vekpng/host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

struct Export {
    const char* name;
    int ordinal;  // 0: by name only
};

const Export EXPORTS[] = {
    {"VektTagCreate", VEKT_ORD_TAG_CREATE},
    {"VektTagGetFlags", VEKT_ORD_TAG_GET_FLAGS},
    {"VektTagGetCount", VEKT_ORD_TAG_GET_COUNT},
    {"VektTagGetValues", VEKT_ORD_TAG_GET_VALUES},
    {"VektTagGetValue", VEKT_ORD_TAG_GET_VALUE},
    {"VektTagSetFlags", VEKT_ORD_TAG_SET_FLAGS},
    {"VektTagSetCount", VEKT_ORD_TAG_SET_COUNT},
    {"VektTagSetValues", VEKT_ORD_TAG_SET_VALUES},
    {"VektTagSetValue", VEKT_ORD_TAG_SET_VALUE},
    {"VektTagListCreate", VEKT_ORD_LIST_CREATE},
    {"VektTagListDestroy", VEKT_ORD_LIST_DESTROY},
    {"VektTagListFind", VEKT_ORD_LIST_FIND},
    {"VektTagListAdd", VEKT_ORD_LIST_ADD},
    {"VektTagListCount", VEKT_ORD_LIST_COUNT},
    {"VektTagListGetAt", VEKT_ORD_LIST_GET_AT},
    {"GetFormatCountProc", VEKT_ORD_GET_FORMAT_COUNT},
    {"GetFormatNameProc", VEKT_ORD_GET_FORMAT_NAME},
    {"VektTagUnicodeGetCount", 0},
    {"VektTagDestroy", 0},
    {"VektTagGetId", 0},
    {"VektTagGetType", 0},
    {"VektTagSetText", 0},
    {"VektTagSetTextW", 0},
    {"VektTagListApplyTemplate", 0},
    {"VektGetFileVersion", 0},
};

#ifdef _WIN32

HMODULE HostModule() { return GetModuleHandleA("zrtiffn.dll"); }

TEST(HostModule, EveryOperationByNameAndByOrdinalAtOneAddress) {
    HMODULE module = HostModule();
    ASSERT_NE(module, nullptr);
    for (const Export& e : EXPORTS) {
        SCOPED_TRACE(e.name);
        FARPROC byName = GetProcAddress(module, e.name);
        ASSERT_NE(byName, nullptr);
        if (e.ordinal) {
            FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
            EXPECT_EQ(byOrdinal, byName);
        }
    }
    // The unicode count is what the driver finds by name at run time; call it there.
    auto unicodeCount = reinterpret_cast<VektTagUnicodeGetCountFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "VektTagUnicodeGetCount")));
    VektTag tag = VektTagCreate(VEKT_FILE_NAME, VEKT_ASCII, 0);
    ASSERT_EQ(VektTagSetTextW(tag, u"ab", 2), VEKT_OK);
    int32_t units = 0;
    EXPECT_EQ(unicodeCount(tag, &units), VEKT_OK);
    EXPECT_EQ(units, 3);
    VektTagDestroy(tag);
}

// The fixed part of the version resource, found by its signature.
TEST(HostModule, VersionResourceSays51_180) {
    HMODULE module = HostModule();
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // VS_VERSION_INFO, RT_VERSION
    ASSERT_NE(info, nullptr);
    DWORD size = SizeofResource(module, info);
    const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, info)));
    ASSERT_NE(bytes, nullptr);
    const uint32_t signature = 0xFEEF04BD;
    bool found = false;
    for (DWORD at = 0; at + 16 <= size; at += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + at, 4);
        if (word != signature) continue;
        uint32_t ms, ls;
        std::memcpy(&ms, bytes + at + 8, 4);
        std::memcpy(&ls, bytes + at + 12, 4);
        EXPECT_EQ(ms, (51u << 16) | 180u);
        EXPECT_EQ(ls, 0u);
        found = true;
        break;
    }
    EXPECT_TRUE(found);
    // The FileVersion string the driver parses, in UTF-16, agrees with the export.
    std::string expected = VektGetFileVersion();
    std::u16string wide(expected.begin(), expected.end());
    std::u16string all(reinterpret_cast<const char16_t*>(bytes), size / 2);
    EXPECT_NE(all.find(wide), std::u16string::npos);
}

#else

TEST(HostModule, EveryOperationByNameIsTheLinkedOne) {
    void* module = dlopen("libzrtiffn.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << "the host module should already be loaded";
    for (const Export& e : EXPORTS) {
        SCOPED_TRACE(e.name);
        EXPECT_NE(dlsym(module, e.name), nullptr);
    }
    EXPECT_EQ(dlsym(module, "VektTagCreate"), reinterpret_cast<void*>(&VektTagCreate));
    EXPECT_EQ(dlsym(module, "GetFormatNameProc"), reinterpret_cast<void*>(&GetFormatNameProc));
    // Only the C operations leave the module.
    EXPECT_EQ(dlsym(module, "_ZN3vek9ResizeTagER10VektTagReci"), nullptr);
    dlclose(module);
}

#endif

TEST(HostModule, FileVersionText) { EXPECT_STREQ(VektGetFileVersion(), "51.180.0.0"); }

}  // namespace
