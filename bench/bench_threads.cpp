// vekpng-bench threads [--source thread|mem|file] FILE.png...
// Decode and encode throughput of the loaded driver on 1, 2, 4 and 8 host
// threads at once, and the speedup over one thread, so that a change that
// adds a shared bottleneck shows. Each thread has its own driver instances.
// Where the streams are is chosen by --source:
//   thread  (the default) each thread's own in-memory streams, through an I/O
//           table of the bench that keeps its streams per thread and takes no
//           lock, so the bench adds no bottleneck of its own;
//   mem     "mem:" names through the driver's own table, served by the real
//           memory-stream module: each thread has its own input streams
//           and its own output stream, as with the bench's own table;
//   file    local files through the driver's own table: the given files, and
//           one output file per thread in the temporary directory.
// Every thread's first result of each file is checked against a run on one
// thread before it counts.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "bench_subjects.h"
#include "vekpng/zrramn.h"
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

// ---- where the streams are ----

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

enum class Source { THREAD, MEM, FILE };

constexpr int MOST_THREADS = 8;

// The streams of one run: the table the threads use, and where a thread's
// encoded output is to be found afterwards.
struct Streams {
    Source source = Source::THREAD;
    IOFns io{};                       // the bench's table, or the driver's own
    VekRamStreamPutFn put = nullptr;  // mem: the module's host functions
    VekRamStreamGetFn get = nullptr;
    std::string outDirectory;         // file: where the outputs go

    // The name a thread reads the file at `path` by.
    std::string InName(const std::string& path, int thread) const {
        switch (source) {
            case Source::MEM:
                return "mem:vekpng-bench-" + std::to_string(getpid()) + "-" + std::to_string(thread) + "-in-" +
                       Leaf(path);
            case Source::FILE:
                return path;
            default:
                return "in-" + Leaf(path);
        }
    }
    std::string OutName(int thread) const {
        const std::string leaf = "vekpng-bench-" + std::to_string(getpid()) + "-" + std::to_string(thread) + "-out";
        switch (source) {
            case Source::MEM:
                return "mem:" + leaf;
            case Source::FILE:
                return outDirectory + "/" + leaf + ".png";
            default:
                return "out";
        }
    }
    std::vector<uint8_t> Written(int thread) const {
        std::vector<uint8_t> bytes;
        const std::string name = OutName(thread);
        if (source == Source::THREAD) return threadStreams.streams[Wide(name)];
        if (source == Source::FILE) {
            ReadFile(name, bytes);
            return bytes;
        }
        const std::u16string wide = Wide(name);
        const int32_t length = get(reinterpret_cast<const VekWChar*>(wide.c_str()), nullptr, 0);
        if (length <= 0) return bytes;
        bytes.resize(size_t(length));
        get(reinterpret_cast<const VekWChar*>(wide.c_str()), bytes.data(), length);
        return bytes;
    }
};

// The driver's own table, as an instance holds it from its start.
bool DriverTable(const vekhost::DriverHost& driver, IOFns& io) {
    PngInstance* instance = nullptr;
    if (vekhost::Entry<VekPngNewFn>(driver, VEKIF_NEW)(&instance) != 0) return false;
    const bool ok = vekhost::Entry<VekPngGetIOFnsFn>(driver, VEKIF_GET_IOFNS_W)(instance, &io) == 0;
    vekhost::Entry<VekPngInstanceFn>(driver, VEKIF_FREE)(instance);
    return ok;
}

// ---- the runs ----

struct Subject {
    std::string path;                     // the file
    std::vector<uint8_t> file;
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;            // what decoding gives on one thread
    std::vector<uint8_t> written;         // what encoding gives on one thread
};

constexpr double SECONDS_PER_RUN = 1.0;

// One thread's work: every subject in turn until the deadline; bytes of
// output (decode) or input rows (encode) done, or 0 when a result differs.
size_t Work(const vekhost::DriverHost& driver, const Streams& streams, const std::vector<Subject>& subjects,
            bool encode, int thread, std::chrono::steady_clock::time_point deadline) {
    threadStreams = ThreadStreams();
    if (streams.source == Source::THREAD)
        for (const Subject& s : subjects) threadStreams.streams[Wide(streams.InName(s.path, thread))] = s.file;
    const std::string out = streams.OutName(thread);
    size_t done = 0;
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
    for (size_t pass = 0; done == 0 || std::chrono::steady_clock::now() < deadline; pass++) {
        for (const Subject& s : subjects) {
            bool same;
            if (encode) {
                same = vekhost::WritePage(driver, out, &streams.io, s.format, s.rows.data(), s.rows.size()) == 0 &&
                       (pass > 0 || streams.Written(thread) == s.written);
            } else {
                same = DecodeOurs(driver, streams.io, streams.InName(s.path, thread), format, rows) == 0 &&
                       (pass > 0 || rows == s.rows);
            }
            if (!same) return 0;
            done += s.rows.size();
        }
    }
    threadStreams = ThreadStreams();
    return done;
}

