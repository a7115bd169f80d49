// Many host threads at once, each with its own instances, through the real
// driver module loaded as a host loads it.
//
//   stress_tests --threads 2,8,0 --seconds 1.5
//     For each thread count (0: the machine's core count), every thread
//     decodes and encodes a mix of images for the given time: decodes from
//     the host's shared in-memory table and from local files, encodes into
//     memory and into local files of its own. Every result is compared with
//     the one a single thread got before. Prints the operations per second.
//
//   stress_tests --threads 1,2,4,8 --seconds 3 --only 1
//     The same with one kind of operation only (0 decode from memory,
//     1 decode from a local file, 2 encode into memory, 3 encode into a
//     local file), to see how each kind scales.
//
//   loopback_servers.py -- stress_tests --threads 1,2,4,8 --only 4 --url-race 8
//     Beside the URL suites' loopback servers: a fifth kind of operation,
//     4 decode from a URL already in the Internet cache (http, through the
//     driver's own table), and with --url-race N, N threads that open one
//     URL not yet cached at the same moment, which must download it once.
//     Natively only: wine's library goes to the network for every open.
//
//   stress_tests --first-use-processes 20 --first-use-threads 32
//     Starts this program afresh that many times for every lazily filled
//     table of the driver; in each process that many threads wait at a
//     barrier and then race through the first use of the table.
//
// Exit status 0 when every result matched (and, under ThreadSanitizer, when
// no race was reported: the sanitizer then changes the status).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/driver_host.h"
#include "common/memory_stream.h"
#include "common/page_session.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using vekhost::DriverHost;
using vekhost::PageFormat;

// ---- reporting ----

std::mutex reportLock;
std::atomic<int> failureCount{0};

void Fail(const std::string& what) {
    if (failureCount.fetch_add(1) < 20) {
        std::lock_guard<std::mutex> guard(reportLock);
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    }
}

// ---- the operations a host thread performs ----

// Decodes page 1 of `name` (through `io`, or the driver's own table when null).
bool Decode(const DriverHost& driver, const std::string& name, const IOFns* io, PageFormat& format, Bytes& pixels,
            std::string& error) {
    vekhost::PageSession session;
    int32_t rc = vekhost::OpenPageForReading(driver, name, io, session);
    if (rc == 0) rc = vekhost::ReadPageFormat(session, format);
    if (rc == 0) {
        const uint64_t size = vekhost::RowBytes(format) * format.height;
        if (size > (uint64_t(1) << 28)) rc = VEK_E_UNSUPPORTED;
        else pixels.assign(size_t(size), 0);
    }
    if (rc == 0 && !pixels.empty()) rc = vekhost::ReadRows(session, pixels.data(), uint32_t(pixels.size()));
    vekhost::CloseSession(session);
    if (rc != 0) error = "decode of " + name + " gave " + std::to_string(rc);
    return rc == 0;
}

bool Encode(const DriverHost& driver, const std::string& name, const IOFns* io, const PageFormat& format,
            const Bytes& rows, std::string& error) {
    const int32_t rc = vekhost::WritePage(driver, name, io, format, rows.data(), rows.size());
    if (rc != 0) error = "encode into " + name + " gave " + std::to_string(rc);
    return rc == 0;
}

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ---- the images, with the results of one thread ----

struct Job {
    std::string label;
    PageFormat format;  // what an encode writes (empty width: decode only)
    Bytes rows;         // what an encode writes
    Bytes file;         // the PNG file: the single-threaded encode, or a corpus file
    std::string path;   // `file` as a local file
    std::string url;    // `file` from the loopback http server, when there is one
    Bytes pixels;       // the single-threaded decode of `file`
};

// ---- the loopback servers, when the program runs beside them ----

struct Loopback {
    std::string state;  // the servers' directory; empty when there are none
    int http = 0;
};

const Loopback& TheLoopback() {
    static const Loopback loopback = [] {
        Loopback l;
        const char* state = std::getenv("VEK_URL_STATE");
        const char* port = std::getenv("VEK_URL_HTTP_PORT");
#ifndef _WIN32
        if (state && *state && port && std::atoi(port) > 0) {
            l.state = state;
            l.http = std::atoi(port);
            // A cache of this run's own, not the user's.
            setenv("VEKWININET_CACHE_DIR", (l.state + "/stress-cache").c_str(), 1);
        }
#else
        (void)state;
        (void)port;
#endif
        return l;
    }();
    return loopback;
}

