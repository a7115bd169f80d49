// Loading I/O modules for "mem:" names: each case runs a copy of the driver
// of its own, beside a small test module built under the real module's name
// (tests/modules), so every case meets a scheme row that was never loaded,
// as a new process would. The driver is reached only through its own I/O
// table (VekPngGetIOFnsW), as a host that borrows it does.
#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/module_loader.h"
#include "modules/test_io_module.h"
#include "vekpng/vekpng.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const char SEPARATOR[] = "\\";
const char MODULE_FILE[] = "zrramn.dll";
#else
const char SEPARATOR[] = "/";
const char MODULE_FILE[] = "libzrramn.so";
#endif

std::string CaseDirectory(const std::string& name) {
    return vekhost::ProgramDirectory() + "module_cases" + SEPARATOR + name + SEPARATOR;
}

// A copy of the driver from a case directory, with the version-4 table of
// an instance; loaded once per case and kept, as a host keeps its drivers.
struct CaseDriver {
    vekhost::Module module;
    IOFns io = {};
    std::string error;
};

const CaseDriver& DriverOf(const std::string& name) {
    static std::map<std::string, CaseDriver> drivers;
    auto found = drivers.find(name);
    if (found != drivers.end()) return found->second;
    CaseDriver* slot = &drivers[name];
    if (!vekhost::LoadModuleFrom(CaseDirectory(name), "vekpng", slot->module, &slot->error)) return *slot;
    auto setup = reinterpret_cast<VekIFSetupExFn>(vekhost::FindProc(slot->module, "VekIFSetupEx"));
    VekProc table[VEKIF_SLOT_COUNT] = {};
    int32_t number = 0;
    if (!setup || setup(&number, table, VEKIF_SLOT_COUNT) != 0) {
        slot->error = "no entry table";
        return *slot;
    }
    PngInstance* instance = nullptr;
    if (reinterpret_cast<VekPngNewFn>(table[VEKIF_NEW])(&instance) != 0 ||
        reinterpret_cast<VekPngGetIOFnsFn>(table[VEKIF_GET_IOFNS_W])(instance, &slot->io) != 0) {
        slot->error = "no I/O table";
    }
    if (instance) reinterpret_cast<VekPngInstanceFn>(table[VEKIF_FREE])(instance);
    return *slot;
}

// The test module of a case, loaded by the test itself from the same file
// the driver loads; released at the end of the scope.
struct CaseModule {
    explicit CaseModule(const std::string& directory) {
        if (!vekhost::LoadModuleFrom(directory, "zrramn", module, &error)) return;
        auto stateFn = reinterpret_cast<testmodule::StateFn>(vekhost::FindProc(module, "TestModuleState"));
        if (stateFn) state = stateFn();
    }
    ~CaseModule() { vekhost::UnloadModule(module); }
    CaseModule(const CaseModule&) = delete;
    CaseModule& operator=(const CaseModule&) = delete;
    vekhost::Module module;
    testmodule::State* state = nullptr;
    std::string error;
};

std::u16string WideName(const testmodule::Call& call) { return std::u16string(call.wideName); }
std::string NarrowName(const testmodule::Call& call) { return std::string(call.narrowName); }

