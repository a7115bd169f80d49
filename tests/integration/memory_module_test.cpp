// The memory-stream module (zrramn) through its own table, and through the
// driver's table for "mem:" names: streams behave as the driver's local
// files do, positions stay within 2^31 - 1, and the bytes held are bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver_fixture.h"
#include "ram_module.h"

namespace {

using ramtest::Ram;
using ramtest::Wide;

constexpr int32_t TOP = INT32_MAX;  // the highest position there is

class MemoryModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Ram().ok()) << Ram().error;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        prefix = std::string("mem:") + info->name() + "/";
    }
    void TearDown() override {
        for (const std::string& name : made) io().deleteFn(Wide(name).c_str(), 0);
        EXPECT_GE(Ram().setLimit(VEK_RAM_DEFAULT_LIMIT), 0);
    }
    static const IOFns& io() { return *Ram().table; }
    // A stream name of this test, deleted at its end.
    std::u16string Name(const std::string& leaf) {
        made.push_back(prefix + leaf);
        return Wide(prefix + leaf);
    }
    static int32_t Write(int32_t handle, const std::string& text) {
        return io().writeFn(handle, text.data(), int32_t(text.size()));
    }
    static std::string Read(int32_t handle, int32_t count) {
        std::string text(size_t(count), '\0');
        const int32_t n = io().readFn(handle, &text[0], count);
        return n < 0 ? "error " + std::to_string(n) : text.substr(0, size_t(n));
    }
    static int32_t Position(int32_t handle) { return io().seekFn(handle, 0, 1); }

    std::string prefix;
    std::vector<std::string> made;
};

TEST_F(MemoryModule, TableIsVersion4WithEverySlot) {
    const IOFns& t = io();
    EXPECT_EQ(t.version, 4);
    EXPECT_TRUE(t.createFn && t.deleteFn && t.openFn && t.closeFn && t.writeFn && t.readFn && t.seekFn);
    for (VekProc slot : t.reservedFns) EXPECT_EQ(slot, nullptr);
}

TEST_F(MemoryModule, StreamsLiveFromCreateToDelete) {
    const std::u16string name = Name("a");
    EXPECT_EQ(io().openFn(name.c_str(), 0, 0, nullptr, 0), VEK_E_NOT_FOUND);
    int32_t h = io().createFn(name.c_str(), 0, 0, 0, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(h, "hello world"), 0);
    EXPECT_EQ(io().seekFn(h, 0, 2), 11);
    EXPECT_EQ(Read(h, 4), "");  // at the end
    EXPECT_EQ(io().seekFn(h, 6, 0), 6);
    EXPECT_EQ(Read(h, 100), "world");
    EXPECT_EQ(io().closeFn(h), 0);
    EXPECT_EQ(io().closeFn(h), VEK_E_INVALID_HANDLE);

    h = io().openFn(name.c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Read(h, 5), "hello");
    EXPECT_EQ(io().deleteFn(name.c_str(), 0), VEK_E_DELETE_FAILED);  // still open
    EXPECT_EQ(io().closeFn(h), 0);
    EXPECT_EQ(io().deleteFn(name.c_str(), 0), 0);
    EXPECT_EQ(io().deleteFn(name.c_str(), 0), VEK_E_NOT_FOUND);
    EXPECT_EQ(io().openFn(name.c_str(), 0, 0, nullptr, 0), VEK_E_NOT_FOUND);
}

TEST_F(MemoryModule, CreateEmptiesAnExistingStreamUnlessToldToFail) {
    const std::u16string name = Name("b");
    ASSERT_EQ(ramtest::Put(prefix + "b", std::vector<uint8_t>(100, 7)), 0);
    EXPECT_EQ(io().createFn(name.c_str(), 0, 0, 0, VEK_ATTR_CREATE_NEW), VEK_E_CREATE_FAILED);
    EXPECT_EQ(ramtest::Get(prefix + "b").size(), 100u);
    const int32_t h = io().createFn(name.c_str(), 0, 0, 0, VEK_ATTR_HIDDEN | VEK_ATTR_SYSTEM);
    ASSERT_GT(h, 0);
    EXPECT_EQ(io().seekFn(h, 0, 2), 0);
    EXPECT_EQ(io().closeFn(h), 0);
    EXPECT_TRUE(ramtest::Get(prefix + "b").empty());
}

