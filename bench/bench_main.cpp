// vekpng-bench [--csv FILE] [--cold] COMMAND FILE.png...
// Runs the project beside its peers on the same inputs, in one run, and
// prints per-file figures and geometric means of the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bench_util.h"

namespace bench {

// Holds what the benchmark commands share: the command table, file reading, timing, ratio
// summaries and CSV output, with the program's entry point. main looks the command up by name,
// opens the CSV file if one was asked for, runs the command on the remaining arguments and returns
// its status. Commands time their work through MedianSeconds and report through Ratios and CsvRow,
// which share one file handle. The table is a function-local static, so it is built on first use
// and can be filled by objects constructed before main.
std::map<std::string, Command>& Commands() {
    static std::map<std::string, Command> commands;
    return commands;
}

std::set<std::string>& ColdCommands() {
    static std::set<std::string> commands;
    return commands;
}

namespace {
bool coldWanted = false;
}

bool ColdWanted() { return coldWanted; }

// Only a failed open returns false, and it leaves out untouched; an empty file succeeds with an
// empty vector.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string Leaf(const std::string& path) {
    // Both separators are accepted on every platform; a path that ends in one gives an empty name.
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace {

double SecondsOf(const std::function<void()>& fn, int times) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < times; i++) fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

std::vector<double> MedianSeconds(const std::vector<std::function<void()>>& subjects, double seconds,
                                  Samples kind) {
    const size_t n = subjects.size();
    const bool cold = kind == Samples::Cold;
    // One warm-up run each; it also tells how many runs make a sample (cold:
    // a second run tells it, past whatever the first use of anything cost).
    std::vector<int> times(n, 1);
    double roundSeconds = 0;
    for (size_t i = 0; i < n; i++) {
        double once = SecondsOf(subjects[i], 1);
        if (cold) once = SecondsOf(subjects[i], 1);
        else times[i] = once >= 1e-3 ? 1 : std::min(1000, int(1e-3 / std::max(once, 1e-7)) + 1);
        roundSeconds += once * times[i];
    }
    const int most = cold ? 4001 : 99;
    int rounds = roundSeconds > 0 ? int(std::min(seconds / roundSeconds, double(most))) : most;
    rounds = std::max(5, std::min(most, rounds)) | 1;  // odd: the median is one sample
    std::vector<std::vector<double>> samples(n);
    for (int r = 0; r < rounds; r++)
        for (size_t i = 0; i < n; i++) samples[i].push_back(SecondsOf(subjects[i], times[i]) / times[i]);
    std::vector<double> medians(n);
    for (size_t i = 0; i < n; i++) {
        std::nth_element(samples[i].begin(), samples[i].begin() + rounds / 2, samples[i].end());
        medians[i] = samples[i][rounds / 2];
    }
    return medians;
}

int SizeMatchedLevel(size_t ours, const std::function<size_t(int level)>& compress) {
    std::vector<LevelTrial> trials;
    for (int level = 1; level <= 9; level++) {
        size_t bytes = 0;
        const double seconds = SecondsOf([&] { bytes = compress(level); }, 1);
        if (bytes != 0) trials.push_back({level, bytes, seconds});
    }
    // The candidates once more, each for about a millisecond at least, the
    // better of the two times kept: enough to rank levels whose speeds
    // differ, and between two that nearly tie either is a fair match.
    for (LevelTrial& t : trials) {
        if (t.bytes > ours) continue;
        const int times = t.seconds >= 1e-3 ? 1 : std::min(1000, int(1e-3 / std::max(t.seconds, 1e-7)) + 1);
        t.seconds = std::min(t.seconds, SecondsOf([&] { compress(t.level); }, times) / times);
    }
    const int level = ChooseSizeMatchedLevel(trials, ours);
    return level ? level : 6;
}

namespace {
// Null means no CSV was asked for, and CsvRow then does nothing, so commands need not check.
FILE* csvFile = nullptr;
}

bool CsvOpen(const std::string& path) {
    csvFile = std::fopen(path.c_str(), "w");
    // The column order must match the format string in CsvRow.
    if (csvFile) std::fprintf(csvFile, "command,file,peer,ours_mbps,peer_mbps,ratio,ours_bytes,peer_bytes,note\n");
    return csvFile != nullptr;
}

void CsvClose() {
    if (csvFile) std::fclose(csvFile);
    csvFile = nullptr;
}

namespace {

// A CSV field as RFC 4180 writes it: quoted when it holds a comma, a quote
// or a line break (peer names such as "libpng (interlaced, 16-bit)" and file
// names from the command line do), with its quotes doubled.
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string quoted = "\"";
    for (char c : s) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void CsvLine(const std::string& command, const std::string& file, const std::string& peer, const CsvFigures& f,
             const std::string& ratio) {
    if (!csvFile) return;
    std::fprintf(csvFile, "%s,%s,%s,%.2f,%.2f,%s,%zu,%zu,%s\n", CsvField(command).c_str(), CsvField(file).c_str(),
                 CsvField(peer).c_str(), f.oursMBps, f.peerMBps, ratio.c_str(), f.oursBytes, f.peerBytes,
                 CsvField(f.note).c_str());
}

}  // namespace

void CsvRow(const std::string& command, const std::string& file, const std::string& peer, const CsvFigures& f) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.4f", f.ratio);
    CsvLine(command, file, peer, f, ratio);
}

