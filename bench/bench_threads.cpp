// vekpng-bench threads FILE.png...
// Decode and encode throughput of the loaded driver on 1, 2, 4 and 8 host
// threads at once, and the speedup over one thread, so that a change that
// adds a shared bottleneck shows. Each thread has its own driver instances
// and its own in-memory streams: the I/O table below keeps its streams per
// thread and takes no lock, so the bench adds no bottleneck of its own.
// Every thread's first result of each file is checked against a run on one
// thread before it counts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "bench_subjects.h"
#include "bench_util.h"

namespace bench {
namespace {

// ---- an I/O table whose streams belong to the calling thread ----

struct ThreadHandle {
    std::vector<uint8_t>* bytes = nullptr;
    size_t pos = 0;
};

struct ThreadStreams {
    std::map<std::u16string, std::vector<uint8_t>> streams;
    std::vector<ThreadHandle> handles;  // handle h is handles[h - 1]; closed ones have no bytes
};

thread_local ThreadStreams threadStreams;

std::u16string NameOf(const void* name) { return static_cast<const char16_t*>(name); }

int32_t NewHandle(std::vector<uint8_t>* bytes) {
    auto& handles = threadStreams.handles;
    auto free = std::find_if(handles.begin(), handles.end(), [](const ThreadHandle& h) { return !h.bytes; });
    if (free == handles.end()) free = handles.insert(handles.end(), ThreadHandle());
    *free = {bytes, 0};
    return int32_t(free - handles.begin()) + 1;
}

ThreadHandle* HandleOf(int32_t handle) {
    auto& handles = threadStreams.handles;
    if (handle < 1 || size_t(handle) > handles.size() || !handles[size_t(handle) - 1].bytes) return nullptr;
    return &handles[size_t(handle) - 1];
}

int32_t VEK_CALL ThreadCreate(const void* name, int32_t, int32_t, VekHostValue, int32_t) {
    std::vector<uint8_t>& bytes = threadStreams.streams[NameOf(name)];
    bytes.clear();
    return NewHandle(&bytes);
}

int32_t VEK_CALL ThreadDelete(const void* name, int32_t) {
    return threadStreams.streams.erase(NameOf(name)) ? 0 : -4514;
}

int32_t VEK_CALL ThreadOpen(const void* name, int32_t, int32_t, const void*, int32_t) {
    auto found = threadStreams.streams.find(NameOf(name));
    return found == threadStreams.streams.end() ? -4514 : NewHandle(&found->second);
}

int32_t VEK_CALL ThreadClose(int32_t handle) {
    ThreadHandle* h = HandleOf(handle);
    if (!h) return -4510;
    *h = ThreadHandle();
    return 0;
}

int32_t VEK_CALL ThreadWrite(int32_t handle, const void* buffer, int32_t count) {
    ThreadHandle* h = HandleOf(handle);
    if (!h || count < 0) return -4510;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (h->pos + size_t(count) > h->bytes->size()) h->bytes->resize(h->pos + size_t(count));
    std::copy(in, in + count, h->bytes->begin() + long(h->pos));
    h->pos += size_t(count);
    return 0;  // the table's writes answer 0, not a count
}

int32_t VEK_CALL ThreadRead(int32_t handle, void* buffer, int32_t count) {
    ThreadHandle* h = HandleOf(handle);
    if (!h || count < 0) return -4510;
    const size_t n = std::min(size_t(count), h->pos < h->bytes->size() ? h->bytes->size() - h->pos : 0);
    std::copy_n(h->bytes->begin() + long(h->pos), n, static_cast<uint8_t*>(buffer));
    h->pos += n;
    return int32_t(n);
}

int32_t VEK_CALL ThreadSeek(int32_t handle, int32_t distance, int32_t origin) {
    ThreadHandle* h = HandleOf(handle);
    if (!h) return -4510;
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(h->pos) : int64_t(h->bytes->size());
    if (base + distance < 0 || base + distance > INT32_MAX) return -4517;
    h->pos = size_t(base + distance);
    return int32_t(h->pos);
}

IOFns ThreadTable() {
    IOFns io{};
    io.version = 4;
    io.createFn = ThreadCreate;
    io.deleteFn = ThreadDelete;
    io.openFn = ThreadOpen;
    io.closeFn = ThreadClose;
    io.writeFn = ThreadWrite;
    io.readFn = ThreadRead;
    io.seekFn = ThreadSeek;
    return io;
}

// ---- the runs ----

struct Subject {
    std::u16string in;                    // the file's stream name
    std::vector<uint8_t> file;
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;            // what decoding gives on one thread
    std::vector<uint8_t> written;         // what encoding gives on one thread
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

constexpr double SECONDS_PER_RUN = 1.0;

// One thread's work: every subject in turn until the deadline; bytes of
// output (decode) or input rows (encode) done, or 0 when a result differs.
size_t Work(const vekhost::DriverHost& driver, const std::vector<Subject>& subjects, bool encode,
            std::chrono::steady_clock::time_point deadline) {
    const IOFns io = ThreadTable();
    threadStreams = ThreadStreams();
    for (const Subject& s : subjects) threadStreams.streams[s.in] = s.file;
    size_t done = 0;
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
    for (size_t pass = 0; done == 0 || std::chrono::steady_clock::now() < deadline; pass++) {
        for (const Subject& s : subjects) {
            bool same;
            if (encode) {
                same = vekhost::WritePage(driver, "out", &io, s.format, s.rows.data(), s.rows.size()) == 0 &&
                       (pass > 0 || threadStreams.streams[u"out"] == s.written);
            } else {
                same = DecodeOurs(driver, io, Narrow(s.in), format, rows) == 0 && (pass > 0 || rows == s.rows);
            }
            if (!same) return 0;
            done += s.rows.size();
        }
    }
    threadStreams = ThreadStreams();
    return done;
}

// Throughput in MB/s of `count` threads at once, or 0 when one failed.
double Run(const vekhost::DriverHost& driver, const std::vector<Subject>& subjects, bool encode, int count) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<size_t> done(size_t(count), 0);
    std::vector<std::thread> threads;
    std::chrono::steady_clock::time_point start, deadline;
    for (int i = 0; i < count; i++) {
        threads.emplace_back([&, i] {
            ready++;
            while (!go.load()) std::this_thread::yield();
            done[size_t(i)] = Work(driver, subjects, encode, deadline);
        });
    }
    while (ready.load() < count) std::this_thread::yield();
    start = std::chrono::steady_clock::now();
    deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(SECONDS_PER_RUN));
    go.store(true);
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t total = 0;
    for (size_t d : done) {
        if (d == 0) return 0;
        total += d;
    }
    return MBps(total, seconds);
}

int Threads(const std::vector<std::string>& files) {
    vekhost::DriverHost driver;
    std::string error;
    if (!vekhost::LoadDriver(driver, &error)) {
        std::fprintf(stderr, "vekpng-bench: %s\n", error.c_str());
        return 1;
    }
    // The one-thread results every thread is checked against.
    std::vector<Subject> subjects;
    const IOFns io = ThreadTable();
    int failures = 0;
    for (const std::string& path : files) {
        Subject s;
        s.in = Wide("in-" + Leaf(path));
        if (!ReadFile(path, s.file)) {
            std::printf("%-24s cannot read\n", Leaf(path).c_str());
            failures++;
            continue;
        }
        threadStreams.streams[s.in] = s.file;
        int32_t code = DecodeOurs(driver, io, Narrow(s.in), s.format, s.rows);
        if (code == 0) code = vekhost::WritePage(driver, "out", &io, s.format, s.rows.data(), s.rows.size());
        if (code != 0) {
            std::printf("%-24s the driver cannot decode or encode it (%d)\n", Leaf(path).c_str(), code);
            failures++;
            continue;
        }
        s.written = threadStreams.streams[u"out"];
        subjects.push_back(std::move(s));
    }
    threadStreams = ThreadStreams();
    if (subjects.empty()) return 1;
    std::printf("threads: the loaded driver on N host threads at once, each with its own instances and in-memory"
                " streams, %.1f s a run (MB/s of rows)\n", SECONDS_PER_RUN);
    std::printf("%-8s %12s %8s %12s %8s\n", "threads", "decode MB/s", "speedup", "encode MB/s", "speedup");
    double one[2] = {0, 0};
    for (int count : {1, 2, 4, 8}) {
        double mbps[2];
        for (int encode = 0; encode < 2; encode++) {
            mbps[encode] = Run(driver, subjects, encode != 0, count);
            if (mbps[encode] == 0) {
                std::printf("threads %d: a result differs from the one-thread run\n", count);
                failures++;
            }
            if (count == 1) one[encode] = mbps[encode];
        }
        const double speedup[2] = {one[0] > 0 ? mbps[0] / one[0] : 0, one[1] > 0 ? mbps[1] / one[1] : 0};
        std::printf("%-8d %12.1f %8.2f %12.1f %8.2f\n", count, mbps[0], speedup[0], mbps[1], speedup[1]);
        const char* what[] = {"decode", "encode"};
        for (int k = 0; k < 2; k++)
            CsvRow("threads", what[k], "threads-" + std::to_string(count),
                   {mbps[k], one[k], speedup[k], 0, 0, "speedup over one thread"});
        if (count == 8)
            std::printf("threads speedup at 8: decode %.2f, encode %.2f\n", speedup[0], speedup[1]);
    }
    vekhost::UnloadDriver(driver);
    return failures ? 1 : 0;
}

const Registrar registrar("threads", Threads);

}  // namespace
}  // namespace bench
