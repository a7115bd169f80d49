#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include "io/file_backend.h"
#include "io/io_handle.h"
#include "io/io_table.h"
#include "memory/blocks.h"
#include "temp_files.h"
#include "vekpng/codes.h"

namespace vek {
namespace {

using vektest::fs::exists;
using vektest::fs::file_size;

class LocalFiles : public vektest::ScratchDir {
protected:
    int32_t Open(const std::u16string& name, int32_t flags) { return VekFileOpen(name.c_str(), 0, 0, nullptr, flags); }
    int32_t Create(const std::u16string& name, int32_t attributes) {
        return VekFileCreate(name.c_str(), 0x130000, 0, 0, attributes);
    }
    static std::string Read(int32_t handle, int32_t count) {
        std::string bytes(static_cast<size_t>(count), '\0');
        int32_t got = VekFileRead(handle, &bytes[0], count);
        if (got < 0) return "error " + std::to_string(got);
        bytes.resize(static_cast<size_t>(got));
        return bytes;
    }
    static int32_t Write(int32_t handle, const std::string& bytes) {
        return VekFileWrite(handle, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
};

TEST_F(LocalFiles, MissingFilesAndHandleZero) {
    EXPECT_EQ(Open(Wide("missing.png"), 0), VEK_E_OPEN_FAILED);  // not -4514: open maps no system error
    EXPECT_EQ(Open(Wide("missing.png"), 2), VEK_E_OPEN_FAILED);
    EXPECT_EQ(VekFileDelete(Wide("missing.png").c_str(), 0), VEK_E_NOT_FOUND);
    EXPECT_EQ(VekFileDelete(Wide("no-dir/missing.png").c_str(), 0), VEK_E_NOT_FOUND);
    EXPECT_EQ(VekFileClose(0), VEK_OK);
}

TEST_F(LocalFiles, CreateWriteSeekReadDelete) {
    const size_t live = IoHandleCount();
    int32_t h = Create(Wide("a.png"), 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(h, "0123456789"), VEK_OK);
    EXPECT_EQ(VekFileSeek(h, 0, 2), 10);  // origin 2 distance 0: the length
    EXPECT_EQ(Read(h, 4), "");            // a read at the end gives 0 bytes
    EXPECT_EQ(VekFileSeek(h, 2, 0), 2);
    EXPECT_EQ(Read(h, 3), "234");
    EXPECT_EQ(VekFileSeek(h, -2, 1), 3);
    EXPECT_EQ(Read(h, 100), "3456789");
    EXPECT_EQ(VekFileSeek(h, -1, 2), 9);
    EXPECT_EQ(VekFileRead(h, nullptr, 0), 0);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    EXPECT_EQ(IoHandleCount(), live);
    EXPECT_EQ(Get(Path("a.png")), "0123456789");
    EXPECT_EQ(VekFileDelete(Wide("a.png").c_str(), 0), VEK_OK);
    EXPECT_FALSE(exists(Path("a.png")));
}

TEST_F(LocalFiles, SeekBeforeTheStartFailsAndKeepsThePosition) {
    Put(Path("s.png"), "abcdef");
    int32_t h = Open(Wide("s.png"), 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(VekFileSeek(h, 4, 0), 4);
    EXPECT_EQ(VekFileSeek(h, -5, 1), VEK_E_SEEK_FAILED);
    EXPECT_EQ(VekFileSeek(h, -1, 0), VEK_E_SEEK_FAILED);
    EXPECT_EQ(VekFileSeek(h, -7, 2), VEK_E_SEEK_FAILED);
    EXPECT_EQ(VekFileSeek(h, 0, 1), 4);
    EXPECT_EQ(Read(h, 2), "ef");
    EXPECT_EQ(VekFileSeek(h, 0, 7), VEK_E_INVALID_PARAM);  // no such origin
    EXPECT_EQ(VekFileClose(h), VEK_OK);
}

// 2^31 and more cannot come back as a position: it would read as an error
// code. Such a seek fails and the position stays. The file is sparse.
TEST_F(LocalFiles, PositionsPastTwoGigabytesAreRefused) {
    int32_t h = Create(Wide("big.bin"), 0);
    ASSERT_GT(h, 0);
    ASSERT_EQ(VekFileSeek(h, INT32_MAX, 0), INT32_MAX);
    ASSERT_EQ(Write(h, "x"), VEK_OK);  // the file is now 2^31 bytes
    EXPECT_EQ(VekFileSeek(h, 100, 0), 100);
    EXPECT_EQ(VekFileSeek(h, 0, 2), VEK_E_SEEK_FAILED);
    EXPECT_EQ(VekFileSeek(h, 0, 1), 100);
    EXPECT_EQ(VekFileSeek(h, -1, 2), INT32_MAX);
    EXPECT_EQ(VekFileSeek(h, 1, 1), VEK_E_SEEK_FAILED);
    EXPECT_EQ(VekFileSeek(h, 0, 1), INT32_MAX);
    EXPECT_EQ(Read(h, 4), "x");  // the read itself may pass 2^31 - 1 ...
    EXPECT_EQ(VekFileSeek(h, 0, 1), VEK_E_SEEK_FAILED);  // ... but the position cannot be told
    EXPECT_EQ(VekFileSeek(h, 0, 0), 0);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
}

TEST_F(LocalFiles, CreateEmptiesAnExistingFileUnlessCreateNew) {
    Put(Path("old.png"), std::string(100, 'o'));
    int32_t h = Create(Wide("old.png"), VEK_ATTR_CREATE_NEW);
    EXPECT_EQ(h, VEK_E_CREATE_FAILED);  // "file exists" has no row of its own
    EXPECT_EQ(file_size(Path("old.png")), 100u);
    h = Create(Wide("old.png"), 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(file_size(Path("old.png")), 0u);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    h = Create(Wide("fresh.png"), VEK_ATTR_CREATE_NEW | 0x100);  // unknown bits are ignored
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(h, "new"), VEK_OK);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    EXPECT_EQ(Get(Path("fresh.png")), "new");
}

TEST_F(LocalFiles, CreateReadOnlyGivesAReadOnlyFile) {
    int32_t h = Create(Wide("ro.png"), VEK_ATTR_READONLY);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(h, "x"), VEK_E_ACCESS_DENIED);  // the handle has read access only
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    if (!ReadOnlyMarksAreEnforced()) GTEST_SKIP() << "this system lets the caller write to read-only files";
    // The mark is on disk: an open for writing can only read.
    h = Open(Wide("ro.png"), 2);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(h, "x"), VEK_E_WRITE_FAILED);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    // And a second create over it is refused.
    EXPECT_EQ(Create(Wide("ro.png"), 0), VEK_E_ACCESS_DENIED);
    EXPECT_EQ(VekFileDelete(Wide("ro.png").c_str(), 0), VEK_E_ACCESS_DENIED);
    EXPECT_TRUE(exists(Path("ro.png")));
}

TEST_F(LocalFiles, CreateHiddenAndSystemFilesAreUsable) {
    int32_t h = Create(Wide("hs.png"), VEK_ATTR_HIDDEN | VEK_ATTR_SYSTEM);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(h, "hs"), VEK_OK);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    EXPECT_EQ(Get(Path("hs.png")), "hs");
}

#ifdef _WIN32
// A create over an existing hidden or system file empties it and keeps its
// marks (Windows refuses the create unless it asks for them: wine lets it
// through); one that is read-only as well stays refused.
TEST_F(LocalFiles, CreateOverHiddenAndSystemFilesKeepsTheirMarks) {
    const DWORD marks[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
    for (DWORD mark : marks) {
        SCOPED_TRACE(mark);
        const std::u16string name = Wide("marked.png");
        Put(Path("marked.png"), "old content");
        ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<LPCWSTR>(name.c_str()), mark));
        int32_t h = Create(name, 0);
        ASSERT_GT(h, 0);
        EXPECT_EQ(Write(h, "new"), VEK_OK);
        EXPECT_EQ(VekFileClose(h), VEK_OK);
        EXPECT_EQ(Get(Path("marked.png")), "new");
        EXPECT_EQ(GetFileAttributesW(reinterpret_cast<LPCWSTR>(name.c_str())) & mark, mark);
        SetFileAttributesW(reinterpret_cast<LPCWSTR>(name.c_str()), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(LocalFiles, CreateOverAHiddenReadOnlyFileIsRefused) {
    if (!ReadOnlyMarksAreEnforced()) GTEST_SKIP() << "read-only marks are not enforced here";
    const std::u16string name = Wide("locked.png");
    Put(Path("locked.png"), "kept");
    ASSERT_TRUE(SetFileAttributesW(reinterpret_cast<LPCWSTR>(name.c_str()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Create(name, 0), VEK_E_ACCESS_DENIED);
    SetFileAttributesW(reinterpret_cast<LPCWSTR>(name.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Get(Path("locked.png")), "kept");
}
#endif

// What each open mode allows before and after the first write, which reopens
// the file for writing. A step is a read (giving bytes, or failing with a
// code), a write (with its result) or a look at the handle's record.
struct OpenStep {
    enum Kind { Read, Write, LazyWrite, SavedAccess } kind;
    int32_t count;      // Read: bytes asked
    const char* bytes;  // Read: bytes expected, null when it fails; Write: bytes written
    int32_t result;     // Read: the failure; Write: its result; LazyWrite: the record's flag
    uint32_t access;    // SavedAccess: the record's access
};

OpenStep ReadGives(int32_t count, const char* bytes) { return {OpenStep::Read, count, bytes, 0, 0}; }
OpenStep ReadFails(int32_t count, int32_t code) { return {OpenStep::Read, count, nullptr, code, 0}; }
OpenStep WriteGives(const char* bytes, int32_t result) { return {OpenStep::Write, 0, bytes, result, 0}; }
OpenStep LazyWriteIs(int32_t flag) { return {OpenStep::LazyWrite, 0, nullptr, flag, 0}; }
OpenStep SavedAccessIs(uint32_t access) { return {OpenStep::SavedAccess, 0, nullptr, 0, access}; }

struct OpenModeCase {
    const char* name;
    const char* before;   // the file's content before the open
    int32_t flags;
    bool markedReadOnly;  // the file carries the read-only mark on disk
    std::vector<OpenStep> steps;
    const char* after;    // the file's content after the close
};

void PrintTo(const OpenModeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<OpenModeCase>& OpenModeCases() {
    static const std::vector<OpenModeCase> cases = {
        {"FirstWriteReopensAtThePositionTheReadsReached", "0123456789", 2, false,
         {LazyWriteIs(1), ReadGives(4, "0123"), WriteGives("AB", VEK_OK), LazyWriteIs(0),
          WriteGives("CD", VEK_OK),  // no second reopen needed
          ReadGives(10, "89")},      // read and write access after the reopen
         "0123ABCD89"},
        {"ReadOnlyOpensNeverReopen", "abc", 0, false, {LazyWriteIs(0), WriteGives("x", VEK_E_ACCESS_DENIED)}, "abc"},
        {"WriteOnlyOpenReadsUntilTheFirstWrite", "abcdef", 1, false,
         {ReadGives(2, "ab"), WriteGives("XY", VEK_OK), ReadFails(2, VEK_E_ACCESS_DENIED)}, "abXYef"},
        {"FileMarkedReadOnlyOnDiskFallsBackToReading", "0123456789", 2, true,
         {ReadGives(3, "012"), WriteGives("X", VEK_E_WRITE_FAILED),
          ReadGives(2, "34"),  // still readable, at the same position
          SavedAccessIs(PLATFORM_GENERIC_READ),
          WriteGives("X", VEK_E_ACCESS_DENIED),  // reopened for reading only
          ReadGives(2, "56")},
         "0123456789"},
    };
    return cases;
}

class OpenModes : public LocalFiles, public ::testing::WithParamInterface<OpenModeCase> {};

TEST_P(OpenModes, ReadsAndWritesAroundTheReopen) {
    const OpenModeCase& c = GetParam();
    if (c.markedReadOnly && !ReadOnlyMarksAreEnforced()) {
        GTEST_SKIP() << "this system lets the caller write to read-only files";
    }
    Put(Path("mode.png"), c.before);
    if (c.markedReadOnly) {
        ASSERT_TRUE(PlatformFileSetReadOnly(Wide("mode.png").c_str(), true));
    }
    int32_t h = Open(Wide("mode.png"), c.flags);
    ASSERT_GT(h, 0);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const OpenStep& step = c.steps[i];
        if (step.kind == OpenStep::Read) {
            EXPECT_EQ(Read(h, step.count), step.bytes ? std::string(step.bytes) : "error " + std::to_string(step.result));
        } else if (step.kind == OpenStep::Write) {
            EXPECT_EQ(Write(h, step.bytes), step.result);
        } else {
            IoHandle* record = IoHandleFind(h);
            ASSERT_NE(record, nullptr);
            if (step.kind == OpenStep::LazyWrite) {
                EXPECT_EQ(record->file.lazyWrite, step.result);
            } else {
                EXPECT_EQ(record->file.savedAccess, step.access);
            }
        }
    }
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    EXPECT_EQ(Get(Path("mode.png")), c.after);
}

INSTANTIATE_TEST_SUITE_P(LocalFiles, OpenModes, ::testing::ValuesIn(OpenModeCases()),
                         [](const ::testing::TestParamInfo<OpenModeCase>& info) { return std::string(info.param.name); });

TEST_F(LocalFiles, FilePrefixIsStrippedOnOpenInAnyCase) {
    Put(Path("p.png"), "png");
    for (const char16_t* prefix : {u"file://", u"FILE://", u"File://"}) {
        const std::u16string name = prefix + Wide("p.png");
        int32_t h = Open(name, 0);
        ASSERT_GT(h, 0) << std::string(name.begin(), name.end());
        EXPECT_EQ(Read(h, 10), "png");
        EXPECT_EQ(std::u16string(IoHandleFind(h)->name), Wide("p.png"));
        EXPECT_EQ(VekFileClose(h), VEK_OK);
    }
    // Only a whole prefix counts.
    EXPECT_EQ(Open(u"file:" + Wide("p.png"), 0), VEK_E_OPEN_FAILED);
    EXPECT_EQ(Open(u"file:", 0), VEK_E_OPEN_FAILED);
    // Create and delete pass such a name to the system unchanged.
    EXPECT_LT(Create(u"file://" + Wide("c.png"), 0), 0);
    EXPECT_FALSE(exists(Path("c.png")));
    EXPECT_LT(VekFileDelete((u"file://" + Wide("p.png")).c_str(), 0), 0);
    EXPECT_TRUE(exists(Path("p.png")));
}

TEST_F(LocalFiles, NamesThatDoNotFitTheRecordAreRefused) {
    const size_t live = IoHandleCount();
    const std::u16string prefix = Wide("");
    ASSERT_LT(prefix.size(), 200u);
    auto named = [&](size_t units) { return prefix + std::u16string(units - prefix.size(), u'n'); };

    // 259 units and the terminator fill the field exactly.
    int32_t h = Create(named(259), 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    h = Open(u"file://" + named(259), 2);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(h, "fits"), VEK_OK);  // the reopen uses the stored name
    EXPECT_EQ(VekFileClose(h), VEK_OK);

    EXPECT_EQ(Create(named(260), 0), VEK_E_CREATE_FAILED);
    EXPECT_EQ(Open(named(260), 0), VEK_E_OPEN_FAILED);
    EXPECT_EQ(Create(named(5000), 0), VEK_E_CREATE_FAILED);
    EXPECT_EQ(IoHandleCount(), live);
}

TEST_F(LocalFiles, StaleAndMadeUpHandlesAreRefused) {
    Put(Path("h.png"), "abc");
    int32_t h = Open(Wide("h.png"), 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    char byte;
    for (int32_t bad : {h, -1, INT32_MIN, 0x7FFFFFF0, h + 1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(VekFileRead(bad, &byte, 1), VEK_E_INVALID_HANDLE);
        EXPECT_EQ(VekFileWrite(bad, &byte, 1), VEK_E_INVALID_HANDLE);
        EXPECT_EQ(VekFileSeek(bad, 0, 0), VEK_E_INVALID_HANDLE);
        EXPECT_EQ(VekFileClose(bad), VEK_E_INVALID_HANDLE);
    }
}

// A closed handle's value comes back only as the 32,767th handle its slot
// issues after it (the generations 1 to 32767 come round), so a close through a stale value cannot reach the stream
// that reused its record or slot. Checked over more open-close rounds than
// one slot has generations and with more handles open at once than the
// table's first chunk holds.
TEST_F(LocalFiles, HandleValuesComeBackOnlyWhenTheirSlotsGenerationsComeRound) {
    Put(Path("g.png"), "abc");
    std::map<uint32_t, uint32_t> slotIssues;  // handles issued per slot so far
    std::map<int32_t, uint32_t> issuedAt;      // the slot's count when the value was issued
    auto fresh = [&](int32_t h) {
        const uint32_t slot = uint32_t(h) & 0xFFFF;
        const uint32_t count = ++slotIssues[slot];
        auto [at, isNew] = issuedAt.emplace(h, count);
        const bool ok = isNew || count - at->second >= 32767;
        at->second = count;
        return ok;
    };
    int32_t previous = Open(Wide("g.png"), 0);
    ASSERT_GT(previous, 0);
    fresh(previous);
    ASSERT_EQ(VekFileClose(previous), VEK_OK);
    for (int round = 0; round < 33000; ++round) {
        int32_t h = Open(Wide("g.png"), 0);
        ASSERT_GT(h, 0);
        ASSERT_TRUE(fresh(h)) << "value " << h << " issued again too soon, round " << round;
        if (round % 1000 == 0) {
            // The stale value closes nothing and leaves the live stream usable.
            EXPECT_EQ(VekFileClose(previous), VEK_E_INVALID_HANDLE);
            EXPECT_EQ(Read(h, 3), "abc");
        }
        ASSERT_EQ(VekFileClose(h), VEK_OK);
        previous = h;
    }

    std::vector<int32_t> open;
    for (int i = 0; i < 300; ++i) {
        int32_t h = Open(Wide("g.png"), 0);
        ASSERT_GT(h, 0) << i;
        EXPECT_TRUE(fresh(h)) << h;
        open.push_back(h);
    }
    for (int32_t h : open) EXPECT_EQ(VekFileSeek(h, 1, 0), 1);
    for (int32_t h : open) EXPECT_EQ(VekFileClose(h), VEK_OK);
    for (int32_t h : open) EXPECT_EQ(VekFileSeek(h, 1, 0), VEK_E_INVALID_HANDLE);
}

// Slots whose generations run out start them again: no number of opens
// makes the table fail. With every slot near its last generation, more
// open-close rounds than the table has slots all succeed; the value of a
// slot's last generation stays stale once the slot has started again.
TEST_F(LocalFiles, GenerationsStartAgainSoOpensNeverRunOut) {
    Put(Path("n.png"), "abc");
    IoHandleStartGenerationsAt(32766);
    const int32_t last = Open(Wide("n.png"), 0);
    ASSERT_GT(last, 0);
    EXPECT_EQ(uint32_t(last) >> 16, 32767u);
    ASSERT_EQ(VekFileClose(last), VEK_OK);
    bool startedAgain = false;
    for (int round = 0; round < 70000; ++round) {
        const int32_t h = Open(Wide("n.png"), 0);
        ASSERT_GT(h, 0) << "round " << round;
        if ((h & 0xFFFF) == (last & 0xFFFF) && !startedAgain) {
            startedAgain = true;
            EXPECT_EQ(uint32_t(h) >> 16, 1u);
            EXPECT_EQ(VekFileSeek(last, 0, 0), VEK_E_INVALID_HANDLE);
            EXPECT_EQ(Read(h, 3), "abc");
        }
        ASSERT_EQ(VekFileClose(h), VEK_OK);
    }
    EXPECT_TRUE(startedAgain);
}

// The narrow table converts the name to the ANSI code page and back: the
// fullwidth "．．＼" must not become "..\\" on the way and open the file one
// directory up.
TEST_F(LocalFiles, NarrowTableDoesNotTurnLookAlikesIntoPathCharacters) {
    vektest::fs::create_directories(Path("dir") / "sub");
    Put(Path("dir") / "outside.png", "escaped");
    const IOFns narrow = VekFileTableNarrow();
    const std::u16string sub = (Path("dir") / "sub").u16string() + char16_t(vektest::fs::path::preferred_separator);
    for (const char16_t* climb : {u"\uFF0E\uFF0E\uFF3C", u"\uFF0E\uFF0E\uFF0F", u"\uFF0E\uFF0E\u2215"}) {
        const std::u16string name = sub + climb + u"outside.png";
        int32_t h = IoOpen(narrow, name.c_str(), 0, 0, nullptr, 0);
        EXPECT_EQ(h, VEK_E_OPEN_FAILED);
        if (h > 0) {
            EXPECT_NE(Read(h, 7), "escaped");
            VekFileClose(h);
        }
    }
}

#ifdef _WIN32
// Windows closes the file before the first write reopens the name (its own
// handle's share mode may refuse a second one). When the name leads to
// another file by then (the file renamed away and another put in its
// place), the write is refused with -4513 and neither file changes; the
// handle holds no file from then on.
std::u16string swapName;

void SwapInAnotherFile(const char16_t* name) {
    namespace fs = vektest::fs;
    if (std::u16string(name) != swapName) return;
    fs::rename(fs::path(swapName), fs::path(swapName + u".moved"));
    std::ofstream(fs::path(swapName), std::ios::binary) << "newcomer";
}

TEST_F(LocalFiles, ReopenRefusesANameThatNowLeadsToAnotherFile) {
    Put(Path("doc.png"), "original");
    int32_t h = Open(Wide("doc.png"), 2);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Read(h, 4), "orig");
    swapName = Wide("doc.png");
    VekFileSetReopenGapHook(SwapInAnotherFile);
    EXPECT_EQ(Write(h, "XX"), VEK_E_ACCESS_DENIED);
    VekFileSetReopenGapHook(nullptr);
    EXPECT_EQ(Write(h, "XX"), VEK_E_INVALID_HANDLE);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    EXPECT_EQ(Get(Path("doc.png.moved")), "original");
    EXPECT_EQ(Get(Path("doc.png")), "newcomer");

    // The same file at the name is written as ever.
    h = Open(Wide("doc.png"), 2);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Read(h, 3), "new");
    VekFileSetReopenGapHook(SwapInAnotherFile);  // the hook only watches doc.png.moved now
    swapName = Wide("doc.png.moved");
    EXPECT_EQ(Write(h, "XY"), VEK_OK);
    VekFileSetReopenGapHook(nullptr);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    EXPECT_EQ(Get(Path("doc.png")), "newXYmer");
}
#else
// The first write reopens the name. When the file was renamed away and the
// name now leads to another file (a link to it, or a new file), the write is
// refused with -4513, neither file changes, and the handle goes on reading
// the file it had at the position it had. A link that leads to the very file
// open stays writable.
TEST_F(LocalFiles, ReopenRefusesANameThatNowLeadsToAnotherFile) {
    namespace fs = vektest::fs;
    struct Case {
        const char* what;
        bool link;
    };
    for (const Case& c : {Case{"a link to another file", true}, Case{"another file", false}}) {
        SCOPED_TRACE(c.what);
        Put(Path("doc.png"), "original");
        Put(Path("victim.txt"), "victim");
        int32_t h = Open(Wide("doc.png"), 2);
        ASSERT_GT(h, 0);
        EXPECT_EQ(Read(h, 4), "orig");
        fs::rename(Path("doc.png"), Path("moved.png"));
        if (c.link) fs::create_symlink(Path("victim.txt"), Path("doc.png"));
        else Put(Path("doc.png"), "newcomer");

        EXPECT_EQ(Write(h, "XX"), VEK_E_ACCESS_DENIED);
        EXPECT_EQ(IoHandleFind(h)->file.lazyWrite, 1);
        EXPECT_EQ(Read(h, 4), "inal");
        EXPECT_EQ(Write(h, "XX"), VEK_E_ACCESS_DENIED);  // every later write too
        EXPECT_EQ(VekFileClose(h), VEK_OK);
        EXPECT_EQ(Get(Path("victim.txt")), "victim");
        EXPECT_EQ(Get(Path("moved.png")), "original");
        EXPECT_EQ(Get(Path("doc.png")), c.link ? "victim" : "newcomer");
        fs::remove(Path("doc.png"));
        fs::remove(Path("moved.png"));
    }

    Put(Path("real.png"), "abcdef");
    fs::create_symlink(Path("real.png"), Path("link.png"));
    int32_t h = Open(Wide("link.png"), 2);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Read(h, 2), "ab");
    EXPECT_EQ(Write(h, "XY"), VEK_OK);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    EXPECT_EQ(Get(Path("real.png")), "abXYef");
}
#endif

TEST_F(LocalFiles, BadArgumentsAreRefused) {
    EXPECT_EQ(VekFileOpen(nullptr, 0, 0, nullptr, 0), VEK_E_INVALID_PARAM);
    EXPECT_EQ(VekFileCreate(nullptr, 0, 0, 0, 0), VEK_E_INVALID_PARAM);
    EXPECT_EQ(VekFileDelete(nullptr, 0), VEK_E_INVALID_PARAM);
    EXPECT_EQ(VekFileOpenA(nullptr, 0, 0, nullptr, 0), VEK_E_INVALID_PARAM);
    Put(Path("b.png"), "abc");
    int32_t h = Open(Wide("b.png"), 2);
    ASSERT_GT(h, 0);
    char buffer[4];
    EXPECT_EQ(VekFileRead(h, buffer, -1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(VekFileRead(h, nullptr, 4), VEK_E_INVALID_PARAM);
    EXPECT_EQ(VekFileWrite(h, buffer, -1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(VekFileWrite(h, nullptr, 4), VEK_E_INVALID_PARAM);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    EXPECT_EQ(Get(Path("b.png")), "abc");
}

TEST_F(LocalFiles, DirectoriesAreNoFiles) {
    vektest::fs::create_directory(Path("dir"));
    EXPECT_EQ(Open(Wide("dir"), 0), VEK_E_OPEN_FAILED);
    EXPECT_EQ(Create(Wide("dir"), 0), VEK_E_ACCESS_DENIED);
    EXPECT_EQ(VekFileDelete(Wide("dir").c_str(), 0), VEK_E_ACCESS_DENIED);
}

TEST_F(LocalFiles, NarrowTableReachesTheSameFiles) {
    const IOFns narrow = VekFileTableNarrow();
    const IOFns wide = VekFileTableWide();
    const std::string name = Path("v3.png").string();
    int32_t h = IoCreate(narrow, Wide("v3.png").c_str(), 0x130000, 0, 0, 0);  // converted by the calling layer
    ASSERT_GT(h, 0);
    EXPECT_EQ(wide.writeFn(h, "v3", 2), VEK_OK);  // a narrow create's handle serves the wide table
    EXPECT_EQ(narrow.closeFn(h), VEK_OK);

    h = narrow.openFn(name.c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(h, 0);
    char buffer[8] = {};
    EXPECT_EQ(wide.readFn(h, buffer, 8), 2);
    EXPECT_STREQ(buffer, "v3");
    EXPECT_EQ(wide.closeFn(h), VEK_OK);

    h = narrow.openFn(("FILE://" + name).c_str(), 0, 0, "", 2);
    ASSERT_GT(h, 0);
    EXPECT_EQ(narrow.closeFn(h), VEK_OK);

    EXPECT_EQ(narrow.deleteFn(name.c_str(), 0), VEK_OK);
    EXPECT_FALSE(exists(Path("v3.png")));
    EXPECT_EQ(narrow.deleteFn(name.c_str(), 0), VEK_E_NOT_FOUND);
    EXPECT_EQ(narrow.openFn(name.c_str(), 0, 0, nullptr, 0), VEK_E_OPEN_FAILED);
}

TEST_F(LocalFiles, NarrowFormsWithoutMemoryForTheName) {
    Put(Path("m.png"), "m");
    const std::string name = Path("m.png").string();
    VekMemFailNextMovable(1);
    EXPECT_EQ(VekFileOpenA(name.c_str(), 0, 0, nullptr, 0), VEK_E_NO_MEMORY);
    VekMemFailNextMovable(1);
    EXPECT_EQ(VekFileDeleteA(name.c_str(), 0), VEK_E_NO_MEMORY);
    VekMemFailNextMovable(1);
    EXPECT_EQ(VekFileCreateA(name.c_str(), 0, 0, 0, 0), VEK_E_NO_MEMORY);
    VekMemFailNextMovable(0);
    EXPECT_EQ(Get(Path("m.png")), "m");
}

#ifdef _WIN32
TEST_F(LocalFiles, ShareModeNoneRefusesASecondOpenAlsoAfterTheReopen) {
    Put(Path("x.png"), "0123");
    int32_t first = Open(Wide("x.png"), VEK_SHARE_NONE | VEK_OPEN_READ_WRITE);
    ASSERT_GT(first, 0);
    EXPECT_EQ(IoHandleFind(first)->file.savedShare, 0u);
    EXPECT_EQ(Open(Wide("x.png"), 0), VEK_E_OPEN_FAILED);
    EXPECT_EQ(Read(first, 2), "01");
    EXPECT_EQ(Write(first, "ab"), VEK_OK);
    EXPECT_EQ(Open(Wide("x.png"), 0), VEK_E_OPEN_FAILED);
    EXPECT_EQ(VekFileClose(first), VEK_OK);
    int32_t again = Open(Wide("x.png"), 0);
    ASSERT_GT(again, 0);
    EXPECT_EQ(VekFileClose(again), VEK_OK);
    EXPECT_EQ(Get(Path("x.png")), "01ab");
}

TEST_F(LocalFiles, ShareReadLetsReadersInButNoWriter) {
    Put(Path("sr.png"), "0123");
    int32_t first = Open(Wide("sr.png"), VEK_SHARE_READ);
    ASSERT_GT(first, 0);
    int32_t reader = Open(Wide("sr.png"), VEK_SHARE_WRITE);
    EXPECT_EQ(reader, VEK_E_OPEN_FAILED);  // it would deny the first handle's reading
    int32_t writer = Open(Wide("sr.png"), VEK_OPEN_READ_WRITE);
    ASSERT_GT(writer, 0);  // starts read-only, so the open itself is allowed
    EXPECT_EQ(Write(writer, "x"), VEK_E_WRITE_FAILED);  // the reopen for writing is not
    EXPECT_EQ(VekFileClose(writer), VEK_OK);
    EXPECT_EQ(VekFileClose(first), VEK_OK);
}
#else
// Share modes have no POSIX counterpart: the native build ignores them.
TEST_F(LocalFiles, ShareModesAreIgnoredNatively) {
    Put(Path("x.png"), "0123");
    int32_t first = Open(Wide("x.png"), VEK_SHARE_NONE | VEK_OPEN_READ_WRITE);
    ASSERT_GT(first, 0);
    int32_t second = Open(Wide("x.png"), 0);
    EXPECT_GT(second, 0);
    EXPECT_EQ(VekFileClose(second), VEK_OK);
    EXPECT_EQ(VekFileClose(first), VEK_OK);
}

// The file vanishes before the first write: neither reopen works, the record
// holds no file, and its close still releases it.
TEST_F(LocalFiles, CloseReleasesAHandleWhoseReopenFailedEntirely) {
    const size_t live = IoHandleCount();
    Put(Path("gone.png"), "abc");
    int32_t h = Open(Wide("gone.png"), 2);
    ASSERT_GT(h, 0);
    vektest::fs::remove(Path("gone.png"));
    EXPECT_EQ(Write(h, "x"), VEK_E_NOT_FOUND);
    char byte;
    EXPECT_EQ(VekFileRead(h, &byte, 1), VEK_E_INVALID_HANDLE);
    EXPECT_EQ(VekFileSeek(h, 0, 0), VEK_E_INVALID_HANDLE);
    EXPECT_EQ(Write(h, "x"), VEK_E_INVALID_HANDLE);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    EXPECT_EQ(IoHandleCount(), live);
    EXPECT_EQ(VekFileClose(h), VEK_E_INVALID_HANDLE);
}

TEST_F(LocalFiles, DiskFullOnWrite) {
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    int32_t h = Open(u"/dev/full", 1);  // read-only until the write reopens it
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(h, "x"), VEK_E_DISK_FULL);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
}

// A '?' in place of an unpaired surrogate would name another file.
TEST_F(LocalFiles, NamesNoPathCanSpellAreRefusedNatively) {
    Put(Path("x?"), "other");
    std::u16string lone = Wide("x");
    lone.push_back(char16_t(0xD800));
    EXPECT_EQ(Open(lone, 0), VEK_E_OPEN_FAILED);
    EXPECT_EQ(VekFileDelete(lone.c_str(), 0), VEK_E_INVALID_PARAM);
    EXPECT_EQ(Create(lone, 0), VEK_E_INVALID_PARAM);
    EXPECT_EQ(Get(Path("x?")), "other");
}

TEST_F(LocalFiles, NonAsciiNamesAreUtf8Paths) {
    const std::u16string name = Wide("") + u"\u0416\u00E9.png";
    int32_t h = Create(name, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(VekFileClose(h), VEK_OK);
    EXPECT_TRUE(exists(Path("\xD0\x96\xC3\xA9.png")));
}
#endif

}  // namespace
}  // namespace vek