void Ratios::Declare(const std::string& peer) {
    for (auto& p : peers)
        if (p.name == peer) return;
    peers.push_back({peer, GeoMean(), {}});
}

void Ratios::Add(const std::string& peer, double ratio) {
    Declare(peer);
    for (auto& p : peers)
        if (p.name == peer) p.mean.Add(ratio);
}

void Ratios::LeaveOut(const std::string& peer, const std::string& file) {
    Declare(peer);
    for (auto& p : peers)
        if (p.name == peer) p.leftOut.push_back(file);
}

void Ratios::Print() const {
    for (auto& p : peers) {
        CsvFigures f;
        f.note = std::to_string(p.mean.n) + " files";
        std::string leftOut;
        for (const std::string& file : p.leftOut) leftOut += " " + file;
        if (!leftOut.empty()) f.note += "; left out (other output):" + leftOut;
        // A peer declared but never measured (every file skipped) has no
        // mean: it is reported as missing, never as a ratio of 0.
        if (p.mean.n == 0) {
            std::printf("%s geomean vs %s: no measurement\n", command.c_str(), p.name.c_str());
            CsvLine(command, "geomean", p.name, f, "");
        } else {
            std::printf("%s geomean vs %s: %.2f\n", command.c_str(), p.name.c_str(), p.mean.Value());
            f.ratio = p.mean.Value();
            CsvRow(command, "geomean", p.name, f);
        }
        if (!leftOut.empty())
            std::printf("  left out of it, %zu files whose output is not ours:%s\n", p.leftOut.size(),
                        leftOut.c_str());
    }
}

std::vector<uint8_t> ExtractIdat(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> idat;
    // Skips the 8-byte PNG signature without checking it.
    size_t pos = 8;
    // 12 bytes is the smallest chunk: length, type and CRC of 4 bytes each around no data.
    while (pos + 12 <= png.size()) {
        uint32_t len = (uint32_t(png[pos]) << 24) | (uint32_t(png[pos + 1]) << 16) | (uint32_t(png[pos + 2]) << 8) |
                       png[pos + 3];
        // The loop condition keeps this subtraction from wrapping. A length that runs past the end
        // stops the walk, and the data gathered so far is returned.
        if (len > png.size() - pos - 12) break;
        if (png[pos + 4] == 'I' && png[pos + 5] == 'D' && png[pos + 6] == 'A' && png[pos + 7] == 'T')
            idat.insert(idat.end(), png.begin() + long(pos) + 8, png.begin() + long(pos) + 8 + len);
        // A 13-byte IHDR at offset 8 puts the next chunk at 33.
        pos += 12 + size_t(len);
    }
    return idat;
}

}  // namespace bench

int main(int argc, char** argv) {
    auto& commands = bench::Commands();
    int first = 1;
    std::string csv;
    for (;;) {
        if (argc > first + 1 && std::strcmp(argv[first], "--csv") == 0) {
            csv = argv[first + 1];
            first += 2;
        } else if (argc > first && std::strcmp(argv[first], "--cold") == 0) {
            bench::coldWanted = true;
            first++;
        } else {
            break;
        }
    }
    if (argc < first + 2 || !commands.count(argv[first])) {
        std::fprintf(stderr, "usage: vekpng-bench [--csv FILE] [--cold] COMMAND FILE.png...\ncommands:");
        for (auto& c : commands) std::fprintf(stderr, " %s", c.first.c_str());
        std::fprintf(stderr, "\n--cold (beside the hot figures) applies to:");
        for (auto& c : bench::ColdCommands()) std::fprintf(stderr, " %s", c.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    if (bench::coldWanted && !bench::ColdCommands().count(argv[first])) {
        std::fprintf(stderr, "vekpng-bench: %s has no cold form\n", argv[first]);
        return 2;
    }
    if (!csv.empty() && !bench::CsvOpen(csv)) {
        std::fprintf(stderr, "vekpng-bench: cannot write %s\n", csv.c_str());
        return 2;
    }
    std::vector<std::string> files(argv + first + 1, argv + argc);
    int status = commands[argv[first]](files);
    bench::CsvClose();
    return status;
}
