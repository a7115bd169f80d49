// Documents through the loaded module, on in-memory streams: what document
// open hands the stream table, the state it leaves, and every way it fails.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace drivertest {
namespace {

using vekhost::MemoryCallKind;
using vekhost::MemoryFaults;

// Runs document open, close and free against in-memory streams, and checks the returned code, the
// instance's fields and the log of calls the stream table received. A test puts streams and faults
// under a name, sets the instance's tags, then calls DocOpen, which reads those tags and calls the
// table. The fixture's instance and tags are shared by all helpers, and a loop calls Fresh before
// a round that must not see the previous one's state. Tags and faults must be in place before the
// open they are meant to affect.
class DocumentTest : public DriverTest {
public:
    // Starts again with a new instance, as each case of a table needs.
    void Fresh() {
        TearDown();
        SetUp();
    }
    // The usual host preparation: name and every open parameter.
    void Prepare(const char* name, const DocParams& params = DocParams()) {
        SetName(tags, name);
        SetParams(tags, params);
    }
};

TEST_F(DocumentTest, ExistingPngIsOpenedAndMeasured) {
    std::vector<uint8_t> file = TinyPng();
    // The signature check reads only the start of the stream, while the length is taken from its
    // end, so the added bytes must show up in endMark and nowhere else.
    file.resize(37, 0);  // trailing bytes count towards the length
    vekhost::MemoryStreamPut("doc.png", file);
    DocParams params;
    // The three values are different and unusual so that one passed in another's place is noticed.
    // FileFormat is not judged when an existing stream is opened: 0x55 goes through to the table
    // as it is.
    params.fileFormat = 0x55;
    params.openArgument = 0x77;
    // Create is allowed here, yet no create may follow, because the open of the existing stream
    // succeeds first.
    params.openFlags = VEKPNG_OPEN_CREATE | 0x22;
    Prepare("doc.png", params);

    ASSERT_EQ(driver().DocOpen(instance), 0);
    EXPECT_GT(instance->handle, 0);
    // The open leaves the position just past the 8-byte PNG signature, which is also where the
    // chunks begin. The seek to the end that measured the length must therefore have been undone.
    EXPECT_EQ(instance->position, 8);
    EXPECT_EQ(instance->dataOffset, 8);
    EXPECT_EQ(instance->endMark, 37);
    EXPECT_EQ(instance->newDocument, 0);
    EXPECT_EQ(driver().PageCount(instance), 1);
    EXPECT_EQ(driver().Error(instance), 0);

    auto opens = Calls(MemoryCallKind::Open);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].wideName, u"doc.png");
    EXPECT_EQ(opens[0].formatCode, 0x55);
    EXPECT_EQ(opens[0].openArgument, 0x77);
    EXPECT_EQ(opens[0].baseUrl, nullptr);
    EXPECT_EQ(opens[0].flags, 0x22) << "the driver's own flag bits are not passed on";
    EXPECT_TRUE(Calls(MemoryCallKind::Create).empty());

    EXPECT_EQ(driver().DocClose(instance), 0);
    EXPECT_EQ(instance->handle, -1);
    EXPECT_EQ(vekhost::MemoryStreamOpenHandles(), 0);
    EXPECT_EQ(driver().DocClose(instance), 0);  // nothing left to close
    EXPECT_EQ(instance->endMark, 37);           // close keeps the bookkeeping
}

