// Tag lists: lookup by id and position, ownership of their tags, and
// templates applied to them. Run under ASan, the ownership cases also show
// that a destroyed list frees each tag exactly once.
#include <gtest/gtest.h>

#include "vekpng/host.h"

namespace {

struct OwnedList {
    VektTagList list = nullptr;
    OwnedList() { EXPECT_EQ(VektTagListCreate(&list), VEKT_OK); }
    ~OwnedList() { VektTagListDestroy(list); }
};

VektTag AddNew(VektTagList list, int32_t id, int32_t type) {
    VektTag tag = VektTagCreate(id, type, 0);
    EXPECT_NE(tag, nullptr);
    EXPECT_EQ(VektTagListAdd(list, tag), VEKT_OK);
    return tag;
}

TEST(TagLists, FindCountAndGetAtFollowAddOrder) {
    OwnedList l;
    EXPECT_EQ(VektTagListCount(l.list), 0);
    EXPECT_EQ(VektTagListGetAt(l.list, 0), nullptr);
    VektTag name = AddNew(l.list, VEKT_FILE_NAME, VEKT_ASCII);
    VektTag flags = AddNew(l.list, VEKT_OPEN_FLAGS, VEKT_LONG);
    VektTag width = AddNew(l.list, VEKT_IMAGE_WIDTH, VEKT_LONG);
    EXPECT_EQ(VektTagListCount(l.list), 3);
    EXPECT_EQ(VektTagListGetAt(l.list, 0), name);
    EXPECT_EQ(VektTagListGetAt(l.list, 1), flags);
    EXPECT_EQ(VektTagListGetAt(l.list, 2), width);
    EXPECT_EQ(VektTagListFind(l.list, VEKT_OPEN_FLAGS), flags);
    EXPECT_EQ(VektTagListFind(l.list, VEKT_IMAGE_WIDTH), width);
    EXPECT_EQ(VektTagListFind(l.list, VEKT_FILE_FORMAT), nullptr);
    // Ids beyond 16 bits never alias a tag: 4104 + 65536 is not FileName.
    EXPECT_EQ(VektTagListFind(l.list, VEKT_FILE_NAME + 65536), nullptr);
    EXPECT_EQ(VektTagListFind(l.list, -1), nullptr);
    EXPECT_EQ(VektTagListGetAt(l.list, 3), nullptr);
    EXPECT_EQ(VektTagListGetAt(l.list, -1), nullptr);
}

TEST(TagLists, ManyTagsStayFindable) {
    OwnedList l;
    for (int32_t id = 0; id < 2000; ++id) {
        VektTag tag = AddNew(l.list, id, VEKT_LONG);
        ASSERT_EQ(VektTagSetValue(tag, id * 3), VEKT_OK);
    }
    EXPECT_EQ(VektTagListCount(l.list), 2000);
    for (int32_t id = 0; id < 2000; id += 97) {
        int32_t v = -1;
        ASSERT_EQ(VektTagGetValue(VektTagListFind(l.list, id), &v), VEKT_OK);
        EXPECT_EQ(v, id * 3);
        EXPECT_EQ(VektTagListGetAt(l.list, id), VektTagListFind(l.list, id));
    }
}

TEST(TagLists, TagsWithValuesAreFreedWithTheirList) {
    VektTagList list = nullptr;
    ASSERT_EQ(VektTagListCreate(&list), VEKT_OK);
    VektTag map = AddNew(list, VEKT_COLOR_MAP, VEKT_SHORT);
    ASSERT_EQ(VektTagSetCount(map, 768), VEKT_OK);
    VektTag name = AddNew(list, VEKT_FILE_NAME, VEKT_ASCII);
    ASSERT_EQ(VektTagSetTextW(name, u"n.png", -1), VEKT_OK);
    AddNew(list, VEKT_X_RESOLUTION, VEKT_RATIONAL);
    // A tag in a list belongs to the list: it cannot be freed on its own.
    EXPECT_EQ(VektTagDestroy(map), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListDestroy(list), VEKT_OK);  // ASan reports a leak or a double free here
}

TEST(TagLists, AddsThatWouldShareOrDuplicateAreRefused) {
    OwnedList a, b;
    VektTag tag = AddNew(a.list, VEKT_IMAGE_WIDTH, VEKT_LONG);
    // The same tag again, in this list or another: two owners would free it twice.
    EXPECT_EQ(VektTagListAdd(a.list, tag), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListAdd(b.list, tag), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListCount(b.list), 0);

    // A second tag with an id already present: refused, and the caller,
    // still its owner, frees it.
    VektTag twin = VektTagCreate(VEKT_IMAGE_WIDTH, VEKT_SHORT, 0);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(VektTagListAdd(a.list, twin), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListFind(a.list, VEKT_IMAGE_WIDTH), tag);
    EXPECT_EQ(VektTagListCount(a.list), 1);
    EXPECT_EQ(VektTagDestroy(twin), VEKT_OK);
}

TEST(TagLists, NullArgumentsGiveNegativeStatusOrNull) {
    VektTag tag = VektTagCreate(VEKT_IMAGE_WIDTH, VEKT_LONG, 0);
    EXPECT_EQ(VektTagListCreate(nullptr), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListDestroy(nullptr), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListAdd(nullptr, tag), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListCount(nullptr), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListFind(nullptr, VEKT_IMAGE_WIDTH), nullptr);
    EXPECT_EQ(VektTagListGetAt(nullptr, 0), nullptr);
    OwnedList l;
    EXPECT_EQ(VektTagListAdd(l.list, nullptr), VEKT_E_INVALID);
    EXPECT_EQ(VektTagDestroy(nullptr), VEKT_E_INVALID);
    EXPECT_EQ(VektTagDestroy(tag), VEKT_OK);
}

TEST(TagLists, TemplateSetsExistingTagsAndAddsMissingOnesAsLong) {
    OwnedList l;
    VektTag bits = AddNew(l.list, VEKT_BITS_PER_SAMPLE, VEKT_SHORT);
    VektTagTemplate t = {};
    t.count = 3;
    t.pairs[0] = {VEKT_COMPRESSION, 1};
    t.pairs[1] = {VEKT_BITS_PER_SAMPLE, 8};
    t.pairs[2] = {VEKT_SAMPLES_PER_PIXEL, 3};
    ASSERT_EQ(VektTagListApplyTemplate(l.list, &t), VEKT_OK);
    EXPECT_EQ(VektTagListCount(l.list), 3);
    EXPECT_EQ(VektTagListFind(l.list, VEKT_BITS_PER_SAMPLE), bits);
    int32_t v = 0, type = 0;
    ASSERT_EQ(VektTagGetValue(bits, &v), VEKT_OK);
    EXPECT_EQ(v, 8);
    VektTag spp = VektTagListFind(l.list, VEKT_SAMPLES_PER_PIXEL);
    ASSERT_EQ(VektTagGetValue(spp, &v), VEKT_OK);
    ASSERT_EQ(VektTagGetType(spp, &type), VEKT_OK);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(type, VEKT_LONG);

    // A bad pair anywhere leaves the list as it was.
    VektTagTemplate bad = {};
    bad.count = 2;
    bad.pairs[0] = {VEKT_PHOTOMETRIC, 2};
    bad.pairs[1] = {70000, 1};
    EXPECT_EQ(VektTagListApplyTemplate(l.list, &bad), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListFind(l.list, VEKT_PHOTOMETRIC), nullptr);
    bad.count = VEKT_TEMPLATE_MAX_PAIRS + 1;
    EXPECT_EQ(VektTagListApplyTemplate(l.list, &bad), VEKT_E_INVALID);
    bad.count = -1;
    EXPECT_EQ(VektTagListApplyTemplate(l.list, &bad), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListApplyTemplate(l.list, nullptr), VEKT_E_INVALID);
    EXPECT_EQ(VektTagListCount(l.list), 3);
}

}  // namespace