class ModuleCase : public ::testing::Test {
protected:
    // The case's driver, loaded (true) or not (with the reason).
    static ::testing::AssertionResult Ready(const std::string& name) {
        const CaseDriver& driver = DriverOf(name);
        if (driver.error.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << ": " << driver.error;
    }
    // Its I/O table; the module is left to the driver's first use.
    static const IOFns& Io(const std::string& name) { return DriverOf(name).io; }
    static int32_t Open(const IOFns& io, const char16_t* name, int32_t flags = 0, const void* base = nullptr) {
        return io.openFn(name, VEKPNG_FORMAT_CODE, 0, base, flags);
    }
};

// One fixture per case: under Windows a module of the real module's name
// that the process has loaded already serves every copy of the driver in
// it, so each case runs in a process of its own there (tests/CMakeLists.txt
// selects them by these names).
class ModuleCaseV2 : public ModuleCase {};
class ModuleCaseV3 : public ModuleCase {};
class ModuleCaseV4 : public ModuleCase {};
class ModuleCaseV5 : public ModuleCase {};
class ModuleCaseNoEntry : public ModuleCase {};
class ModuleCaseNullTable : public ModuleCase {};
class ModuleCaseOpenZero : public ModuleCase {};
class ModuleCaseNoCloseSeek : public ModuleCase {};
class ModuleCaseRace : public ModuleCase {};
class ModuleCaseMissing : public ModuleCase {};

TEST_F(ModuleCaseV4, Version4TableServesTheNameWithTheDriversHandle) {
    ASSERT_TRUE(Ready("v4"));
    const IOFns& io = Io("v4");
    const char16_t base[] = u"http://example.invalid/";
    const int32_t handle = io.openFn(u"mem:alpha", 0x130000, 77, base, 0x1234);
    ASSERT_GT(handle, 0);

    CaseModule module(CaseDirectory("v4"));
    ASSERT_NE(module.state, nullptr) << module.error;
    testmodule::State& state = *module.state;
    EXPECT_EQ(state.entryCalls, 1);  // RIOGetIOFuncsW, which is looked for first
    const testmodule::Call& open = state.calls[testmodule::OP_OPEN];
    EXPECT_EQ(open.count, 1);
    EXPECT_EQ(WideName(open), u"mem:alpha");  // UTF-16: the version-4 table's names
    EXPECT_EQ(open.args[0], 0x130000);
    EXPECT_EQ(open.args[1], 77);
    EXPECT_EQ(open.args[2], 0x1234);  // open flags whole, not as a local file reads them
    EXPECT_EQ(open.pointer, static_cast<const void*>(base));
    // The caller holds the driver's handle; the module's own stays inside.
    EXPECT_NE(handle, testmodule::FIRST_HANDLE);

    uint8_t buffer[16] = {};
    EXPECT_EQ(io.readFn(handle, buffer, 16), 16);
    EXPECT_EQ(buffer[15], testmodule::READ_FILL);
    EXPECT_EQ(state.calls[testmodule::OP_READ].handle, testmodule::FIRST_HANDLE);
    EXPECT_EQ(state.calls[testmodule::OP_READ].pointer, static_cast<const void*>(buffer));

    // Every other result of the module passes unchanged.
    state.writeResult = -77;
    EXPECT_EQ(io.writeFn(handle, "abcde", 5), -77);
    EXPECT_EQ(state.calls[testmodule::OP_WRITE].handle, testmodule::FIRST_HANDLE);
    EXPECT_EQ(state.calls[testmodule::OP_WRITE].args[0], 5);
    state.seekResult = 1234;
    EXPECT_EQ(io.seekFn(handle, 9, 2), 1234);
    EXPECT_EQ(state.calls[testmodule::OP_SEEK].handle, testmodule::FIRST_HANDLE);
    EXPECT_EQ(state.calls[testmodule::OP_SEEK].args[0], 9);
    EXPECT_EQ(state.calls[testmodule::OP_SEEK].args[1], 2);
    state.readResult = -4546;
    EXPECT_EQ(io.readFn(handle, buffer, 4), -4546);
    state.readResult = 0;

    // A failed close of the module still ends the driver's handle.
    state.closeResult = -5;
    EXPECT_EQ(io.closeFn(handle), -5);
    EXPECT_EQ(state.calls[testmodule::OP_CLOSE].handle, testmodule::FIRST_HANDLE);
    EXPECT_EQ(io.readFn(handle, buffer, 4), VEK_E_INVALID_HANDLE);
    EXPECT_EQ(state.calls[testmodule::OP_READ].count, 2);
    state.closeResult = 0;

    // Create and delete reach the module with every argument.
    const int32_t created = io.createFn(u"mem:beta", 0x130000, 5, VekHostValue(0x4321), 0x8001);
    ASSERT_GT(created, 0);
    const testmodule::Call& create = state.calls[testmodule::OP_CREATE];
    EXPECT_EQ(WideName(create), u"mem:beta");
    EXPECT_EQ(create.args[0], 0x130000);
    EXPECT_EQ(create.args[1], 5);
    EXPECT_EQ(create.args[2], 0x8001);
    EXPECT_EQ(create.extraValue, VekHostValue(0x4321));
    EXPECT_EQ(io.closeFn(created), 0);
    EXPECT_EQ(state.calls[testmodule::OP_CLOSE].handle, testmodule::FIRST_HANDLE + 1);

    state.deleteResult = -31;
    EXPECT_EQ(io.deleteFn(u"mem:alpha", 0x55), -31);
    EXPECT_EQ(WideName(state.calls[testmodule::OP_DELETE]), u"mem:alpha");
    EXPECT_EQ(state.calls[testmodule::OP_DELETE].args[0], 0x55);
    state.deleteResult = 0;
    EXPECT_EQ(state.entryCalls, 1);  // the table was asked for once
}

TEST_F(ModuleCaseV4, PrefixIsCaseSensitiveAndWhole) {
    ASSERT_TRUE(Ready("v4"));
    const IOFns& io = Io("v4");
    ASSERT_GT(io.openFn(u"mem:warm-up", 0, 0, nullptr, 0), 0);
    CaseModule module(CaseDirectory("v4"));
    ASSERT_NE(module.state, nullptr) << module.error;
    const int32_t opensBefore = module.state->calls[testmodule::OP_OPEN].count;
    const int32_t deletesBefore = module.state->calls[testmodule::OP_DELETE].count;
    // None of these begins with "mem:": they are tried as URLs and local files.
    for (const char16_t* name : {u"MEM:alpha", u"Mem:alpha", u"mem", u"mem;alpha", u" mem:alpha"}) {
        EXPECT_EQ(Open(io, name), VEK_E_OPEN_FAILED);
        EXPECT_LT(io.deleteFn(name, 0), 0);
    }
    EXPECT_EQ(module.state->calls[testmodule::OP_OPEN].count, opensBefore);
    EXPECT_EQ(module.state->calls[testmodule::OP_DELETE].count, deletesBefore);
    // The prefix alone is a name of the module's.
    const int32_t handle = Open(io, u"mem:");
    EXPECT_GT(handle, 0);
    EXPECT_EQ(WideName(module.state->calls[testmodule::OP_OPEN]), u"mem:");
    EXPECT_EQ(io.closeFn(handle), 0);
}

TEST_F(ModuleCaseV4, NameTooLongForTheHandleIsRefusedBeforeTheModule) {
    ASSERT_TRUE(Ready("v4"));
    const IOFns& io = Io("v4");
    ASSERT_GT(io.openFn(u"mem:warm-up", 0, 0, nullptr, 0), 0);
    CaseModule module(CaseDirectory("v4"));
    ASSERT_NE(module.state, nullptr) << module.error;
    const std::u16string longName = u"mem:" + std::u16string(300, u'x');
    const int32_t opens = module.state->calls[testmodule::OP_OPEN].count;
    const int32_t creates = module.state->calls[testmodule::OP_CREATE].count;
    EXPECT_EQ(Open(io, longName.c_str()), VEK_E_OPEN_FAILED);
    EXPECT_EQ(io.createFn(longName.c_str(), 0, 0, 0, 0), VEK_E_CREATE_FAILED);
    EXPECT_EQ(module.state->calls[testmodule::OP_OPEN].count, opens);
    EXPECT_EQ(module.state->calls[testmodule::OP_CREATE].count, creates);
}

// Tables of any version but 4 (and at least 3) receive narrow names.
void ExpectNarrowNames(const std::string& name) {
    const IOFns& io = DriverOf(name).io;
    const int32_t handle = io.openFn(u"mem:narrow", VEKPNG_FORMAT_CODE, 0, nullptr, 0x22);
    ASSERT_GT(handle, 0);
    CaseModule module(CaseDirectory(name));
    ASSERT_NE(module.state, nullptr) << module.error;
    EXPECT_EQ(module.state->entryCalls, 1);
    EXPECT_EQ(NarrowName(module.state->calls[testmodule::OP_OPEN]), "mem:narrow");
    EXPECT_EQ(module.state->calls[testmodule::OP_OPEN].args[2], 0x22);
    EXPECT_EQ(io.closeFn(handle), 0);
    const int32_t created = io.createFn(u"mem:made", 0, 0, 0, 0);
    ASSERT_GT(created, 0);
    EXPECT_EQ(NarrowName(module.state->calls[testmodule::OP_CREATE]), "mem:made");
    EXPECT_EQ(io.closeFn(created), 0);
    EXPECT_EQ(io.deleteFn(u"mem:made", 9), 0);
    EXPECT_EQ(NarrowName(module.state->calls[testmodule::OP_DELETE]), "mem:made");
    EXPECT_EQ(module.state->calls[testmodule::OP_DELETE].args[0], 9);
}

TEST_F(ModuleCaseV3, NarrowTablesReceiveNarrowNames) {
    ASSERT_TRUE(Ready("v3"));
    ExpectNarrowNames("v3");
}

TEST_F(ModuleCaseV5, NarrowTablesReceiveNarrowNames) {
    ASSERT_TRUE(Ready("v5"));
    ExpectNarrowNames("v5");
}

// A version-2 table is refused and its module unloaded: loaded again by the
// test, it starts afresh; and the driver never asks it again.
TEST_F(ModuleCaseV2, Version2TableIsRefusedAndUnloaded) {
    ASSERT_TRUE(Ready("v2"));
    const IOFns& io = Io("v2");
    EXPECT_EQ(Open(io, u"mem:alpha"), VEK_E_OPEN_FAILED);  // tried as a local file
    CaseModule module(CaseDirectory("v2"));
    ASSERT_NE(module.state, nullptr) << module.error;
    EXPECT_EQ(module.state->entryCalls, 0);
    EXPECT_EQ(Open(io, u"mem:alpha"), VEK_E_OPEN_FAILED);
    EXPECT_EQ(io.deleteFn(u"mem:alpha", 0), VEK_E_NOT_FOUND);  // the file system's answer
    EXPECT_EQ(module.state->entryCalls, 0);
    EXPECT_EQ(module.state->calls[testmodule::OP_OPEN].count, 0);
    EXPECT_EQ(module.state->calls[testmodule::OP_DELETE].count, 0);
}

// A module without an entry, or whose entry gives null, stays loaded without
// a table and is not asked again; its names are ordinary names.
void ExpectLoadedWithoutATable(const std::string& name, int32_t entryCalls) {
    const IOFns& io = DriverOf(name).io;
    EXPECT_EQ(io.openFn(u"mem:alpha", VEKPNG_FORMAT_CODE, 0, nullptr, 0), VEK_E_OPEN_FAILED);
    {
        CaseModule module(CaseDirectory(name));
        ASSERT_NE(module.state, nullptr) << module.error;
        EXPECT_EQ(module.state->entryCalls, entryCalls);
        module.state->closeResult = 99;  // survives only while someone else holds the module
    }
    EXPECT_EQ(io.openFn(u"mem:beta", VEKPNG_FORMAT_CODE, 0, nullptr, 0), VEK_E_OPEN_FAILED);
    CaseModule module(CaseDirectory(name));
    ASSERT_NE(module.state, nullptr) << module.error;
    EXPECT_EQ(module.state->closeResult, 99) << "the driver let the module go";
    EXPECT_EQ(module.state->entryCalls, entryCalls);
    EXPECT_EQ(module.state->calls[testmodule::OP_OPEN].count, 0);
}

TEST_F(ModuleCaseNoEntry, ModuleWithoutATableStaysLoadedAndIsNotAskedAgain) {
    ASSERT_TRUE(Ready("no_entry"));
    ExpectLoadedWithoutATable("no_entry", 0);
}

TEST_F(ModuleCaseNullTable, ModuleWithoutATableStaysLoadedAndIsNotAskedAgain) {
    ASSERT_TRUE(Ready("null_table"));
    ExpectLoadedWithoutATable("null_table", 1);
}

// Create and open that answer 0 fail: create with the mapped system error
// (or -4508), open always with -4515; the module's answer is not passed on.
TEST_F(ModuleCaseOpenZero, ModuleThatIssuesNoHandleFailsTheOpenAndTheCreate) {
    ASSERT_TRUE(Ready("open_zero"));
    const IOFns& io = Io("open_zero");
    EXPECT_EQ(Open(io, u"mem:alpha", 2), VEK_E_OPEN_FAILED);
    CaseModule module(CaseDirectory("open_zero"));
    ASSERT_NE(module.state, nullptr) << module.error;
    EXPECT_EQ(module.state->calls[testmodule::OP_OPEN].count, 1);
    EXPECT_EQ(module.state->calls[testmodule::OP_OPEN].args[2], 2);

    EXPECT_EQ(io.createFn(u"mem:alpha", 0, 0, 0, 0), VEK_E_CREATE_FAILED);
    module.state->leaveNotFound = 1;
    EXPECT_EQ(io.createFn(u"mem:alpha", 0, 0, 0, 0), VEK_E_NOT_FOUND);
    EXPECT_EQ(Open(io, u"mem:alpha"), VEK_E_OPEN_FAILED);
    module.state->leaveNotFound = 0;
    EXPECT_EQ(module.state->calls[testmodule::OP_CREATE].count, 2);
}

// Without close, seek or delete, those answer the mapped default, read from
// the system's last error before the module would have been called, and
// the handle stays open.
TEST_F(ModuleCaseNoCloseSeek, MissingSlotsAnswerTheMappedDefault) {
    ASSERT_TRUE(Ready("no_close_seek"));
    const IOFns& io = Io("no_close_seek");
    const int32_t handle = Open(io, u"mem:alpha");
    ASSERT_GT(handle, 0);
    CaseModule module(CaseDirectory("no_close_seek"));
    ASSERT_NE(module.state, nullptr) << module.error;
    testmodule::State& state = *module.state;

    uint8_t byte = 0;
    EXPECT_EQ(io.readFn(handle, &byte, 1), 1);  // clears the last error
    EXPECT_EQ(io.closeFn(handle), VEK_E_MISSING_FUNCTION);
    EXPECT_EQ(io.seekFn(handle, 0, 0), VEK_E_MISSING_FUNCTION);
    EXPECT_EQ(io.deleteFn(u"mem:alpha", 0), VEK_E_MISSING_FUNCTION);
    EXPECT_EQ(io.readFn(handle, &byte, 1), 1);  // still open
    EXPECT_EQ(state.calls[testmodule::OP_READ].count, 2);

    state.leaveNotFound = 1;
    EXPECT_EQ(io.readFn(handle, &byte, 1), 1);
    EXPECT_EQ(io.seekFn(handle, 0, 0), VEK_E_NOT_FOUND);
    EXPECT_EQ(io.closeFn(handle), VEK_E_NOT_FOUND);
    state.leaveNotFound = 0;
    EXPECT_EQ(io.writeFn(handle, "x", 1), 0);  // the write slot is there
    EXPECT_EQ(state.calls[testmodule::OP_WRITE].handle, testmodule::FIRST_HANDLE);
}

// Threads that meet the prefix for the first time together load the module
// once and all get its table; the entry of this module is slow, so that the
// first uses overlap.
TEST_F(ModuleCaseRace, FirstUseFromManyThreadsLoadsOnce) {
    ASSERT_TRUE(Ready("race"));
    const IOFns& io = Io("race");
    constexpr int THREADS = 8;
    std::atomic<int> ready{0};
    std::vector<int32_t> handles(THREADS, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i]() {
            ++ready;
            while (ready.load() < THREADS) std::this_thread::yield();
            handles[size_t(i)] = Open(io, u"mem:race");
        });
    }
    for (std::thread& t : threads) t.join();
    for (int32_t handle : handles) EXPECT_GT(handle, 0);
    CaseModule module(CaseDirectory("race"));
    ASSERT_NE(module.state, nullptr) << module.error;
    EXPECT_EQ(module.state->entryCalls, 1);
    EXPECT_EQ(module.state->calls[testmodule::OP_OPEN].count, THREADS);
    for (int32_t handle : handles) EXPECT_EQ(io.closeFn(handle), 0);
}