// Every way document open fails: the code comes back and is kept for
// VekPngError, and no stream stays open.
TEST_F(DocumentTest, FailuresAreReturnedAndRecorded) {
    // One way to fail: prepare runs on a fresh fixture and sets up streams and tags, and code is
    // both the expected return value and the expected VekPngError value.
    struct Case {
        const char* name;
        std::function<void(DocumentTest&)> prepare;
        int32_t code;
        bool streamWasOpened;  // handle -1 afterwards rather than the code
    };
    // Faults are kept by stream name, so they can also be set for a stream that doesn't exist yet,
    // as the create case does with new.png.
    auto withFaults = [](const char* name, const std::vector<uint8_t>& bytes, MemoryFaults faults) {
        vekhost::MemoryStreamPut(name, bytes);
        vekhost::MemoryStreamSetFaults(name, faults);
    };
    // Replaces the fixture's instance with one made from a list that lacks the given tag. The
    // fixture's tags member is not pointed at the new list, so a case that uses this must not call
    // Prepare afterwards.
    auto dropTag = [](DocumentTest& t, int32_t id) {
        // A list made by the host without that one tag.
        VektTagList list = nullptr;
        // A failed ASSERT in this lambda returns from the lambda alone; the loop over the cases
        // stops the test through its HasFatalFailure check.
        ASSERT_EQ(VektTagListCreate(&list), 0);
        SetName(list, "doc.png");
        SetParams(list, DocParams());
        VektTagList bare = nullptr;
        ASSERT_EQ(VektTagListCreate(&bare), 0);
        for (int32_t i = 0; i < VektTagListCount(list); ++i) {
            int32_t tagId = 0;
            VektTag tag = VektTagListGetAt(list, i);
            VektTagGetId(tag, &tagId);
            if (tagId == id) continue;
            int32_t type = 0;
            VektTagGetType(tag, &type);
            VektTag copy = VektTagCreate(tagId, type, 0);
            VektTagListAdd(bare, copy);
            // FileName is the one text tag in the list; the others are single long values and are
            // copied by number.
            if (tagId == VEKT_FILE_NAME)
                VektTagSetText(copy, "doc.png");
            else
                VektTagSetValue(copy, GetLong(list, tagId));
        }
        VektTagListDestroy(list);
        // The old instance is freed before New2 overwrites the pointer to it, or it would leak.
        t.driver().Free(t.instance);
        ASSERT_EQ(t.driver().New2(&t.instance, bare), 0);
        // A stream table belongs to an instance, so the replacement needs its own before DocOpen
        // can reach the in-memory streams.
        ASSERT_EQ(t.driver().SetIOFns(t.instance, vekhost::MemoryStreamTable(4)), 0);
        // The instance works on the caller's list, so the list must live until the instance is
        // freed. The loop's end destroys it after Free.
        t.borrowed = bare;
    };

    // The first seek of an open is the one to the start, before the signature is read; failing it
    // by number picks out that step.
    MemoryFaults seekAtStartFails;
    seekAtStartFails.seek.at = 1;
    seekAtStartFails.seek.code = VEK_E_SEEK_FAILED;
    MemoryFaults lengthSeekFails;
    lengthSeekFails.seek.at = 2;  // after the signature check's seek
    lengthSeekFails.seek.code = VEK_E_SEEK_FAILED;
    MemoryFaults openDenied;
    openDenied.open.at = 1;
    openDenied.open.code = VEK_E_ACCESS_DENIED;
    MemoryFaults createFails;
    createFails.open.at = 1;
    createFails.open.code = VEK_E_CREATE_FAILED;

    const Case cases[] = {
        {"not a PNG stream",
         [&](DocumentTest& t) {
             // 32 bytes are more than the signature needs, so the failure comes from the
             // comparison and not from a short read.
             withFaults("doc.png", std::vector<uint8_t>(32, 'x'), MemoryFaults());
             t.Prepare("doc.png");
         },
         VEK_E_UNSUPPORTED, true},
        {"stream shorter than the signature",
         [&](DocumentTest& t) {
             // The four bytes given are the right ones, but the signature has eight: the stream's
             // end must be reported as a short read and not as another format.
             withFaults("doc.png", {0x89, 'P', 'N', 'G'}, MemoryFaults());
             t.Prepare("doc.png");
         },
         VEK_E_SHORT_READ, true},
        {"seek to the start fails",
         [&](DocumentTest& t) {
             withFaults("doc.png", TinyPng(), seekAtStartFails);
             t.Prepare("doc.png");
         },
         VEK_E_SEEK_FAILED, true},
        {"length cannot be measured",
         [&](DocumentTest& t) {
             withFaults("doc.png", TinyPng(), lengthSeekFails);
             t.Prepare("doc.png");
         },
         VEK_E_SEEK_FAILED, true},
        {"FileName missing", [&](DocumentTest& t) { dropTag(t, VEKT_FILE_NAME); }, VEK_E_MISSING_TAG, false},
        {"FileFormat missing", [&](DocumentTest& t) { dropTag(t, VEKT_FILE_FORMAT); }, VEK_E_MISSING_TAG, false},
        {"OpenArgument missing", [&](DocumentTest& t) { dropTag(t, VEKT_OPEN_ARGUMENT); }, VEK_E_MISSING_TAG,
         false},
        {"BaseUrl missing", [&](DocumentTest& t) { dropTag(t, VEKT_BASE_URL); }, VEK_E_MISSING_TAG, false},
        {"OpenFlags missing", [&](DocumentTest& t) { dropTag(t, VEKT_OPEN_FLAGS); }, VEK_E_MISSING_TAG, false},
        {"host status of a tag read",
         [&](DocumentTest& t) {
             t.Prepare("doc.png");
             // The tag is still in the list but has no value. The host's own status for the read
             // must come back, not the driver's code for a missing tag.
             ASSERT_EQ(VektTagSetCount(VektTagListFind(t.tags, VEKT_OPEN_ARGUMENT), 0), 0);
         },
         VEKT_E_INVALID, false},
        {"create asked for another format",
         [&](DocumentTest& t) {
             DocParams p;
             // A foreign FileFormat is harmless when an existing stream is opened, but here
             // new.png doesn't exist and would have to be created, and the driver creates PNG
             // documents only.
             p.fileFormat = 0x120000;
             p.openFlags = VEKPNG_OPEN_CREATE;
             t.Prepare("new.png", p);
         },
         VEK_E_UNSUPPORTED, false},
        {"existing streams excluded, no create",
         [&](DocumentTest& t) {
             withFaults("doc.png", TinyPng(), MemoryFaults());
             DocParams p;
             // With existing streams excluded and no permission to create, there is nothing left
             // to try, although doc.png exists and is valid.
             p.openFlags = VEKPNG_OPEN_NO_EXISTING;
             t.Prepare("doc.png", p);
         },
         VEK_E_OPEN_FAILED, false},
        {"no such stream", [&](DocumentTest& t) { t.Prepare("missing.png"); }, VEK_E_NOT_FOUND, false},
        {"open refused by the stream",
         [&](DocumentTest& t) {
             withFaults("doc.png", TinyPng(), openDenied);
             t.Prepare("doc.png");
         },
         VEK_E_ACCESS_DENIED, false},
        {"create refused by the stream",
         [&](DocumentTest& t) {
             vekhost::MemoryStreamSetFaults("new.png", createFails);
             DocParams p;
             p.openFlags = VEKPNG_OPEN_CREATE;
             t.Prepare("new.png", p);
         },
         VEK_E_CREATE_FAILED, false},
        {"name longer than any path",
         [&](DocumentTest& t) {
             t.Prepare("doc.png");
             // Prepare has already set a usable name and every parameter, so the overlong name
             // that replaces it is the only cause left for the failure.
             SetNameW(t.tags, std::u16string(40000, u'a'));
         },
         VEK_E_UNSUPPORTED, false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        c.prepare(*this);
        if (HasFatalFailure()) return;
        EXPECT_EQ(driver().DocOpen(instance), c.code);
        EXPECT_EQ(driver().Error(instance), c.code);
        // A stream that was opened and then closed again leaves -1. If none was opened, the field
        // holds the failing code itself, so a negative handle doesn't always mean -1.
        EXPECT_EQ(instance->handle, c.streamWasOpened ? -1 : c.code);
        EXPECT_EQ(vekhost::MemoryStreamOpenHandles(), 0);
        // A failed open, even one that was meant to create, doesn't turn the instance into a new
        // document; only a create that succeeds brings the count to 0.
        EXPECT_EQ(driver().PageCount(instance), 1);
        // The order matters: the instance goes first because it may still use the borrowed list.
        // Clearing both pointers keeps the next Fresh and the final TearDown from releasing them
        // again.
        driver().Free(instance);
        instance = nullptr;
        if (borrowed) VektTagListDestroy(borrowed);
        borrowed = nullptr;
    }
}

TEST_F(DocumentTest, ExcludingExistingStreamsTouchesNoStream) {
    vekhost::MemoryStreamPut("doc.png", TinyPng());
    DocParams p;
    p.openFlags = VEKPNG_OPEN_NO_EXISTING;
    Prepare("doc.png", p);
    EXPECT_EQ(driver().DocOpen(instance), VEK_E_OPEN_FAILED);
    // The refusal is decided from the flags alone: the table isn't even asked whether the stream
    // exists.
    EXPECT_TRUE(vekhost::MemoryStreamCalls().empty());
    EXPECT_EQ(vekhost::MemoryStreamBytes("doc.png"), TinyPng());
}

TEST_F(DocumentTest, MissingStreamIsCreatedWhenAllowed) {
    DocParams p;
    p.openArgument = 0x4321;
    p.openFlags = VEKPNG_OPEN_CREATE | 0x1;
    Prepare("new.png", p);
    // Arbitrary marks that differ from what an open of an existing stream would store, so the
    // checks below can tell an untouched field from one that was reset.
    instance->position = 5;
    instance->endMark = 6;
    ASSERT_EQ(driver().DocOpen(instance), 0);
    EXPECT_TRUE(vekhost::MemoryStreamExists("new.png"));
    EXPECT_EQ(instance->newDocument, 1);
    EXPECT_EQ(instance->pageWritten, 0);
    EXPECT_EQ(driver().PageCount(instance), 0);
    int32_t flag = 0;
    EXPECT_EQ(driver().PageCheck(instance, &flag), 0);
    EXPECT_EQ(flag, 1);
    // The first page write rewinds; open leaves the bookkeeping alone.
    EXPECT_EQ(instance->position, 5);
    EXPECT_EQ(instance->endMark, 6);

    auto creates = Calls(MemoryCallKind::Create);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].wideName, u"new.png");
    // Create is told the PNG format code, whereas open gets the FileFormat tag's value.
    EXPECT_EQ(creates[0].formatCode, VEKPNG_FORMAT_CODE);
    EXPECT_EQ(creates[0].openArgument, 0x4321);
    EXPECT_EQ(creates[0].extraValue, 0);
    // The tag's remaining bit 0x1 is not handed to create, although open receives such bits
    // unchanged.
    EXPECT_EQ(creates[0].flags, 0);
    // The open is tried first and fails because the stream is absent; that failure is what leads
    // to the create.
    EXPECT_EQ(Calls(MemoryCallKind::Open).size(), 1u);
}