// Puts `bytes` where the http server serves them; their URL.
std::string ServeOverHttp(const std::string& leaf, const Bytes& bytes) {
    const fs::path file = fs::path(TheLoopback().state) / "www" / "stress" / leaf;
    fs::create_directories(file.parent_path());
    PutFile(file.string(), bytes);
    return "http://127.0.0.1:" + std::to_string(TheLoopback().http) + "/stress/" + leaf;
}

// How many http requests asked for the path of `url` so far.
int HttpRequests(const std::string& url) {
    const std::string path = url.substr(url.find('/', std::strlen("http://")));
    std::ifstream log(fs::path(TheLoopback().state) / "requests.log");
    int count = 0;
    for (std::string line; std::getline(log, line);) count += line == path;
    return count;
}

PageFormat Format(uint32_t width, uint32_t height, uint32_t bits, uint32_t samples, uint32_t photometric) {
    PageFormat f;
    f.width = width;
    f.height = height;
    f.bitsPerSample = bits;
    f.samplesPerPixel = samples;
    f.photometric = photometric;
    if (photometric == 3) {
        for (uint32_t k = 0; k < (1u << bits); ++k)
            f.palette.push_back({uint16_t(k * 0x0101u * 3), uint16_t(0xFFFF - k * 0x0101u), uint16_t(k << 8)});
    }
    return f;
}

// Rows with runs and noise, so that the compressor finds matches and literals.
Bytes Rows(const PageFormat& f, uint32_t seed) {
    Bytes rows(size_t(vekhost::RowBytes(f) * f.height));
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        x = x * 1103515245u + 12345u;
        rows[i] = (i / 7) % 3 == 0 ? uint8_t(i / 13) : uint8_t(x >> 24);
    }
    return rows;
}

std::vector<Job> MakeJobs(const DriverHost& driver, const fs::path& dir) {
    std::vector<Job> jobs;
    const struct {
        const char* label;
        PageFormat format;
    } encodes[] = {
        {"1-bit gray 33x17", Format(33, 17, 1, 1, 1)},  {"4-bit gray 64x40", Format(64, 40, 4, 1, 1)},
        {"8-bit gray 100x80", Format(100, 80, 8, 1, 1)}, {"RGB 57x31", Format(57, 31, 8, 3, 2)},
        {"4-bit palette 16x16", Format(16, 16, 4, 1, 3)}, {"8-bit palette 40x40", Format(40, 40, 8, 1, 3)},
        {"RGB 300x200", Format(300, 200, 8, 3, 2)},
    };
    const IOFns memory = vekhost::MemoryStreamTable(4);
    uint32_t seed = 1;
    for (const auto& e : encodes) {
        Job job;
        job.label = e.label;
        job.format = e.format;
        job.rows = Rows(e.format, seed++);
        std::string error;
        const std::string name = "reference-" + std::to_string(jobs.size());
        if (!Encode(driver, name, &memory, job.format, job.rows, error)) {
            Fail("reference " + error);
            continue;
        }
        job.file = vekhost::MemoryStreamBytes(name);
        jobs.push_back(job);
    }
    // Files of the corpus that the driver reads, decoded only.
    const fs::path corpus = fs::path(VEK_CORPUS_DIR) / "pngsuite";
    for (const char* leaf : {"basn0g01.png", "basn0g04.png", "basn0g08.png", "basn2c08.png", "basn3p04.png",
                             "basn3p08.png", "basn6a08.png"}) {
        const Bytes file = FileBytes((corpus / leaf).string());
        if (file.empty()) continue;
        Job job;
        job.label = leaf;
        job.file = file;
        jobs.push_back(job);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        job.path = (dir / ("reference-" + std::to_string(i) + ".png")).string();
        PutFile(job.path, job.file);
        PageFormat format;
        std::string error;
        if (!Decode(driver, job.path, nullptr, format, job.pixels, error)) Fail("reference " + error);
        // Served and fetched into the cache once, so that URL decodes read the cached copy.
        if (TheLoopback().http == 0) continue;
        job.url = ServeOverHttp("reference-" + std::to_string(i) + ".png", job.file);
        Bytes pixels;
        if (!Decode(driver, job.url, nullptr, format, pixels, error) || pixels != job.pixels)
            Fail("reference over http " + job.url + ": " + error);
    }
    return jobs;
}

// ---- the threads ----

struct ThreadResult {
    long operations = 0;
};

// One host thread: its own instances, its own memory stream and file names.
int onlyOperation = -1;  // --only: every round does this kind of operation
constexpr int URL_OPERATION = 4;

