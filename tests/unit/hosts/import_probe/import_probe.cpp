// Links against zrtiffn and zrloc the way the driver does (zrtiffn_import,
// zrloc_import) and calls every operation the driver imports. On Windows its
// import table must name the operations of zrtiffn.dll and zrloc.dll by
// ordinal only; check_import_table.cmake reads that table, and running the
// program shows that the ordinals resolve to the right operations. Prints "ok" and exits 0 when every call gave what it should.
#include <cstdio>
#include <cstring>

#include "vekpng/host.h"
#include "vekpng/localisation.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

int32_t VEK_CALL Describe(const void*, VekHostValue, void* templateOut) {
    VektTagTemplate* t = static_cast<VektTagTemplate*>(templateOut);
    t->count = 1;
    t->pairs[0].tagId = VEKT_COMPRESSION;
    t->pairs[0].value = 1;
    return 0;
}

}  // namespace

int main() {
    VektTagList list = nullptr;
    Check(VektTagListCreate(&list) == VEKT_OK && list, "VektTagListCreate");
    VektTag width = VektTagCreate(VEKT_IMAGE_WIDTH, VEKT_LONG, 0);
    Check(width != nullptr, "VektTagCreate");
    Check(VektTagListAdd(list, width) == VEKT_OK, "VektTagListAdd");
    Check(VektTagListFind(list, VEKT_IMAGE_WIDTH) == width, "VektTagListFind");
    Check(VektTagListCount(list) == 1, "VektTagListCount");
    Check(VektTagListGetAt(list, 0) == width, "VektTagListGetAt");
    Check(VektTagSetValue(width, 640) == VEKT_OK, "VektTagSetValue");
    int32_t value = 0;
    Check(VektTagGetValue(width, &value) == VEKT_OK && value == 640, "VektTagGetValue");
    Check(VektTagSetFlags(width, 0x14) == VEKT_OK, "VektTagSetFlags");
    uint32_t flags = 0;
    Check(VektTagGetFlags(width, &flags) == VEKT_OK && flags == 0x14, "VektTagGetFlags");
    Check(VektTagSetCount(width, 3) == VEKT_OK, "VektTagSetCount");
    int32_t count = 0;
    Check(VektTagGetCount(width, &count) == VEKT_OK && count == 3, "VektTagGetCount");
    const uint32_t resolution[2] = {7, 2};
    Check(VektTagSetValues(width, 2, VEKT_RATIONAL, 1, resolution) == VEKT_OK, "VektTagSetValues");
    uint16_t shorts[3] = {1, 1, 1};
    Check(VektTagGetValues(width, 0, VEKT_SHORT, 3, shorts) == VEKT_OK && shorts[0] == 640 && shorts[1] == 0 &&
              shorts[2] == 4,
          "VektTagGetValues");

    VektFormatRecord format;
    std::memset(&format, 0, sizeof format);
    format.name = "Probe (*.PRB)\0*.prb";
    format.subformatCount = 1;
    format.subformats[0].name = "Only";
    int32_t formats = 0;
    Check(GetFormatCountProc(VekHostValue(&formats), 0, 0, 1, &format) == 1 && formats == 1, "GetFormatCountProc");
    char name[16] = {};
    VektTagTemplate tmpl;
    Check(GetFormatNameProc(0, VEKT_SELECT_SUBFORMAT(0, 0), VekHostValue(name), sizeof name, VekHostValue(&tmpl), 1,
                            &format, Describe) == 0 &&
              std::strcmp(name, "Only") == 0 && tmpl.count == 1,
          "GetFormatNameProc");

    Check(VektTagListDestroy(list) == VEKT_OK, "VektTagListDestroy");

    // No translations are registered here: every text is its own.
    char text[8] = {};
    Check(LocGetLength("Binary") == 6, "LocGetLength");
    Check(LocGetText(text, "Binary", 4) == text && std::strcmp(text, "Bin") == 0, "LocGetText");
    int32_t size = 0;
    Check(LocFindText("Binary", &size) == nullptr && size == 7, "LocFindText");
    Check(LocLoadText(text, nullptr, sizeof text) == text && text[0] == '\0', "LocLoadText");
    if (failures) return 1;
    std::printf("ok\n");
    return 0;
}