// Creating replaces what stands at the name: an existing stream whose open
// failed for a reason other than its absence is never emptied by a create.
TEST_F(DocumentTest, FailedOpenOfAnExistingStreamNeverFallsBackToCreate) {
    MemoryFaults faults;
    faults.open.at = 1;
    // Any code other than the one for an absent stream would do here. Create is allowed by the
    // flags, so the code alone must hold the driver back.
    faults.open.code = VEK_E_OUT_OF_RESOURCES;
    vekhost::MemoryStreamPut("doc.png", TinyPng());
    vekhost::MemoryStreamSetFaults("doc.png", faults);
    DocParams p;
    p.openFlags = VEKPNG_OPEN_CREATE;
    Prepare("doc.png", p);
    EXPECT_EQ(driver().DocOpen(instance), VEK_E_OUT_OF_RESOURCES);
    EXPECT_EQ(driver().Error(instance), VEK_E_OUT_OF_RESOURCES);
    EXPECT_TRUE(Calls(MemoryCallKind::Create).empty());
    EXPECT_EQ(vekhost::MemoryStreamBytes("doc.png"), TinyPng());
}

TEST_F(DocumentTest, BothFlagsReplaceAnExistingStream) {
    vekhost::MemoryStreamPut("doc.png", TinyPng());
    DocParams p;
    p.openFlags = VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING;
    Prepare("doc.png", p);
    ASSERT_EQ(driver().DocOpen(instance), 0);
    EXPECT_TRUE(Calls(MemoryCallKind::Open).empty());
    EXPECT_EQ(Calls(MemoryCallKind::Create).size(), 1u);
    // The driver writes nothing at open, not even the signature, so the replaced stream is empty
    // until a page is written.
    EXPECT_TRUE(vekhost::MemoryStreamBytes("doc.png").empty());
    EXPECT_EQ(driver().PageCount(instance), 0);
}

