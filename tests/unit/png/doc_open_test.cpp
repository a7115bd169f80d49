// Document open against the core library, where the process-wide lookup of
// the host's VektTagUnicodeGetCount can be replaced: a host without it, and
// one whose count operation fails or reports fewer units than the text has.
#include <gtest/gtest.h>

#include <string>

#include "common/memory_stream.h"
#include "png/doc_tags.h"
#include "png/instance.h"
#include "vekpng/vekpng.h"

using namespace vek;

namespace {

// Fails without storing a count, so the open has to stop at the status.
int32_t VEK_CALL CountFails(VektTag, int32_t*) { return -4500; }
// Claims 3 units for "wide.png", which has 8, so the name that reaches the stream shows whether
// the count was respected.
int32_t VEK_CALL CountThree(VektTag, int32_t* count) {
    *count = 3;
    return 0;
}

class UnicodeNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        vekhost::MemoryStreamReset();
        ASSERT_EQ(VekPngNew(&instance), 0);
        ASSERT_EQ(VekPngSetIOFns(instance, &table), 0);
        VektTagList tags = VekPngDocTags(instance);
        // These three tags are created and added here, while the flags and the file name below are
        // looked up, since the instance's list already holds them.
        for (int32_t id : {VEKT_FILE_FORMAT, VEKT_OPEN_ARGUMENT, VEKT_BASE_URL}) {
            VektTag tag = VektTagCreate(id, VEKT_LONG, 0);
            ASSERT_EQ(VektTagListAdd(tags, tag), 0);
            ASSERT_EQ(VektTagSetValue(tag, 0), 0);
        }
        ASSERT_EQ(VektTagSetValue(VektTagListFind(tags, VEKT_OPEN_FLAGS), 0), 0);
        ASSERT_EQ(VektTagSetTextW(VektTagListFind(tags, VEKT_FILE_NAME), u"wide.png", -1), 0);
    }
    // The instance is freed before the memory stream is reset, while the operations it was given
    // still have their state.
    void TearDown() override {
        VekPngFree(instance);
        PngSetUnicodeCountLookup(false, nullptr);  // the next user looks the host up again
        vekhost::MemoryStreamReset();
    }
    std::u16string NameOpened() {
        auto calls = vekhost::MemoryStreamCalls();
        return calls.empty() ? u"<none>" : calls.back().wideName;
    }

    IOFns table = vekhost::MemoryStreamTable(4);
    PngInstance* instance = nullptr;
};

TEST_F(UnicodeNameTest, CountComesFromTheHostsFunction) {
    struct Case {
        const char* name;
        // Tells two null functions apart: false leaves the real lookup in place, true makes the
        // host appear to lack the function.
        bool replace;
        VektTagUnicodeGetCountFn fn;
        int32_t result;
        std::u16string opened;
    } cases[] = {
        {"host module offers it", false, nullptr, VEK_E_NOT_FOUND, u"wide.png"},
        {"host module lacks it", true, nullptr, VEK_E_MISSING_FUNCTION, u"<none>"},
        {"its status is passed on", true, CountFails, -4500, u"<none>"},
        {"its count bounds the read", true, CountThree, VEK_E_NOT_FOUND, u"wid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vekhost::MemoryStreamReset();
        PngSetUnicodeCountLookup(c.replace, c.fn);
        EXPECT_EQ(VekPngDocOpen(instance), c.result);
        EXPECT_EQ(VekPngError(instance), c.result);
        EXPECT_EQ(NameOpened(), c.opened);
    }
}

TEST_F(UnicodeNameTest, DocumentWithoutTagListIsMissingItsTags) {
    PngInstance* bare = nullptr;
    // Passing null for the tag list makes an instance without one, which the open must report and
    // which must still be freeable afterwards.
    ASSERT_EQ(VekPngNew2(&bare, nullptr), 0);
    EXPECT_EQ(VekPngDocOpen(bare), VEK_E_MISSING_TAG);
    EXPECT_EQ(VekPngFree(bare), 0);
}

}  // namespace