void Worker(const DriverHost& driver, const std::vector<Job>& jobs, const fs::path& dir, int index,
            std::chrono::steady_clock::time_point end, ThreadResult& result) {
    const IOFns memory = vekhost::MemoryStreamTable(4);
    const std::string memoryName = "thread-" + std::to_string(index);
    const std::string localName = (dir / ("thread-" + std::to_string(index) + ".png")).string();
    for (long round = 0; std::chrono::steady_clock::now() < end; ++round) {
        const Job& job = jobs[size_t(index + round) % jobs.size()];
        const int kinds = TheLoopback().http ? 5 : 4;
        const int op = onlyOperation >= 0 ? onlyOperation : int(round % kinds);
        std::string error;
        PageFormat format;
        Bytes pixels;
        bool ok = true;
        const bool encodes = job.format.width != 0;
        if (op == URL_OPERATION) {
            ok = !job.url.empty() && Decode(driver, job.url, nullptr, format, pixels, error);
            if (job.url.empty()) error = "no loopback server for URL decodes";
            if (ok && pixels != job.pixels) error = job.label + ": pixels from a URL differ", ok = false;
        } else if (op == 0 || (!encodes && op == 2)) {
            vekhost::MemoryStreamPut(memoryName, job.file);
            ok = Decode(driver, memoryName, &memory, format, pixels, error);
            if (ok && pixels != job.pixels) error = job.label + ": pixels from memory differ", ok = false;
        } else if (op == 1 || !encodes) {
            ok = Decode(driver, job.path, nullptr, format, pixels, error);
            if (ok && pixels != job.pixels) error = job.label + ": pixels from a local file differ", ok = false;
        } else if (op == 2) {
            ok = Encode(driver, memoryName, &memory, job.format, job.rows, error);
            if (ok && vekhost::MemoryStreamBytes(memoryName) != job.file)
                error = job.label + ": encoded bytes in memory differ", ok = false;
        } else {
            ok = Encode(driver, localName, nullptr, job.format, job.rows, error);
            if (ok && FileBytes(localName) != job.file) error = job.label + ": encoded file differs", ok = false;
        }
        if (!ok) Fail("thread " + std::to_string(index) + ": " + error);
        ++result.operations;
    }
}

// Threads that open one URL not yet cached at the same moment: every one
// decodes it, and it is downloaded once.
int RaceOneNewUrl(const DriverHost& driver, const std::vector<Job>& jobs, int threads) {
    if (TheLoopback().http == 0 || jobs.empty()) {
        Fail("--url-race needs the loopback servers (run beside tests/url/loopback_servers.py)");
        return 1;
    }
    const Job& job = jobs.back();
    const std::string url = ServeOverHttp("race-" + std::to_string(threads) + ".png", job.file);
    std::atomic<int> waiting{threads};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            PageFormat format;
            Bytes pixels;
            std::string error;
            if (!Decode(driver, url, nullptr, format, pixels, error)) Fail("thread " + std::to_string(t) + ": " + error);
            else if (pixels != job.pixels) Fail("thread " + std::to_string(t) + ": pixels from a new URL differ");
        });
    }
    for (std::thread& t : pool) t.join();
    const int downloads = HttpRequests(url);
    std::printf("one new URL opened by %d threads at once: %d download%s\n", threads, downloads,
                downloads == 1 ? "" : "s");
    if (downloads != 1) Fail("one new URL was downloaded " + std::to_string(downloads) + " times");
    return failureCount == 0 ? 0 : 1;
}

int CoreCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? int(n) : 2;
}

int RunThreads(const DriverHost& driver, const std::vector<int>& counts, double seconds, int urlRace) {
    const fs::path dir = fs::temp_directory_path() /
                         ("vekpng-stress-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    const std::vector<Job> jobs = MakeJobs(driver, dir);
    if (jobs.empty()) Fail("no images to work on");
    if (failureCount == 0) {
        std::printf("%zu images%s; %.1f s per thread count\n", jobs.size(),
                    TheLoopback().http ? ", also from the loopback http server" : "", seconds);
        if (onlyOperation == URL_OPERATION && TheLoopback().http == 0) Fail("--only 4 needs the loopback servers");
        for (int requested : counts) {
            const int threads = requested > 0 ? requested : CoreCount();
            std::vector<ThreadResult> results(static_cast<size_t>(threads));
            std::vector<std::thread> pool;
            const auto start = std::chrono::steady_clock::now();
            const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(seconds));
            for (int t = 0; t < threads; ++t)
                pool.emplace_back(Worker, std::cref(driver), std::cref(jobs), std::cref(dir), t, end,
                                  std::ref(results[size_t(t)]));
            for (std::thread& t : pool) t.join();
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            long operations = 0;
            for (const ThreadResult& r : results) operations += r.operations;
            std::printf("threads %3d: %8ld operations, %10.1f per second\n", threads, operations,
                        double(operations) / elapsed);
        }
        if (urlRace > 0) RaceOneNewUrl(driver, jobs, urlRace);
    }
    if (vekhost::MemoryStreamOpenHandles() != 0) Fail("memory streams left open");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return failureCount == 0 ? 0 : 1;
}

