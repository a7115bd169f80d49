/*
 * Puts local files into memory streams named "mem:...", takes the streams' bytes out again, and
 * copies between any two names the driver's IO functions can open. Streams are reached by two
 * roads: the module's own put and get, with UTF-16 names, and the driver's IOFns table, with
 * narrow ones. The module's functions are loaded once and shared, and Prepare has to succeed
 * before either is called. A stream filled here stays until it is deleted by name, which
 * DropStream does through the driver's table.
 */
#include "memory_names.h"

#include "commands.h"
#include "common/module_loader.h"
#include "vekpng/zrramn.h"

namespace vekcli {

namespace {

constexpr char MEMORY_PREFIX[] = "mem:";
constexpr size_t MEMORY_PREFIX_LENGTH = 4;
constexpr int32_t COPY_BLOCK = 64 * 1024;

// The pointers may be called only while `error` is empty; Prepare tests that text and not the
// pointers.
struct RamFunctions {
    VekRamStreamPutFn put = nullptr;
    VekRamStreamGetFn get = nullptr;
    std::string error;
};

// The module, loaded once from the tool's own directory and kept, as the
// driver keeps it.
const RamFunctions& Ram() {
    // A local static is initialised once even when several threads arrive together. A failed load
    // is kept as well, so later calls report the same error without trying again.
    static RamFunctions* ram = []() {
        auto* r = new RamFunctions;
        vekhost::Module module;
        if (!vekhost::LoadModule("zrramn", module, &r->error)) return r;
        r->put = reinterpret_cast<VekRamStreamPutFn>(vekhost::FindProc(module, VEK_RAM_STREAM_PUT));
        r->get = reinterpret_cast<VekRamStreamGetFn>(vekhost::FindProc(module, VEK_RAM_STREAM_GET));
        if (!r->put || !r->get) r->error = "the memory-stream module lacks its functions";
        return r;
    }();
    return *ram;
}

// The module takes UTF-16 names and the driver converts narrow ones through
// the system's code page; ASCII is the same on both roads.
bool AsciiToWide(const std::string& name, std::u16string& wide) {
    for (char c : name) {
        // A NUL is refused because the name is passed on by c_str() and would end there.
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return false;
        wide.push_back(static_cast<char16_t>(c));
    }
    return true;
}

// The module's functions and the UTF-16 form of `name`; false, with the
// failure in `outcome`, when either is missing.
bool Prepare(const std::string& name, std::u16string& wide, Outcome& outcome) {
    if (!Ram().error.empty()) {
        Fail(outcome, name, "memory streams unavailable: " + Ram().error);
        return false;
    }
    if (!AsciiToWide(name, wide)) {
        Fail(outcome, name, "memory stream names must be ASCII");
        return false;
    }
    return true;
}

}  // namespace

// compare clamps to the name's length, so a name shorter than the prefix is simply unequal.
bool IsMemoryName(const std::string& name) { return name.compare(0, MEMORY_PREFIX_LENGTH, MEMORY_PREFIX) == 0; }

bool LoadMemoryInput(const std::string& name, Outcome& outcome) {
    std::u16string wide;
    if (!Prepare(name, wide, outcome)) return false;
    // The name must have passed IsMemoryName. "mem:a.png" reads the file a.png, while the stream
    // keeps the full name.
    const std::string path = name.substr(MEMORY_PREFIX_LENGTH);
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(path, bytes, why)) {
        Fail(outcome, path, why);
        return false;
    }
    // The module takes a signed 32-bit length, which a larger size would not fit.
    if (bytes.size() > size_t(INT32_MAX)) {
        Fail(outcome, path, "too large for a memory stream");
        return false;
    }
    const int32_t status = Ram().put(wide.c_str(), bytes.data(), int32_t(bytes.size()));
    if (status == VEK_E_DISK_FULL) Fail(outcome, path, "more than the memory streams may hold");
    else if (status != 0) Fail(outcome, name, status);
    return status == 0;
}