TEST_F(DocumentTest, SpecialOpen) {
    vekhost::MemoryStreamPut("doc.png", TinyPng());
    Prepare("doc.png");
    SetLong(tags, VEKT_SPECIAL_OPEN, 0);
    ASSERT_EQ(driver().DocOpen(instance), 0) << "SpecialOpen 0 changes nothing";
    int32_t handle = instance->handle;
    ASSERT_GT(handle, 0);

    // Make a failure for lastError to hold, then ask for a special open.
    instance->lastError = VEK_E_NOT_FOUND;
    SetLong(tags, VEKT_SPECIAL_OPEN, 1);
    EXPECT_EQ(driver().DocOpen(instance), VEK_E_UNSUPPORTED);
    // Unlike the failures in the table above, this refusal is returned but not recorded, which is
    // why a different code was planted in lastError.
    EXPECT_EQ(driver().Error(instance), VEK_E_NOT_FOUND);
    EXPECT_EQ(instance->handle, handle) << "the open document is left as it was";
    EXPECT_EQ(vekhost::MemoryStreamOpenHandles(), 1);
    EXPECT_EQ(Calls(MemoryCallKind::Open).size(), 1u);
}

TEST_F(DocumentTest, OpenWhileOpenClosesTheOldStreamFirst) {
    vekhost::MemoryStreamPut("a.png", TinyPng());
    vekhost::MemoryStreamPut("b.png", TinyPng());
    Prepare("a.png");
    ASSERT_EQ(driver().DocOpen(instance), 0);
    SetName(tags, "b.png");
    // There is no DocClose in between: the second open itself has to give up the handle of a.png,
    // or two streams would be open.
    ASSERT_EQ(driver().DocOpen(instance), 0);
    EXPECT_EQ(vekhost::MemoryStreamOpenHandles(), 1);
    EXPECT_EQ(vekhost::MemoryStreamStatsOf("a.png").closes, 1);
    // A reopen that fails leaves nothing open either.
    SetName(tags, "missing.png");
    // The old stream is closed before the new name is tried, so a failed reopen doesn't bring
    // b.png back.
    EXPECT_EQ(driver().DocOpen(instance), VEK_E_NOT_FOUND);
    EXPECT_EQ(vekhost::MemoryStreamOpenHandles(), 0);
}