// A file put where a test wants it for the length of the test.
struct PlacedFile {
    PlacedFile(const fs::path& from, const fs::path& to) : path(to) {
        std::error_code ec;
        fs::remove(to, ec);
        placed = fs::copy_file(from, to, ec) && !ec;
    }
    ~PlacedFile() {
        std::error_code ec;
        fs::remove(path, ec);
    }
    fs::path path;
    bool placed = false;
};

// The current directory for the length of a scope; the directory itself
// goes at the end.
struct WorkingDirectory {
    explicit WorkingDirectory(const fs::path& directory) : path(directory), previous(fs::current_path()) {
        fs::current_path(directory);
    }
    ~WorkingDirectory() {
        std::error_code ec;
        fs::current_path(previous, ec);
        fs::remove_all(path, ec);
    }
    fs::path path;
    fs::path previous;
};

// The module is looked for beside the driver and nowhere else: with none
// there, a module in the current directory (or beside the program) is not
// taken; the first "mem:" name fails the load for good and is an ordinary
// name; a module put in place later is not loaded either.
TEST_F(ModuleCaseMissing, MissingModuleFailsOnceAndNamesStayOrdinary) {
    const std::string missingDir = CaseDirectory("missing");
    std::error_code ec;
    fs::remove(fs::path(missingDir) / MODULE_FILE, ec);  // a run that stopped half-way may have left one

    ASSERT_TRUE(Ready("missing"));
    const IOFns& io = Io("missing");

    // Unique to this run, so that the builds' suites can run side by side.
    const std::string stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const fs::path work = fs::temp_directory_path() / ("vekpng-module-cwd-" + stamp);
    fs::remove_all(work, ec);
    ASSERT_TRUE(fs::create_directories(work));
    PlacedFile planted(fs::path(CaseDirectory("v4")) / MODULE_FILE, work / MODULE_FILE);
    ASSERT_TRUE(planted.placed);
    // A local file can carry the name itself.
    std::ofstream(work / "mem:local", std::ios::binary) << "local bytes";
    WorkingDirectory inWork(work);
    const int32_t handle = Open(io, u"mem:local");
    ASSERT_GT(handle, 0);
    char text[16] = {};
    EXPECT_EQ(io.readFn(handle, text, sizeof text), 11);
    EXPECT_EQ(std::string(text), "local bytes");
    EXPECT_EQ(io.closeFn(handle), 0);
    EXPECT_EQ(io.deleteFn(u"mem:local", 0), 0);
    EXPECT_FALSE(fs::exists(work / "mem:local"));
    const int32_t created = io.createFn(u"mem:made", 0, 0, 0, 0);
    ASSERT_GT(created, 0);
    EXPECT_EQ(io.writeFn(created, "made", 4), 0);
    EXPECT_EQ(io.closeFn(created), 0);
    EXPECT_EQ(fs::file_size(work / "mem:made"), 4u);
    {
        // Loaded now by the test, the planted module starts afresh: the
        // driver never loaded it.
        CaseModule module(work.string() + SEPARATOR);
        ASSERT_NE(module.state, nullptr) << module.error;
        EXPECT_EQ(module.state->entryCalls, 0);
    }

    // A module beside the driver now is not tried: the row failed for good.
    PlacedFile late(fs::path(CaseDirectory("v4")) / MODULE_FILE, fs::path(missingDir) / MODULE_FILE);
    ASSERT_TRUE(late.placed);
    EXPECT_EQ(Open(io, u"mem:again"), VEK_E_OPEN_FAILED);
    {
        CaseModule module(missingDir);
        ASSERT_NE(module.state, nullptr) << module.error;
        EXPECT_EQ(module.state->entryCalls, 0);
        EXPECT_EQ(module.state->calls[testmodule::OP_OPEN].count, 0);
    }
}