// Throughput in MB/s of `count` threads at once, or 0 when one failed.
double Run(const vekhost::DriverHost& driver, const Streams& streams, const std::vector<Subject>& subjects,
           bool encode, int count) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<size_t> done(size_t(count), 0);
    std::vector<std::thread> threads;
    std::chrono::steady_clock::time_point start, deadline;
    for (int i = 0; i < count; i++) {
        threads.emplace_back([&, i] {
            ready++;
            while (!go.load()) std::this_thread::yield();
            done[size_t(i)] = Work(driver, streams, subjects, encode, i, deadline);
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

// Puts every subject's file where the threads read it: the memory streams
// of every thread, and the bench table's streams of this one.
bool PlaceInputs(const Streams& streams, const std::vector<Subject>& subjects) {
    for (const Subject& s : subjects) {
        if (streams.source == Source::THREAD) threadStreams.streams[Wide(streams.InName(s.path, 0))] = s.file;
        for (int thread = 0; streams.source == Source::MEM && thread < MOST_THREADS; thread++) {
            const std::u16string wide = Wide(streams.InName(s.path, thread));
            if (streams.put(reinterpret_cast<const VekWChar*>(wide.c_str()), s.file.data(), int32_t(s.file.size())) != 0)
                return false;
        }
    }
    return true;
}

int Threads(const std::vector<std::string>& arguments) {
    std::vector<std::string> files = arguments;
    Streams streams;
    if (files.size() >= 2 && files[0] == "--source") {
        const std::string& name = files[1];
        if (name == "mem") streams.source = Source::MEM;
        else if (name == "file") streams.source = Source::FILE;
        else if (name != "thread") {
            std::fprintf(stderr, "vekpng-bench threads: --source is thread, mem or file\n");
            return 2;
        }
        files.erase(files.begin(), files.begin() + 2);
    }
    vekhost::DriverHost driver;
    vekhost::Module ram;
    std::string error;
    if (!vekhost::LoadDriver(driver, &error)) {
        std::fprintf(stderr, "vekpng-bench: %s\n", error.c_str());
        return 1;
    }
    if (streams.source == Source::THREAD) {
        streams.io = ThreadTable();
    } else if (!DriverTable(driver, streams.io)) {
        std::fprintf(stderr, "vekpng-bench: no I/O table from the driver\n");
        return 1;
    }
    if (streams.source == Source::MEM) {
        // The module the driver loads for "mem:" names, from the same directory.
        if (!vekhost::LoadModule("zrramn", ram, &error)) {
            std::fprintf(stderr, "vekpng-bench: %s\n", error.c_str());
            return 1;
        }
        streams.put = reinterpret_cast<VekRamStreamPutFn>(vekhost::FindProc(ram, VEK_RAM_STREAM_PUT));
        streams.get = reinterpret_cast<VekRamStreamGetFn>(vekhost::FindProc(ram, VEK_RAM_STREAM_GET));
        if (!streams.put || !streams.get) return 1;
    }
    if (streams.source == Source::FILE) {
        std::error_code ignored;
        streams.outDirectory = std::filesystem::temp_directory_path(ignored).string();
    }
    // The one-thread results every thread is checked against.
    std::vector<Subject> subjects;
    int failures = 0;
    for (const std::string& path : files) {
        Subject s;
        s.path = path;
        if (!ReadFile(path, s.file)) {
            std::printf("%-24s cannot read\n", Leaf(path).c_str());
            failures++;
            continue;
        }
        subjects.push_back(std::move(s));
    }
    if (!PlaceInputs(streams, subjects)) {
        std::fprintf(stderr, "vekpng-bench: cannot put the files into memory streams\n");
        return 1;
    }
    for (size_t i = 0; i < subjects.size();) {
        Subject& s = subjects[i];
        int32_t code = DecodeOurs(driver, streams.io, streams.InName(s.path, 0), s.format, s.rows);
        if (code == 0)
            code = vekhost::WritePage(driver, streams.OutName(0), &streams.io, s.format, s.rows.data(), s.rows.size());
        if (code != 0) {
            std::printf("%-24s the driver cannot decode or encode it (%d)\n", Leaf(s.path).c_str(), code);
            failures++;
            subjects.erase(subjects.begin() + long(i));
            continue;
        }
        s.written = streams.Written(0);
        i++;
    }
    if (streams.source != Source::THREAD) threadStreams = ThreadStreams();
    if (subjects.empty()) return 1;
    const char* where = streams.source == Source::MEM    ? "\"mem:\" streams of the memory-stream module"
                        : streams.source == Source::FILE ? "local files"
                                                         : "in-memory streams of its own";
    std::printf("threads: the loaded driver on N host threads at once, each with its own instances, reading and"
                " writing %s, %.1f s a run (MB/s of rows)\n", where, SECONDS_PER_RUN);
    std::printf("%-8s %12s %8s %12s %8s\n", "threads", "decode MB/s", "speedup", "encode MB/s", "speedup");
    const std::string label = streams.source == Source::MEM ? "-mem" : streams.source == Source::FILE ? "-file" : "";
    double one[2] = {0, 0};
    for (int count : {1, 2, 4, MOST_THREADS}) {
        double mbps[2];
        for (int encode = 0; encode < 2; encode++) {
            mbps[encode] = Run(driver, streams, subjects, encode != 0, count);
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
            CsvRow("threads", what[k], "threads-" + std::to_string(count) + label,
                   {mbps[k], one[k], speedup[k], 0, 0, "speedup over one thread"});
        if (count == MOST_THREADS)
            std::printf("threads speedup at 8: decode %.2f, encode %.2f\n", speedup[0], speedup[1]);
    }
    // What the run left behind.
    for (int thread = 0; thread < MOST_THREADS; thread++) {
        const std::string out = streams.OutName(thread);
        if (streams.source == Source::FILE) std::remove(out.c_str());
        if (streams.source != Source::MEM) continue;
        streams.io.deleteFn(Wide(out).c_str(), 0);
        for (const Subject& s : subjects) streams.io.deleteFn(Wide(streams.InName(s.path, thread)).c_str(), 0);
    }
    vekhost::UnloadDriver(driver);
    vekhost::UnloadModule(ram);
    return failures ? 1 : 0;
}

const Registrar registrar("threads", Threads);

}  // namespace
}  // namespace bench
