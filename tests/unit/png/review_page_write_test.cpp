// Page write faults found in review: a write page whose header has to be
// written again after another page was opened for writing on its document.
#include "page_fixture.h"

using namespace pagetest;

namespace {

// Opening a second page for writing clears the document's header flag, so
// the first page's next write starts the image again. It must start with a
// fresh row sized by the tags as they are now: the bytes of the old partial
// row are dropped, and neither the old buffers nor a row position beyond the
// new row survive (the old ones leaked and overran the new row buffer).
TEST(ReviewPageWrite, APageStartedAgainBeginsAFreshRow) {
    PageDoc doc;
    ASSERT_EQ(doc.CreateNew(), 0);
    ASSERT_EQ(doc.OpenPage(1), 0);
    PngPage* first = doc.page;
    FillWriteTags(VekPngPageTags(first), WriteFormat());  // 3 x 2 gray
    EXPECT_EQ(VekPngPageWrite(first, Bytes{1, 2}.data(), 2), 0);

    ASSERT_EQ(doc.OpenPage(1), 0);
    PngPage* second = doc.page;
    SetLong(VekPngPageTags(first), VEKT_IMAGE_WIDTH, 1);
    EXPECT_GE(VekPngPageWrite(first, Bytes{7}.data(), 1), 0);
    EXPECT_GE(VekPngPageWrite(first, Bytes{8}.data(), 1), 0);
    EXPECT_EQ(VekPngPageClose(first), 0);
    // The second page never wrote: its close leaves the file alone.
    doc.page = second;
    EXPECT_EQ(doc.ClosePage(), -1);

    ASSERT_EQ(doc.OpenPage(0), 0);
    EXPECT_EQ(LongValue(doc.Tags(), VEKT_IMAGE_WIDTH), 1);
    EXPECT_EQ(doc.ReadAll(), Bytes({7, 8}));
}

}  // namespace