// Access as the local file gives it: the open flags' bits 0-1, with write
// access taken at the first write.
TEST_F(MemoryModule, OpenFlagsGiveTheAccessOfALocalFile) {
    const std::u16string name = Name("c");
    ASSERT_EQ(ramtest::Put(prefix + "c", {'a', 'b', 'c', 'd'}), 0);
    struct Case {
        int32_t flags;
        int32_t write;             // the first write's result
        const char* readAfter;     // a read after it, from the start
    };
    const Case cases[] = {
        {VEK_OPEN_READ, VEK_E_ACCESS_DENIED, "abcd"},
        {VEK_OPEN_WRITE, 0, "error -4513"},  // write-only once the write took its rights
        {VEK_OPEN_READ_WRITE, 0, "Xbcd"},
        {3, 0, "Xbcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(ramtest::Put(prefix + "c", {'a', 'b', 'c', 'd'}), 0);
        const int32_t h = io().openFn(name.c_str(), 0, 0, nullptr, c.flags);
        ASSERT_GT(h, 0);
        EXPECT_EQ(Read(h, 1), "a");  // every open reads before its first write
        EXPECT_EQ(io().seekFn(h, 0, 0), 0);
        EXPECT_EQ(Write(h, "X"), c.write);
        EXPECT_EQ(io().seekFn(h, 0, 0), 0);
        EXPECT_EQ(Read(h, 4), c.readAfter);
        EXPECT_EQ(io().closeFn(h), 0);
    }
}

TEST_F(MemoryModule, ReadOnlyStreamsRefuseWritesAsReadOnlyFilesDo) {
    const std::u16string name = Name("d");
    int32_t h = io().createFn(name.c_str(), 0, 0, 0, VEK_ATTR_READONLY);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(h, "x"), VEK_E_ACCESS_DENIED);
    EXPECT_EQ(io().closeFn(h), 0);
    // Opened for writing: readable; the first write cannot take write access
    // (-4505), the second finds a handle that reads only (-4513).
    h = io().openFn(name.c_str(), 0, 0, nullptr, VEK_OPEN_READ_WRITE);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Write(h, "x"), VEK_E_WRITE_FAILED);
    EXPECT_EQ(Write(h, "x"), VEK_E_ACCESS_DENIED);
    EXPECT_EQ(Read(h, 1), "");
    EXPECT_EQ(io().closeFn(h), 0);
    EXPECT_EQ(io().deleteFn(name.c_str(), 0), VEK_E_ACCESS_DENIED);
    EXPECT_EQ(io().createFn(name.c_str(), 0, 0, 0, 0), VEK_E_ACCESS_DENIED);
    made.pop_back();  // it cannot be deleted; it goes with the module
}