#ifdef _WIN32
class ModuleCaseHostLoaded : public ModuleCase {};
class ModuleCaseErrorMode : public ModuleCase {};

// A host that has loaded its own memory-stream module (here the one beside
// the program) has its streams served to a driver with none beside it: the
// driver takes the loaded module rather than loading a copy of its own,
// whose streams the host's names would not find.
TEST_F(ModuleCaseHostLoaded, TheHostsOwnModuleServesItsNames) {
    vekhost::Module hostModule;
    std::string error;
    ASSERT_TRUE(vekhost::LoadModule("zrramn", hostModule, &error)) << error;
    auto entry = reinterpret_cast<VekIoModuleEntryFn>(vekhost::FindProc(hostModule, VEK_IO_MODULE_ENTRY_W));
    ASSERT_NE(entry, nullptr);
    const IOFns& host = *entry();
    const int32_t made = host.createFn(u"mem:host-made", VEKPNG_FORMAT_CODE, 0, 0, 0);
    ASSERT_GT(made, 0);
    ASSERT_EQ(host.writeFn(made, "host bytes", 10), 0);
    ASSERT_EQ(host.closeFn(made), 0);

    ASSERT_TRUE(Ready("host_loaded"));
    const IOFns& io = Io("host_loaded");
    const int32_t handle = Open(io, u"mem:host-made");
    ASSERT_GT(handle, 0);
    char text[16] = {};
    EXPECT_EQ(io.readFn(handle, text, sizeof text), 10);
    EXPECT_EQ(std::string(text), "host bytes");
    EXPECT_EQ(io.closeFn(handle), 0);
    EXPECT_EQ(host.deleteFn(u"mem:host-made", 0), 0);
    vekhost::UnloadModule(hostModule);  // the driver keeps a reference of its own
}

// The loader's boxes are kept away from the module's load through the
// loading thread's error mode, the host's own flags kept; the process's
// mode, which every thread shares, stays the host's.
TEST_F(ModuleCaseErrorMode, LoadingChangesOnlyTheThreadsErrorMode) {
    ASSERT_TRUE(Ready("error_mode"));
    const UINT hostMode = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX;
    const UINT previous = SetErrorMode(hostMode);
    const DWORD threadMode = GetThreadErrorMode();
    const int32_t handle = Open(Io("error_mode"), u"mem:alpha");
    const UINT processAfter = GetErrorMode();
    const DWORD threadAfter = GetThreadErrorMode();
    SetErrorMode(previous);
    ASSERT_GT(handle, 0);
    CaseModule module(CaseDirectory("error_mode"));
    ASSERT_NE(module.state, nullptr) << module.error;
    EXPECT_EQ(module.state->processErrorMode, hostMode);
    EXPECT_EQ(module.state->threadErrorMode & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
              DWORD(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
    EXPECT_EQ(processAfter, hostMode);
    EXPECT_EQ(threadAfter, threadMode);
    EXPECT_EQ(Io("error_mode").closeFn(handle), 0);
}
#endif

}  // namespace