// ---- first use of the lazily filled tables ----

// A host operation that fills one of the driver's process-wide tables the
// first time it runs. One row per table: add a row when a table is added.
struct FirstUse {
    const char* table;
    bool (*use)(const DriverHost& driver, int thread, std::string& error);
};

bool EncodeAndDecodeInMemory(const DriverHost& driver, int thread, std::string& error) {
    const IOFns memory = vekhost::MemoryStreamTable(4);
    const std::string name = "first-use-" + std::to_string(thread);
    const PageFormat format = Format(19, 7, 8, 3, 2);
    const Bytes rows = Rows(format, 7);
    if (!Encode(driver, name, &memory, format, rows, error)) return false;
    PageFormat read;
    Bytes pixels;
    if (!Decode(driver, name, &memory, read, pixels, error)) return false;
    if (pixels != rows) error = "pixels differ";
    return pixels == rows;
}

// Document open of a name given as UTF-16 text, which the driver reads with
// the host's VektTagUnicodeGetCount, found by name on first use.
bool OpenDocumentByWideName(const DriverHost& driver, int thread, std::string& error) {
    using vekhost::Entry;
    const IOFns memory = vekhost::MemoryStreamTable(4);
    const std::string name = "first-open-" + std::to_string(thread);
    const std::u16string wide(name.begin(), name.end());
    // The smallest stream that passes document open: signature and IEND.
    static const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00,
                                  0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    vekhost::MemoryStreamPut(name, Bytes(png, png + sizeof png));
    PngInstance* instance = nullptr;
    int32_t rc = Entry<VekPngNewFn>(driver, VEKIF_NEW)(&instance);
    if (rc == 0) {
        Entry<VekPngSetIOFnsFn>(driver, VEKIF_SET_IOFNS)(instance, &memory);
        VektTagList tags = Entry<VekPngDocTagsFn>(driver, VEKIF_DOC_TAGS)(instance);
        VektTag tag = nullptr;
        rc = vekhost::FindOrAddTag(tags, VEKT_FILE_NAME, VEKT_ASCII, &tag);
        if (rc == 0) rc = VektTagSetTextW(tag, reinterpret_cast<const VekWChar*>(wide.c_str()), int32_t(wide.size()));
        if (rc == 0) rc = vekhost::SetLongTag(tags, VEKT_FILE_FORMAT, VEKT_LONG, VEKPNG_FORMAT_CODE);
        if (rc == 0) rc = vekhost::SetLongTag(tags, VEKT_OPEN_ARGUMENT, VEKT_LONG, 0);
        if (rc == 0) rc = vekhost::SetLongTag(tags, VEKT_BASE_URL, VEKT_LONG, 0);
        if (rc == 0) rc = vekhost::SetLongTag(tags, VEKT_OPEN_FLAGS, VEKT_LONG, 0);
        if (rc == 0) rc = Entry<VekPngInstanceFn>(driver, VEKIF_DOC_OPEN)(instance);
        Entry<VekPngInstanceFn>(driver, VEKIF_FREE)(instance);
    }
    if (rc != 0) error = "document open by a UTF-16 name gave " + std::to_string(rc);
    return rc == 0;
}

// The format calls: the host's version, read once per process, and the
// UTF-16 name service looked for among the loaded modules.
bool DescribeFormats(const DriverHost& driver, int, std::string& error) {
    using vekhost::Entry;
    uint16_t field = 0;
    const int32_t formats = Entry<VekPngGetFormatCountFn>(driver, VEKIF_GET_FORMAT_COUNT)(0, 0, &field);
    char name[256] = {};
    const int32_t named = Entry<VekPngGetFormatNameFn>(driver, VEKIF_GET_FORMAT_NAME)(
        0, VEKT_SELECT_FORMAT, VekHostValue(name), VekHostValue(sizeof name), 0);
    const int32_t wide = Entry<VekPngGetFormatNameFn>(driver, VEKIF_GET_FORMAT_NAME_W)(
        0, VEKT_SELECT_FORMAT, VekHostValue(name), VekHostValue(sizeof name / 2), 0);
    if (formats != 1 || named < 0 || wide == VEK_E_HOST_TOO_OLD) {
        error = "format calls gave " + std::to_string(formats) + ", " + std::to_string(named) + ", " +
                std::to_string(wide);
        return false;
    }
    return true;
}