// Sharing as the local file gives it: the open flags' bits 4-7.
TEST_F(MemoryModule, SharingFlagsAdmitOrRefuseASecondHandle) {
    const std::u16string name = Name("e");
    ASSERT_EQ(ramtest::Put(prefix + "e", {1, 2, 3}), 0);
    struct Case {
        int32_t first;   // flags of the handle already open
        int32_t second;  // flags of the next open
        bool opens;
        int32_t write;   // the second handle's first write, when it opens
    };
    const Case cases[] = {
        {VEK_SHARE_NONE, 0, false, 0},
        {0, VEK_SHARE_NONE, false, 0},
        {VEK_SHARE_READ, 0, true, VEK_E_ACCESS_DENIED},
        {VEK_SHARE_READ, VEK_OPEN_READ_WRITE, true, VEK_E_WRITE_FAILED},  // write access refused at the first write
        {VEK_SHARE_WRITE, 0, false, 0},
        {0, VEK_OPEN_READ_WRITE, true, 0},
        {VEK_OPEN_READ_WRITE, VEK_SHARE_READ, true, VEK_E_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        const int32_t first = io().openFn(name.c_str(), 0, 0, nullptr, c.first);
        ASSERT_GT(first, 0);
        const int32_t second = io().openFn(name.c_str(), 0, 0, nullptr, c.second);
        if (c.opens) {
            ASSERT_GT(second, 0);
            EXPECT_EQ(Write(second, "z"), c.write);
            EXPECT_EQ(io().closeFn(second), 0);
        } else {
            EXPECT_EQ(second, VEK_E_OPEN_FAILED);
        }
        EXPECT_EQ(io().closeFn(first), 0);
    }
}

TEST_F(MemoryModule, SeeksStayBetweenTheStartAndTheHighestPosition) {
    const std::u16string name = Name("f");
    const int32_t h = io().createFn(name.c_str(), 0, 0, 0, 0);
    ASSERT_GT(h, 0);
    ASSERT_EQ(Write(h, "0123456789"), 0);
    struct Case {
        int32_t from;  // position before the seek
        int32_t distance;
        int32_t origin;
        int32_t result;  // the new position, or the code (the position then stays)
    };
    const Case cases[] = {
        {5, 0, 0, 0},      {5, 3, 1, 8},        {5, -5, 1, 0},    {5, -6, 1, VEK_E_SEEK_FAILED},
        {5, -1, 0, VEK_E_SEEK_FAILED},          {5, 0, 2, 10},    {5, -10, 2, 0},
        {5, -11, 2, VEK_E_SEEK_FAILED},         {5, 20, 2, 30},   {5, TOP, 0, TOP},
        {5, TOP - 10, 2, TOP},                  {5, TOP - 9, 2, VEK_E_SEEK_FAILED},
        {TOP, 1, 1, VEK_E_SEEK_FAILED},         {TOP, INT32_MIN, 1, VEK_E_SEEK_FAILED},
        {5, 0, 3, VEK_E_INVALID_PARAM},         {5, 0, -1, VEK_E_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.distance) + " " + std::to_string(c.origin));
        ASSERT_EQ(io().seekFn(h, c.from, 0), c.from);
        EXPECT_EQ(io().seekFn(h, c.distance, c.origin), c.result);
        EXPECT_EQ(Position(h), c.result >= 0 ? c.result : c.from);
    }
    // A write past the end fills the gap with zeros (an empty one does not);
    // none may end past the top.
    ASSERT_EQ(io().seekFn(h, 12, 0), 12);
    EXPECT_EQ(Write(h, ""), 0);
    EXPECT_EQ(io().seekFn(h, 0, 2), 10);
    ASSERT_EQ(io().seekFn(h, 12, 0), 12);
    EXPECT_EQ(Write(h, "x"), 0);
    ASSERT_EQ(io().seekFn(h, 9, 0), 9);
    EXPECT_EQ(Read(h, 10), std::string("9\0\0x", 4));
    ASSERT_EQ(io().seekFn(h, TOP - 1, 0), TOP - 1);
    EXPECT_EQ(Write(h, "ab"), VEK_E_DISK_FULL);
    EXPECT_EQ(io().seekFn(h, 0, 2), 13);
    EXPECT_EQ(io().closeFn(h), 0);
}

