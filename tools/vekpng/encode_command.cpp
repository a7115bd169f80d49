// vekpng encode IN.pnm OUT.png [--depth 1|4|8] [--palette] [--dpi N] [--via-memory]
//
// To a "mem:" name, or with --via-memory, the page goes into a memory stream
// and is read back through the driver, pixel for pixel; --via-memory then
// saves the stream's bytes as OUT.png.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "commands.h"
#include "common/page_session.h"
#include "common/pixels.h"
#include "memory_names.h"

namespace vekcli {
namespace {

// Takes digits only, so a sign, a space or empty text fails. Ten characters at most keep v below
// 10^10, so the 64-bit sum cannot wrap before it is compared with the limit.
bool ParseUnsigned(const std::string& text, uint32_t limit, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    if (v > limit) return false;
    value = uint32_t(v);
    return true;
}

// The stream that --via-memory writes before the file is saved.
constexpr char kViaMemoryName[] = "mem:via-memory.png";

// Reads the page in the stream `name` back through the driver: it must be
// the page that was written. 0, or the exit status after one line on stderr.
int CheckReadBack(const vekhost::DriverHost& driver, const std::string& name, const vekhost::PageFormat& written,
                  const std::vector<uint8_t>& rows) {
    vekhost::PageSession session;
    int32_t status = vekhost::OpenPageForReading(driver, name, nullptr, session);
    vekhost::PageFormat format;
    if (status == 0) status = vekhost::ReadPageFormat(session, format);
    const uint64_t rowBytes = vekhost::RowBytes(written);
    // The shapes must agree before a row is read, because the row buffer and the offsets into rows
    // are sized by the written page. The test of rows.size() keeps the last offset in range. After
    // a driver error this is false and the loop is skipped.
    const bool sameShape = status == 0 && format.width == written.width && format.height == written.height &&
                           vekhost::RowBytes(format) == rowBytes && rows.size() == rowBytes * written.height;
    bool same = sameShape;
    std::vector<uint8_t> row(sameShape ? size_t(rowBytes) : 0);
    for (uint32_t y = 0; same && y < format.height; y++) {
        status = vekhost::ReadRows(session, row.data(), uint32_t(rowBytes));
        // Row y of the written page starts at rowBytes * y: with 300-byte rows, row 2 is compared
        // with bytes 600 to 899.
        same = status == 0 && std::equal(row.begin(), row.end(), rows.begin() + long(size_t(rowBytes) * y));
    }
    // Closed before the verdict, so no return leaves the session open. A driver error also makes
    // same false, so status is looked at first to report the code rather than a mismatch.
    vekhost::CloseSession(session);
    if (status != 0) return FailCode(status);
    if (!same) return FailMessage(name + ": the page read back from memory is not the page written");
    return 0;
}

int SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes what is still buffered and sets the fail state if that goes wrong, so the
    // one test below covers opening, writing and closing.
    if (out) out.close();
    if (!out) {
        std::remove(path.c_str());
        return FailMessage(path + ": write failed");
    }
    return 0;
}

// Writes the page to a stream, verifies it, then takes the stream's bytes. The order matters: with
// save, a page that does not read back equal never reaches the local file. With save, out is a
// local path and the stream has the fixed name; without it, out is the stream's own name and the
// bytes are fetched just to report their count.
int EncodeThroughMemory(const vekhost::DriverHost& driver, const vekhost::PageFormat& format,
                        const std::vector<uint8_t>& rows, const std::string& out, bool save) {
    const std::string name = save ? kViaMemoryName : out;
    int32_t status = vekhost::WritePage(driver, name, nullptr, format, rows.data(), rows.size());
    if (status != 0) return FailCode(status);
    if (int failed = CheckReadBack(driver, name, format, rows)) return failed;
    std::vector<uint8_t> bytes;
    if (int failed = TakeMemoryStream(name, bytes)) return failed;
    if (save) return SaveFile(out, bytes);
    std::printf("%s: %zu bytes in memory, read back unchanged\n", name.c_str(), bytes.size());
    return 0;
}

}  // namespace

int RunEncode(const vekhost::DriverHost& driver, const std::vector<std::string>& args) {
    std::vector<std::string> files;
    vekhost::EncodeOptions options;
    bool viaMemory = false;
    // Options and file names may come in any order, and a repeated --depth or --dpi takes the last
    // value.
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        if (a == "--palette") {
            options.palette = true;
        } else if (a == "--via-memory") {
            viaMemory = true;
        } else if (a == "--depth" || a == "--dpi") {
            if (i + 1 >= args.size()) return FailMessage(a + " needs a value");
            uint32_t v = 0;
            // The ++i steps over the value, while a still refers to the option itself, so the
            // tests that follow still see its name and i advances once per option.
            if (a == "--depth" && (!ParseUnsigned(args[++i], 8, v) || (v != 1 && v != 4 && v != 8)))
                return FailMessage("--depth must be 1, 4 or 8");
            if (a == "--dpi" && (!ParseUnsigned(args[++i], 65535, v) || v == 0))
                return FailMessage("--dpi must be between 1 and 65535");
            (a == "--depth" ? options.depth : options.dpi) = v;
        } else if (!a.empty() && a[0] == '-' && a.size() > 1) {
            // A lone "-" does not get here; it counts as a file name.
            return FailMessage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return FailUsage();
    if (SameFile(files[0], files[1])) return FailMessage(files[1] + ": the output would overwrite the input");

    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(files[0], bytes, error)) return FailMessage(error);
    vekhost::PnmImage image;
    error = vekhost::ParsePnm(bytes.data(), bytes.size(), image);
    if (!error.empty()) return FailMessage(files[0] + ": " + error);
    // ParsePnm copied the samples, so the file's bytes are let go before the rows are built.
    bytes = std::vector<uint8_t>();

    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
    error = vekhost::PnmToPage(image, options, format, rows);
    if (!error.empty()) return FailMessage(files[0] + ": " + error);
    if (viaMemory && IsMemoryName(files[1])) return FailMessage("--via-memory saves to a local file, not " + files[1]);
    if (viaMemory || IsMemoryName(files[1])) return EncodeThroughMemory(driver, format, rows, files[1], viaMemory);
    // Stays false unless WritePage reports a created file, so a failure before that point does not
    // remove what already stands under the name.
    bool created = false;
    int32_t status = vekhost::WritePage(driver, files[1], nullptr, format, rows.data(), rows.size(), 0, &created);
    if (status != 0) {
        // What was written is not a usable file.
        if (created) std::remove(files[1].c_str());
        return FailCode(status);
    }
    return 0;
}

}  // namespace vekcli