// A one-pixel gray image: what a page can be opened for reading on.
std::vector<uint8_t> OnePixelPng() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1,
            8, 0, 0, 0, 0, 0x3A, 0x7E, 0x9B, 0x55, 0, 0, 0, 10, 'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 0x02, 0x00,
            0xFD, 0xFF, 0x00, 0x42, 0x00, 0x43, 0x00, 0x43, 0, 0, 0, 0};
}

TEST_F(DocumentTest, ClosingOrReopeningTheDocumentClosesItsReadPages) {
    vekhost::MemoryStreamPut("one.png", OnePixelPng());
    Prepare("one.png");
    auto pageOpen = driver().Slot<VekPngPageOpenFn>(VEKIF_PAGE_OPEN);
    for (bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopen" : "close");
        ASSERT_EQ(driver().DocOpen(instance), 0);
        PngPage* page = nullptr;
        ASSERT_EQ(pageOpen(instance, &page, 1, 0), 0);
        // The instance keeps its open pages in a circular list whose head is the pages member. A
        // head that points to itself means an empty list, so this shows that the page was linked
        // in.
        ASSERT_NE(instance->pages.next, &instance->pages);
        if (reopen) {
            // The reopen must release the page as a close does, while leaving exactly one stream
            // open: the new one.
            ASSERT_EQ(driver().DocOpen(instance), 0);
            EXPECT_EQ(vekhost::MemoryStreamOpenHandles(), 1);
        } else {
            ASSERT_EQ(driver().DocClose(instance), 0);
            EXPECT_EQ(vekhost::MemoryStreamOpenHandles(), 0);
        }
        // Both links are checked because unlinking a page has to repair both; a stale prev would
        // do harm at the next insertion.
        EXPECT_EQ(instance->pages.next, &instance->pages);
        EXPECT_EQ(instance->pages.prev, &instance->pages);
    }
}