TEST_F(MemoryModule, BadHandlesAndArgumentsAreRefused) {
    char byte = 0;
    for (int32_t handle : {0, -1, 0x7FFFFFF0}) {
        EXPECT_EQ(io().readFn(handle, &byte, 1), VEK_E_INVALID_HANDLE);
        EXPECT_EQ(io().writeFn(handle, &byte, 1), VEK_E_INVALID_HANDLE);
        EXPECT_EQ(io().seekFn(handle, 0, 0), VEK_E_INVALID_HANDLE);
        EXPECT_EQ(io().closeFn(handle), VEK_E_INVALID_HANDLE);
    }
    const std::u16string name = Name("g");
    const int32_t h = io().createFn(name.c_str(), 0, 0, 0, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(io().readFn(h, &byte, -1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(io().writeFn(h, &byte, -1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(io().readFn(h, nullptr, 1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(io().writeFn(h, nullptr, 1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(io().writeFn(h, nullptr, 0), 0);
    EXPECT_EQ(io().closeFn(h), 0);
    EXPECT_EQ(io().openFn(nullptr, 0, 0, nullptr, 0), VEK_E_INVALID_PARAM);
    EXPECT_EQ(io().createFn(nullptr, 0, 0, 0, 0), VEK_E_INVALID_PARAM);
    EXPECT_EQ(io().deleteFn(nullptr, 0), VEK_E_INVALID_PARAM);
    const std::u16string tooLong(VEK_RAM_MAX_NAME_UNITS + 1, u'm');
    EXPECT_EQ(io().createFn(tooLong.c_str(), 0, 0, 0, 0), VEK_E_INVALID_PARAM);
    EXPECT_EQ(Ram().put(nullptr, &byte, 1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(Ram().put(name.c_str(), nullptr, 1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(Ram().put(name.c_str(), &byte, -1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(Ram().get(name.c_str(), nullptr, 1), VEK_E_INVALID_PARAM);
    EXPECT_EQ(Ram().setLimit(-1), VEK_E_INVALID_PARAM);
}

TEST_F(MemoryModule, PutAndGetMoveWholeStreams) {
    const std::u16string name = Name("h");
    EXPECT_EQ(Ram().get(name.c_str(), nullptr, 0), VEK_E_NOT_FOUND);
    ASSERT_EQ(ramtest::Put(prefix + "h", {1, 2, 3, 4, 5}), 0);
    uint8_t two[2] = {};
    EXPECT_EQ(Ram().get(name.c_str(), two, 2), 5);  // the length, and as much as fits
    EXPECT_EQ(two[1], 2);
    const int32_t h = io().openFn(name.c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(ramtest::Put(prefix + "h", {9}), VEK_E_ACCESS_DENIED);  // not under an open handle
    EXPECT_EQ(io().closeFn(h), 0);
    ASSERT_EQ(ramtest::Put(prefix + "h", {9}), 0);
    EXPECT_EQ(ramtest::Get(prefix + "h"), std::vector<uint8_t>{9});
}

// The bytes of all streams, names included, stay within the bound; a write
// or put that would pass it changes nothing and says -4509.
TEST_F(MemoryModule, BoundOnTheBytesHeldIsKept) {
    const std::u16string name = Name("i");
    const int32_t before = Ram().total();
    const int32_t nameBytes = int32_t(name.size() * 2);
    EXPECT_EQ(Ram().setLimit(before + nameBytes + 1000), VEK_RAM_DEFAULT_LIMIT);
    const int32_t h = io().createFn(name.c_str(), 0, 0, 0, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Ram().total(), before + nameBytes);
    const std::string block(900, 'q');
    EXPECT_EQ(Write(h, block), 0);
    EXPECT_EQ(Write(h, std::string(101, 'r')), VEK_E_DISK_FULL);
    EXPECT_EQ(Write(h, std::string(100, 'r')), 0);  // exactly up to the bound
    EXPECT_EQ(Write(h, "s"), VEK_E_DISK_FULL);
    EXPECT_EQ(io().seekFn(h, 0, 2), 1000);
    EXPECT_EQ(io().seekFn(h, 5000, 0), 5000);  // a seek holds nothing
    EXPECT_EQ(Write(h, "s"), VEK_E_DISK_FULL);
    EXPECT_EQ(Ram().total(), before + nameBytes + 1000);
    EXPECT_EQ(io().closeFn(h), 0);
    EXPECT_EQ(ramtest::Put(prefix + "i", std::vector<uint8_t>(1001, 0)), VEK_E_DISK_FULL);
    EXPECT_EQ(ramtest::Get(prefix + "i").size(), 1000u);
    const std::u16string other = Name("j");
    EXPECT_EQ(io().createFn(other.c_str(), 0, 0, 0, 0), VEK_E_DISK_FULL);  // not even its name fits
    EXPECT_EQ(io().deleteFn(name.c_str(), 0), 0);
    EXPECT_EQ(Ram().total(), before);
}

// Threads on streams of their own, and on one stream they share, at once:
// every stream ends with exactly what was written to it.
TEST_F(MemoryModule, ThreadsKeepTheirStreamsApart) {
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 300;
    std::vector<std::u16string> names;
    for (int t = 0; t < THREADS; ++t) names.push_back(Name("thread" + std::to_string(t)));
    const std::u16string shared = Name("shared");
    const int32_t sharedHandle = io().createFn(shared.c_str(), 0, 0, 0, 0);
    ASSERT_GT(sharedHandle, 0);
    std::vector<std::thread> threads;
    std::vector<int> failures(THREADS, 0);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t]() {
            const int32_t h = io().createFn(names[size_t(t)].c_str(), 0, 0, 0, 0);
            if (h <= 0) {
                ++failures[size_t(t)];
                return;
            }
            const char mark = char('a' + t);
            for (int i = 0; i < ROUNDS; ++i) {
                if (io().writeFn(h, &mark, 1) != 0) ++failures[size_t(t)];
                const int32_t other = io().openFn(shared.c_str(), 0, 0, nullptr, 0);
                if (other <= 0 || io().closeFn(other) != 0) ++failures[size_t(t)];
            }
            if (io().closeFn(h) != 0) ++failures[size_t(t)];
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(io().closeFn(sharedHandle), 0);
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(failures[size_t(t)], 0) << "thread " << t;
        EXPECT_EQ(ramtest::Get(prefix + "thread" + std::to_string(t)),
                  std::vector<uint8_t>(ROUNDS, uint8_t('a' + t)));
    }
}

// Readers of one stream, each with its own handles, while other threads make
// and delete names of their own: every read gives the bytes at its position.
TEST_F(MemoryModule, ReadersOfOneStreamWhileNamesComeAndGo) {
    constexpr int READERS = 4, NAMERS = 2, ROUNDS = 400;
    std::vector<uint8_t> content(5000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + i / 251);
    const std::u16string shared = Name("read-shared");
    ASSERT_EQ(Ram().put(shared.c_str(), content.data(), int32_t(content.size())), 0);
    std::vector<std::u16string> own;
    for (int t = 0; t < NAMERS; ++t) own.push_back(Name("namer" + std::to_string(t)));
    std::vector<int> failures(READERS + NAMERS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < READERS; ++t) {
        threads.emplace_back([&, t]() {
            for (int i = 0; i < ROUNDS; ++i) {
                const int32_t h = io().openFn(shared.c_str(), 0, 0, nullptr, 0);
                const int32_t at = int32_t((i * 613 + t * 97) % 4900);
                uint8_t got[64];
                const bool ok = h > 0 && io().seekFn(h, at, 0) == at && io().readFn(h, got, 64) == 64 &&
                                std::equal(got, got + 64, content.begin() + at) && io().closeFn(h) == 0;
                if (!ok) ++failures[size_t(t)];
            }
        });
    }
    for (int t = 0; t < NAMERS; ++t) {
        threads.emplace_back([&, t]() {
            const std::u16string& name = own[size_t(t)];
            for (int i = 0; i < ROUNDS; ++i) {
                const int32_t h = io().createFn(name.c_str(), 0, 0, 0, 0);
                const bool ok = h > 0 && Write(h, "abc") == 0 && io().closeFn(h) == 0 &&
                                io().deleteFn(name.c_str(), 0) == 0;
                if (!ok) ++failures[size_t(READERS + t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(ramtest::Get(prefix + "read-shared"), content);
}

// The module's first calls, made by many threads at once in a copy of the
// module loaded afresh (its own names, streams and locks, none used yet):
// every stream made then is there afterwards with its bytes, and the bytes
// held count each one once. A lock that some of the first threads pass
// without holding it shows here as a lost stream or a broken table of names.
TEST(MemoryModuleFirstUse, StreamsMadeByManyThreadsAtOnceAreAllKept) {
    namespace fs = std::filesystem;
    constexpr int THREADS = 32, LOADS = 24, BYTES = 64;
#ifdef _WIN32
    const char* fileName = "zrramn.dll";
#else
    const char* fileName = "libzrramn.so";
#endif
    const fs::path original = fs::path(vekhost::ProgramDirectory()) / fileName;
    ASSERT_TRUE(fs::exists(original)) << original.string();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path root = fs::temp_directory_path() / ("vekpng-ram-first-use-" + std::to_string(stamp));
    for (int load = 0; load < LOADS && !HasFailure(); ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        // A directory of its own, so that the system loads a copy with state of its own.
        const fs::path dir = root / std::to_string(load);
        std::error_code ec;
        fs::create_directories(dir, ec);
        ASSERT_TRUE(fs::copy_file(original, dir / fileName, ec)) << ec.message();
        vekhost::Module module;
        std::string error;
        ASSERT_TRUE(vekhost::LoadModuleFrom(dir.string() + char(fs::path::preferred_separator), "zrramn", module,
                                            &error))
            << error;
        const auto entry = reinterpret_cast<VekIoModuleEntryFn>(vekhost::FindProc(module, VEK_IO_MODULE_ENTRY_W));
        const auto total = reinterpret_cast<VekRamStreamTotalFn>(vekhost::FindProc(module, VEK_RAM_STREAM_TOTAL));
        ASSERT_TRUE(entry && total);
        const IOFns& io = *entry();
        ASSERT_EQ(total(), 0);  // a fresh copy, not the one the other tests use

        std::vector<std::u16string> names;
        for (int t = 0; t < THREADS; ++t) names.push_back(Wide("mem:first-use-" + std::to_string(t)));
        std::atomic<int> waiting{THREADS};
        std::vector<int> failures(THREADS, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t]() {
                const char16_t* name = names[size_t(t)].c_str();
                const std::vector<uint8_t> mine(BYTES, uint8_t('a' + t));
                std::vector<uint8_t> back(BYTES);
                waiting.fetch_sub(1);
                while (waiting.load() > 0) std::this_thread::yield();
                int32_t h = io.createFn(name, 0, 0, 0, 0);
                bool ok = h > 0 && io.writeFn(h, mine.data(), BYTES) == 0 && io.closeFn(h) == 0;
                h = ok ? io.openFn(name, 0, 0, nullptr, 0) : 0;
                ok = ok && h > 0 && io.readFn(h, back.data(), BYTES + 1) == BYTES && back == mine &&
                     io.closeFn(h) == 0;
                if (!ok) ++failures[size_t(t)];
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < THREADS; ++t) EXPECT_EQ(failures[size_t(t)], 0) << "thread " << t;
        int64_t held = 0;
        for (const std::u16string& name : names) held += BYTES + int64_t(name.size() * sizeof(char16_t));
        EXPECT_EQ(total(), held);
        vekhost::UnloadModule(module);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// At most 65,536 handles are open at once; a closed handle's value reaches
// nothing, also once its slot serves another stream.
TEST_F(MemoryModule, HandlesAreBoundedAndStaleOnesReachNothing) {
    // One stream per handle: a stream's open checks every handle already on it.
    std::vector<int32_t> open;
    int32_t last = 0;
    while (open.size() <= 70000 &&
           (last = io().createFn(Name("many" + std::to_string(open.size())).c_str(), 0, 0, 0, 0)) > 0)
        open.push_back(last);
    EXPECT_EQ(last, VEK_E_OUT_OF_RESOURCES);
    EXPECT_LE(open.size(), 65536u);
    EXPECT_GE(open.size(), 65000u);  // the whole bound, less what other tests keep open
    const int32_t closed = open.back();
    open.pop_back();
    ASSERT_EQ(io().closeFn(closed), 0);
    const std::u16string other = Name("many-other");
    const int32_t again = io().createFn(other.c_str(), 0, 0, 0, 0);  // takes the freed slot
    ASSERT_GT(again, 0);
    EXPECT_NE(again, closed);
    char byte = 0;
    EXPECT_EQ(io().writeFn(closed, "x", 1), VEK_E_INVALID_HANDLE);
    EXPECT_EQ(io().readFn(closed, &byte, 1), VEK_E_INVALID_HANDLE);
    EXPECT_EQ(io().closeFn(closed), VEK_E_INVALID_HANDLE);
    EXPECT_EQ(io().seekFn(again, 0, 2), 0);  // nothing reached the new stream
    EXPECT_EQ(io().closeFn(again), 0);
    for (int32_t h : open) ASSERT_EQ(io().closeFn(h), 0);
}

// Through the driver's own table: the host's bytes, put under a "mem:" name,
// are what the driver reads; what the driver writes is what the host takes.
TEST_F(MemoryModule, DriverTableReachesTheModulesStreams) {
    ASSERT_TRUE(drivertest::TheDriver().error.empty()) << drivertest::TheDriver().error;
    PngInstance* instance = nullptr;
    ASSERT_EQ(drivertest::TheDriver().New(&instance), 0);
    IOFns driverIo = {}, narrowIo = {};
    ASSERT_EQ(drivertest::TheDriver().GetIOFnsW(instance, &driverIo), 0);
    ASSERT_EQ(drivertest::TheDriver().GetIOFns(instance, &narrowIo), 0);
    drivertest::TheDriver().Free(instance);

    const std::u16string name = Name("k");
    ASSERT_EQ(ramtest::Put(prefix + "k", {'p', 'n', 'g'}), 0);
    int32_t h = driverIo.openFn(name.c_str(), VEKPNG_FORMAT_CODE, 0, nullptr, VEK_OPEN_READ_WRITE);
    ASSERT_GT(h, 0);
    char text[8] = {};
    EXPECT_EQ(driverIo.readFn(h, text, 8), 3);
    EXPECT_EQ(std::string(text), "png");
    EXPECT_EQ(driverIo.writeFn(h, "!", 1), 0);
    EXPECT_EQ(driverIo.seekFn(h, 0, 2), 4);
    EXPECT_EQ(driverIo.seekFn(h, -1, 0), VEK_E_SEEK_FAILED);  // the module's code, unchanged
    EXPECT_EQ(driverIo.closeFn(h), 0);
    EXPECT_EQ(ramtest::Get(prefix + "k"), (std::vector<uint8_t>{'p', 'n', 'g', '!'}));

    // The narrow table's names reach the same stream.
    h = narrowIo.openFn((prefix + "k").c_str(), 0, 0, nullptr, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(driverIo.readFn(h, text, 8), 4);
    EXPECT_EQ(narrowIo.closeFn(h), 0);

    h = driverIo.createFn(name.c_str(), 0, 0, 0, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(driverIo.closeFn(h), 0);
    EXPECT_TRUE(ramtest::Get(prefix + "k").empty());
    EXPECT_EQ(driverIo.deleteFn(name.c_str(), 0), 0);  // reaches the module
    int32_t status = 0;
    ramtest::Get(prefix + "k", &status);
    EXPECT_EQ(status, VEK_E_NOT_FOUND);
    EXPECT_EQ(driverIo.openFn(name.c_str(), 0, 0, nullptr, 0), VEK_E_OPEN_FAILED);
}

}  // namespace