bool TakeMemoryStream(const std::string& name, std::vector<uint8_t>& bytes, Outcome& outcome) {
    std::u16string wide;
    if (!Prepare(name, wide, outcome)) return false;
    // The call without a buffer gives the length, or a negative status; the second call fills the
    // bytes.
    const int32_t length = Ram().get(wide.c_str(), nullptr, 0);
    if (length < 0) {
        Fail(outcome, name, length);
        return false;
    }
    bytes.resize(size_t(length));
    // The stream is not written meanwhile: the one process writing it is this one.
    const int32_t again = Ram().get(wide.c_str(), bytes.data(), length);
    if (again != length) {
        Fail(outcome, name, "the stream changed while it was read");
        return false;
    }
    return true;
}

namespace {

// The instance exists only to ask for the table and is freed whether or not that worked; the
// caller keeps the filled table.
bool InstanceTable(const vekhost::DriverHost& driver, VekIFSlot slot, IOFns& table) {
    PngInstance* instance = nullptr;
    if (vekhost::Entry<VekPngNewFn>(driver, VEKIF_NEW)(&instance) != 0 || !instance) return false;
    const int32_t status = vekhost::Entry<VekPngGetIOFnsFn>(driver, slot)(instance, &table);
    vekhost::Entry<VekPngInstanceFn>(driver, VEKIF_FREE)(instance);
    return status == 0;
}

}  // namespace

bool DriverIoTable(const vekhost::DriverHost& driver, IOFns& table) {
    return InstanceTable(driver, VEKIF_GET_IOFNS, table);
}

bool DriverWideIoTable(const vekhost::DriverHost& driver, IOFns& table) {
    return InstanceTable(driver, VEKIF_GET_IOFNS_W, table);
}

// Returns 0 or the first failure's status, with `failedTarget` telling which name to blame. 150000
// bytes go as 65536, 65536 and 18928, then a read of 0 ends the loop.
int32_t CopyThroughDriver(const IOFns& table, const std::string& source, const std::string& target,
                          int64_t* copied, bool* failedTarget) {
    *copied = 0;
    *failedTarget = false;
    const int32_t in = table.openFn(source.c_str(), VEKPNG_FORMAT_CODE, 0, nullptr, VEK_OPEN_READ);
    if (in < 0) return in;
    if (in == 0) return VEK_E_OPEN_FAILED;
    const int32_t out = table.createFn(target.c_str(), VEKPNG_FORMAT_CODE, 0, 0, 0);
    if (out <= 0) {
        table.closeFn(in);
        *failedTarget = true;
        return out < 0 ? out : VEK_E_CREATE_FAILED;
    }
    std::vector<uint8_t> block(COPY_BLOCK);
    int32_t status = 0;
    for (;;) {
        const int32_t n = table.readFn(in, block.data(), COPY_BLOCK);
        // A count above the block size would make the write run past the buffer.
        if (n < 0 || n > COPY_BLOCK) {
            status = n < 0 ? n : VEK_E_READ_FAILED;
            break;
        }
        if (n == 0) break;
        status = table.writeFn(out, block.data(), n);
        if (status != 0) {
            *failedTarget = true;
            break;
        }
        *copied += n;
    }
    table.closeFn(in);
    // Closing the target can fail too, and that counts as a failed copy, but it never replaces an
    // earlier error.
    const int32_t closed = table.closeFn(out);
    if (status == 0 && closed != 0) {
        status = closed;
        *failedTarget = true;
    }
    // A partial target is removed only after both handles are closed.
    if (status != 0) table.deleteFn(target.c_str(), 0);
    return status;
}

void DropStream(const vekhost::DriverHost& driver, const std::string& name) {
    IOFns table;
    // Best effort: without a table nothing is deleted, and the result of the deletion is ignored.
    if (DriverIoTable(driver, table)) table.deleteFn(name.c_str(), 0);
}

}  // namespace vekcli