// Every order in which a host may end a page, its document and the
// instance (page close, document close, free; anything after free is the
// host's error): a page being written is finished by whichever comes
// first, which reports its close's result (-1 and -4522 with rows missing),
// and the file is whole; a read page released by document close is refused
// by a later page close with -4501. Under the sanitizers: no freed memory
// touched, nothing leaked.
TEST_F(DocumentTest, EveryOrderOfClosingFinishesTheFileAndReleasesEverything) {
    auto pageOpen = driver().Slot<VekPngPageOpenFn>(VEKIF_PAGE_OPEN);
    auto pageClose = driver().Slot<VekPngPageFn>(VEKIF_PAGE_CLOSE);
    auto pageTags = driver().Slot<VekPngPageTagsFn>(VEKIF_PAGE_TAGS);
    auto pageRead = driver().Slot<VekPngPageReadFn>(VEKIF_PAGE_READ);
    auto pageWrite = driver().Slot<VekPngPageWriteFn>(VEKIF_PAGE_WRITE);
    auto pageReset = driver().Slot<VekPngPageFn>(VEKIF_PAGE_RESET);
    const std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6};  // 3 x 2 gray
    // Each letter is one call, made from left to right. The doubled D's check that a second
    // document close finds nothing to do and returns 0, both with the page still unclosed and
    // after its close.
    const char* orders[] = {"PDF", "DPF", "DF", "PF", "F", "DDPF", "PDDF"};
    for (int kind = 0; kind < 3; kind++) {  // read, write all rows, write one row of two
        for (const char* order : orders) {
            SCOPED_TRACE(std::string(kind == 0 ? "read" : kind == 1 ? "write" : "write, a row missing") + ", " +
                         order);
            // The previous order ended in a free, so each order needs a new instance.
            Fresh();
            const bool writing = kind > 0;
            if (writing) {
                DocParams p;
                p.openFlags = VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING | 3;
                Prepare("out.png", p);
            } else {
                vekhost::MemoryStreamPut("one.png", OnePixelPng());
                Prepare("one.png");
            }
            ASSERT_EQ(driver().DocOpen(instance), 0);
            PngPage* page = nullptr;
            ASSERT_EQ(pageOpen(instance, &page, 1, writing ? 1 : 0), 0);
            if (writing) {
                // The tags describe the row layout, so they are set before the first write: 3
                // pixels of 8 bits make 3 bytes a row, and the 6 bytes of rows are two of them.
                VektTagList t = pageTags(page);
                for (auto [id, value] : std::vector<std::pair<int32_t, int32_t>>{
                         {VEKT_IMAGE_WIDTH, 3}, {VEKT_IMAGE_LENGTH, 2}, {VEKT_BITS_PER_SAMPLE, 8}, {VEKT_PHOTOMETRIC, 1}})
                    SetLong(t, id, value);
                // Handing over 3 of the 6 bytes is no error at this point, as more could follow;
                // the shortage is reported when the page is finished.
                ASSERT_EQ(pageWrite(page, rows.data(), kind == 1 ? 6 : 3), 0);
            }
            const int32_t finished = kind == 2 ? -1 : 0;  // what finishing the written file reports
            bool pageClosed = false, documentClosed = false;
            for (const char* step = order; *step; ++step) {
                if (*step == 'P') {
                    // A written page that document close has already finished still gives its
                    // result here: in DPF with a row missing, D and P both return -1 and the free
                    // returns 0. A read page released that way gives the invalid parameter code
                    // instead.
                    const int32_t expected = !documentClosed ? (writing ? finished : 0)
                                                             : (writing ? finished : VEK_E_INVALID_PARAM);
                    EXPECT_EQ(pageClose(page), expected) << "page close";
                    if (expected == -1) {
                        EXPECT_EQ(driver().Error(instance), VEK_E_NO_MORE_DATA);
                    }
                    pageClosed = true;
                } else if (*step == 'D') {
                    // A page released by document close refuses every call but its close.
                    const int32_t expected = writing && !pageClosed && !documentClosed ? finished : 0;
                    // Document close reports the page's result only if it is the one that finishes
                    // the page; after a page close or an earlier document close it returns 0.
                    EXPECT_EQ(driver().DocClose(instance), expected) << "document close";
                    if (expected == -1) {
                        EXPECT_EQ(driver().Error(instance), VEK_E_NO_MORE_DATA);
                    }
                    // Page close ends the pointer's life, so the calls below are tried only while
                    // the host may still hold it. The page's memory must therefore outlast
                    // document close.
                    if (!pageClosed) {
                        uint8_t byte = 0;
                        // This entry returns a list and no code, so it can refuse only with null.
                        // None of the four calls may disturb the result a later page close still
                        // has to give.
                        EXPECT_EQ(pageTags(page), nullptr);
                        EXPECT_EQ(pageRead(page, &byte, 1), VEK_E_INVALID_PARAM);
                        EXPECT_EQ(pageWrite(page, &byte, 1), VEK_E_INVALID_PARAM);
                        EXPECT_EQ(pageReset(page), VEK_E_INVALID_PARAM);
                    }
                    documentClosed = true;
                } else {
                    // Free returns the result only where it comes first, in the order F; after P
                    // or D the page is already finished.
                    EXPECT_EQ(driver().Free(instance), writing && !pageClosed && !documentClosed ? finished : 0)
                        << "free";
                    instance = nullptr;
                }
            }
            // In PF and F the document is never closed by the host, so free has to close the
            // stream too.
            EXPECT_EQ(vekhost::MemoryStreamOpenHandles(), 0);
            if (!writing) continue;
            // The file holds the complete rows and says so.
            const std::vector<uint8_t> file = vekhost::MemoryStreamBytes("out.png");
            const std::vector<uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
            // The least a whole file can have: 8 bytes of signature, 25 of IHDR (13 of data and 12
            // of framing), 12 of framing for an IDAT chunk and the 12 of IEND, 57 in all.
            ASSERT_GE(file.size(), 8u + 25u + 12u + iend.size());
            EXPECT_TRUE(std::equal(iend.begin(), iend.end(), file.end() - long(iend.size())));
            // Index 23 is the lowest byte of the height: 8 bytes of signature, 8 of chunk length
            // and type, 4 of width, then the last of the height's four big-endian bytes. With one
            // row of two written, the header must say 1 and not the 2 from the tags.
            EXPECT_EQ(file[8 + 8 + 7], kind == 1 ? 2 : 1) << "IHDR height";
        }
    }
}