// A "mem:" page through the driver's own table: the first use loads the
// memory-stream module and settles its row of the scheme table.
bool EncodeAndDecodeThroughTheMemoryModule(const DriverHost& driver, int thread, std::string& error) {
    const std::string name = "mem:first-use-" + std::to_string(thread);
    const PageFormat format = Format(11, 5, 8, 1, 1);
    const Bytes rows = Rows(format, 3);
    if (!Encode(driver, name, nullptr, format, rows, error)) return false;
    PageFormat read;
    Bytes pixels;
    if (!Decode(driver, name, nullptr, read, pixels, error)) return false;
    if (pixels != rows) error = "pixels differ";
    return pixels == rows;
}

// A URL whose server is not there (nothing listens on the loopback discard
// port): the first use loads the Internet library or settles that it is
// missing; either way the open fails and nothing is left open.
bool OpenAnUnservedUrl(const DriverHost& driver, int, std::string& error) {
    PageFormat read;
    Bytes pixels;
    std::string ignored;
    if (Decode(driver, "http://127.0.0.1:9/first-use.png", nullptr, read, pixels, ignored)) {
        error = "a URL with no server behind it opened";
        return false;
    }
    return true;
}

const FirstUse FIRST_USES[] = {
    {"CRC-32 table", EncodeAndDecodeInMemory},
    {"host VektTagUnicodeGetCount address", OpenDocumentByWideName},
    {"host version, UTF-16 name service", DescribeFormats},
    {"memory-stream module load state", EncodeAndDecodeThroughTheMemoryModule},
    {"Internet library load state", OpenAnUnservedUrl},
};

int RaceFirstUse(const DriverHost& driver, size_t row, int threads) {
    if (row >= std::size(FIRST_USES)) return 2;
    std::atomic<int> waiting{threads};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            std::string error;
            if (!FIRST_USES[row].use(driver, t, error)) Fail(std::string(FIRST_USES[row].table) + ": " + error);
        });
    }
    for (std::thread& t : pool) t.join();
    return failureCount == 0 ? 0 : 1;
}

int SpawnFirstUses(const char* self, int processes, int threads) {
    int failed = 0;
    for (size_t row = 0; row < std::size(FIRST_USES); ++row) {
        int bad = 0;
        for (int p = 0; p < processes; ++p) {
            const std::string command = std::string("\"") + self + "\" --first-use " + std::to_string(row) +
                                        " --first-use-threads " + std::to_string(threads);
            if (std::system(command.c_str()) != 0) ++bad;
        }
        std::printf("%-40s %d fresh processes of %d threads, %d failed\n", FIRST_USES[row].table, processes, threads,
                    bad);
        failed += bad;
    }
    return failed == 0 ? 0 : 1;
}

std::vector<int> ParseCounts(const std::string& text) {
    std::vector<int> counts;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        counts.push_back(std::atoi(text.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts = {2, 8, 0};
    double seconds = 1.5;
    int firstUseProcesses = 0;
    int firstUseThreads = 32;
    long firstUseRow = -1;
    int urlRace = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--threads") counts = ParseCounts(value);
        else if (option == "--seconds") seconds = std::atof(value);
        else if (option == "--first-use-processes") firstUseProcesses = std::atoi(value);
        else if (option == "--first-use-threads") firstUseThreads = std::atoi(value);
        else if (option == "--first-use") firstUseRow = std::atol(value);
        else if (option == "--only") onlyOperation = std::min(std::max(std::atoi(value), 0), URL_OPERATION);
        else if (option == "--url-race") urlRace = std::atoi(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (firstUseProcesses > 0) return SpawnFirstUses(argv[0], firstUseProcesses, firstUseThreads);

    DriverHost driver;
    std::string error;
    if (!vekhost::LoadDriver(driver, &error)) {
        std::fprintf(stderr, "cannot load the driver: %s\n", error.c_str());
        return 1;
    }
    const int status = firstUseRow >= 0 ? RaceFirstUse(driver, size_t(firstUseRow), firstUseThreads)
                                        : RunThreads(driver, counts, seconds, urlRace);
    // The module stays loaded, as a host keeps its drivers until it exits.
    return status;
}
