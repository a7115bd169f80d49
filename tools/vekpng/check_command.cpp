// vekpng check FILE...: one line per file on stdout, "FILE: OK" or the first
// thing wrong with it. First the file as it stands, read through the
// driver's own I/O table (so any name the driver serves can be checked):
// the signature, every chunk's framing and CRC up to IEND, and nothing
// after IEND. Then the image through the driver with its checksums verified
// (VEKPNG_OPEN_VERIFY): the zlib stream's Adler-32, and every row that
// ImageLength announces. The exit status is 0 when every file is sound, 1
// when one is not, 2 for a usage error. Many files, -r and --jobs as for
// every command of many files (batch.h).
#include <cstdio>
#include <cstring>

#include "batch.h"
#include "commands.h"
#include "common/error_text.h"
#include "memory_names.h"

namespace vekcli {
namespace {

constexpr int32_t kReadBlock = 64 * 1024;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t CrcUpdate(uint32_t crc, const uint8_t* bytes, size_t count) {
    static const auto table = [] {
        struct Table {
            uint32_t entry[256];
        } t{};
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.entry[n] = c;
        }
        return t;
    }();
    for (size_t i = 0; i < count; i++) crc = table.entry[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t BigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

std::string CodeText(int32_t code) { return std::to_string(code) + ": " + vekhost::ErrorText(code); }

// The stream read in order, a block at a time, with the offset of the next byte.
class StreamReader {
public:
    StreamReader(const IOFns& table, int32_t handle) : table_(table), handle_(handle), block_(kReadBlock) {}
    // Up to n bytes into out (null: skipped); fewer only at the end or on a
    // failed read (failure() then holds the code).
    size_t Read(uint8_t* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            if (at_ == filled_ && !Refill()) break;
            const size_t k = std::min(n - done, filled_ - at_);
            if (out) std::memcpy(out + done, block_.data() + at_, k);
            at_ += k;
            done += k;
        }
        offset_ += done;
        return done;
    }
    uint64_t offset() const { return offset_; }
    int32_t failure() const { return failure_; }

private:
    bool Refill() {
        if (failure_ != 0) return false;
        const int32_t n = table_.readFn(handle_, block_.data(), kReadBlock);
        if (n < 0 || n > kReadBlock) failure_ = n < 0 ? n : VEK_E_READ_FAILED;
        if (n <= 0 || n > kReadBlock) return false;
        at_ = 0;
        filled_ = size_t(n);
        return true;
    }
    const IOFns& table_;
    int32_t handle_;
    std::vector<uint8_t> block_;
    size_t at_ = 0, filled_ = 0;
    uint64_t offset_ = 0;
    int32_t failure_ = 0;
};

std::string ChunkName(const uint8_t* type) {
    std::string name;
    for (int k = 0; k < 4; k++) {
        const bool letter = (type[k] >= 'A' && type[k] <= 'Z') || (type[k] >= 'a' && type[k] <= 'z');
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(type[k]));
        name += letter ? std::string(1, char(type[k])) : std::string(escaped);
    }
    return name;
}

// What is wrong with the file's framing, or "".
std::string CheckFraming(StreamReader& in) {
    uint8_t bytes[8];
    if (in.Read(bytes, 8) < 8 || std::memcmp(bytes, kSignature, 8) != 0) return "not a PNG file (signature)";
    std::vector<uint8_t> piece(kReadBlock);
    bool imageData = false;
    for (;;) {
        const uint64_t at = in.offset();
        const size_t got = in.Read(bytes, 8);
        if (got == 0) return "no IEND chunk";
        if (got < 8) return "chunk header cut short at offset " + std::to_string(at);
        const uint32_t length = BigEndian(bytes);
        const std::string name = ChunkName(bytes + 4);
        if (length > kMaxChunkLength)
            return "chunk " + name + " at offset " + std::to_string(at) + " has an invalid length";
        uint32_t crc = CrcUpdate(0xFFFFFFFFu, bytes + 4, 4);
        for (uint32_t left = length; left > 0;) {
            const size_t n = std::min<size_t>(left, piece.size());
            if (in.Read(piece.data(), n) < n)
                return "chunk " + name + " at offset " + std::to_string(at) + " runs past the end of the file";
            crc = CrcUpdate(crc, piece.data(), n);
            left -= uint32_t(n);
        }
        uint8_t stored[4];
        if (in.Read(stored, 4) < 4)
            return "chunk " + name + " at offset " + std::to_string(at) + " runs past the end of the file";
        if (BigEndian(stored) != ~crc) return "CRC error in chunk " + name + " at offset " + std::to_string(at);
        imageData = imageData || name == "IDAT";
        if (name == "IEND") break;
    }
    if (!imageData) return "no IDAT chunk";
    uint64_t after = 0;
    while (size_t n = in.Read(nullptr, kReadBlock)) after += n;
    if (after > 0) return std::to_string(after) + " bytes after IEND";
    return "";
}

// The file's framing and CRCs as it stands; "" when sound.
std::string CheckFile(const IOFns& table, const std::string& name) {
    const int32_t handle = table.openFn(name.c_str(), VEKPNG_FORMAT_CODE, 0, nullptr, VEK_OPEN_READ);
    if (handle <= 0) return "cannot open: " + CodeText(handle < 0 ? handle : VEK_E_OPEN_FAILED);
    StreamReader in(table, handle);
    std::string problem = CheckFraming(in);
    if (in.failure() != 0) problem = "read failed: " + CodeText(in.failure());
    table.closeFn(handle);
    return problem;
}

// The image through the driver, checksums verified; "" when every row
// came and matched.
std::string CheckImage(const vekhost::DriverHost& driver, const std::string& name) {
    const BaseUrlOption noBase;
    PageReader reader(driver, name, noBase);
    Outcome opened;
    if (!reader.Open(opened, VEKPNG_OPEN_VERIFY)) return opened.code ? CodeText(opened.code) : opened.why;
    const vekhost::PageSession& session = reader.session();
    vekhost::PageFormat format;
    int32_t status = vekhost::ReadPageFormat(session, format);
    if (status != 0) return CodeText(status);
    const uint64_t rowBytes = vekhost::RowBytes(format);
    if (rowBytes == 0 || rowBytes > uint64_t(INT32_MAX)) return "rows too large to check";
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (uint32_t y = 0; y < format.height; y++) {
        status = vekhost::ReadRows(session, row.data(), uint32_t(rowBytes));
        // The framing is sound by now, so a checksum that fails is the stream's own.
        if (status == VEK_E_CHECKSUM) return "zlib stream checksum (Adler-32) mismatch";
        if (status != 0)
            return std::to_string(y) + " of " + std::to_string(format.height) + " rows, then " + CodeText(status);
    }
    return "";
}

Outcome Check(const vekhost::DriverHost& driver, const IOFns& table, const std::string& name) {
    Outcome outcome;
    if (IsMemoryName(name) && !LoadMemoryInput(name, outcome)) return outcome;
    std::string problem;
    {
        StallWatch watch(name, ReachesNetwork(name, false) ? &table : nullptr);
        problem = CheckFile(watch.Table() ? *watch.Table() : table, name);
    }
    if (problem.empty()) problem = CheckImage(driver, name);
    outcome.out = name + ": " + (problem.empty() ? "OK" : problem) + "\n";
    outcome.ok = problem.empty();
    return outcome;
}

}  // namespace

int RunCheck(const vekhost::DriverHost& driver, const std::vector<std::string>& args) {
    BatchOptions batch;
    std::vector<OptionSpec> specs;
    AddBatchOptions(specs, batch, false);
    std::vector<std::string> names;
    const std::string why = ParseOptions(args, specs, names);
    if (!why.empty()) return FailUsageWhy(why);
    if (names.empty()) return FailUsage("vekpng check [-r] [--jobs N] FILE...");
    IOFns table;
    if (!DriverIoTable(driver, table)) return FailMessage("the driver gave no I/O table");
    const std::vector<FileTask> tasks = ListTasks(names, batch, {".png"}, "");
    return RunTasks(tasks, batch, IsBatch(names.size(), batch), OutputFraming{},
                    [&](const FileTask& task) { return Check(driver, table, task.input); });
}

}  // namespace vekcli