TEST_F(DocumentTest, EmptyFileNameReachesTheStreamTable) {
    // VekPngNew's FileName has no values at all.
    SetParams(tags, DocParams());
    // A FileName tag without a value is not a missing tag: the open goes ahead with an empty name,
    // and the failure is the stream table's own.
    EXPECT_EQ(driver().DocOpen(instance), VEK_E_NOT_FOUND);
    auto opens = Calls(MemoryCallKind::Open);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_TRUE(opens[0].wideName.empty());
}

TEST_F(DocumentTest, FileFormatIsSetOnlyThroughTheTagFoundAtCreation) {
    vekhost::MemoryStreamPut("doc.png", TinyPng());
    // VekPngNew's list had no FileFormat: the one added since is left alone.
    DocParams p;
    p.fileFormat = 0;
    Prepare("doc.png", p);
    ASSERT_EQ(driver().DocOpen(instance), 0);
    // The tag is present by now, but the instance didn't find it when it was made, so its value
    // isn't replaced by the PNG code.
    EXPECT_EQ(GetLong(tags, VEKT_FILE_FORMAT), 0);

    // A list that had it when the instance was made gets the PNG code.
    VektTagList list = nullptr;
    ASSERT_EQ(VektTagListCreate(&list), 0);
    SetName(list, "doc.png");
    SetParams(list, p);
    PngInstance* other = nullptr;
    // Here FileFormat is already in the list when the instance is made, and that is the only
    // difference from the first half. The first instance still has doc.png open, so the stream is
    // open twice for a while.
    ASSERT_EQ(driver().New2(&other, list), 0);
    ASSERT_EQ(driver().SetIOFns(other, vekhost::MemoryStreamTable(4)), 0);
    ASSERT_EQ(driver().DocOpen(other), 0);
    EXPECT_EQ(GetLong(list, VEKT_FILE_FORMAT), VEKPNG_FORMAT_CODE);
    // The list belongs to the test and must outlive the instance that was made on it.
    driver().Free(other);
    VektTagListDestroy(list);
}

// The ANSI form of a name as the platform makes it.
std::string AnsiForm(const std::u16string& name) {
#ifdef _WIN32
    std::wstring w(name.begin(), name.end());
    // The first call only measures and the second converts into a buffer of that size. The length
    // is passed explicitly, so no terminating zero is counted or written.
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), int(w.size()), &out[0], n, nullptr, nullptr);
    return out;
#else
    return vekhost::MemoryStreamUtf8(name);  // POSIX systems have UTF-8 for their narrow names
#endif
}

TEST_F(DocumentTest, Utf16NameReachesWideAndNarrowTables) {
    // Neither character is ASCII, and an ANSI code page may lack one of them. The narrow
    // expectation is therefore computed by AnsiForm and not spelled out.
    const std::u16string name = u"pic-\u00e9\u4e2d.png";
    // Only version 4 receives UTF-16 names. Version 5 is here to show that a higher number isn't
    // taken to mean wide as well.
    for (uint16_t version : {4, 3, 5}) {
        SCOPED_TRACE(version);
        Fresh();
        // This replaces the table that Fresh installed, and it must happen before the open so that
        // the version under test decides the form of the name.
        ASSERT_EQ(driver().SetIOFns(instance, vekhost::MemoryStreamTable(version)), 0);
        SetParams(tags, DocParams());
        SetNameW(tags, name);
        // No stream exists under this name, and none is needed: the call log has the name as the
        // table received it, even when the open fails.
        EXPECT_EQ(driver().DocOpen(instance), VEK_E_NOT_FOUND);
        auto opens = Calls(MemoryCallKind::Open);
        ASSERT_EQ(opens.size(), 1u);
        if (version == 4) {
            EXPECT_TRUE(opens[0].wide);
            EXPECT_EQ(opens[0].wideName, name);
        } else {
            EXPECT_FALSE(opens[0].wide);
            EXPECT_EQ(opens[0].narrowName, AnsiForm(name));
        }
    }
}

TEST_F(DocumentTest, NarrowNameIsWidenedForTheTable) {
    vekhost::MemoryStreamPut("plain name.png", TinyPng());
    Prepare("plain name.png");
    ASSERT_EQ(driver().DocOpen(instance), 0);
    // at() throws when the log is empty, so a missing call fails the test instead of reading past
    // the end.
    EXPECT_EQ(Calls(MemoryCallKind::Open).at(0).wideName, u"plain name.png");
}

TEST_F(DocumentTest, BaseUrlCarriesAnAddressOnlyWhereOneFits) {
    static const char16_t base[] = u"http://example.invalid/dir/";
    DocParams p;
    // new.png doesn't exist, so allowing create makes the driver call both open and create, and
    // the address can be checked in each.
    p.openFlags = VEKPNG_OPEN_CREATE;
    if (sizeof(void*) == 4) {
        p.baseUrl = int32_t(reinterpret_cast<uintptr_t>(base));
        Prepare("new.png", p);
        ASSERT_EQ(driver().DocOpen(instance), 0);
        EXPECT_EQ(Calls(MemoryCallKind::Open).at(0).baseUrl, static_cast<const void*>(base));
        EXPECT_EQ(Calls(MemoryCallKind::Create).at(0).extraValue, VekHostValue(p.baseUrl));
    } else {
        // A 32-bit tag cannot hold a wider address: refused, nothing touched.
        p.baseUrl = 0x1000;
        // On 64-bit builds a zero BaseUrl is accepted, as the other tests show; a nonzero one is
        // refused before any stream call, since the upper half of an address would be lost.
        Prepare("new.png", p);
        EXPECT_EQ(driver().DocOpen(instance), VEK_E_UNSUPPORTED);
        EXPECT_EQ(driver().Error(instance), VEK_E_UNSUPPORTED);
        EXPECT_TRUE(vekhost::MemoryStreamCalls().empty());
    }
}

}  // namespace
}  // namespace drivertest
