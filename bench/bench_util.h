// Shared pieces of vekpng-bench: command registration, interleaved timing,
// file reading, the geometric means of ratios and the CSV record.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Command = std::function<int(const std::vector<std::string>& files)>;

// Every bench_*.cpp registers its commands (inflate, decode, deflate, encode,
// threads) with a static Registrar.
std::map<std::string, Command>& Commands();
struct Registrar {
    Registrar(const std::string& name, Command command) { Commands()[name] = std::move(command); }
};

bool ReadFile(const std::string& path, std::vector<uint8_t>& out);
// The file name without its directories.
std::string Leaf(const std::string& path);

// Median wall time in seconds of each subject, timed in interleaved rounds
// (ours, peer, ours, peer ...) so that a burst of load on a shared machine
// falls on every subject alike. Each sample runs a subject often enough to
// last about a millisecond; rounds continue for about `seconds` in all.
std::vector<double> MedianSeconds(const std::vector<std::function<void()>>& subjects, double seconds = 0.8);

inline double MBps(size_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0.0; }

struct GeoMean {
    double logSum = 0;
    int n = 0;
    void Add(double ratio) {
        if (ratio > 0) {
            logSum += std::log(ratio);
            n++;
        }
    }
    double Value() const { return n ? std::exp(logSum / n) : 0.0; }
};

// `--csv FILE`: one row per file and peer with the figures printed, and one
// per geometric mean (file "geomean"). Columns:
//   command,file,peer,ours_mbps,peer_mbps,ratio,ours_bytes,peer_bytes,note
// ratio is above 1 where we are faster (or, for `threads`, the speedup over
// one thread); a geometric mean over no files has an empty ratio. Fields are
// quoted as RFC 4180 has it where they hold commas. Does nothing when no CSV
// file was asked for.
bool CsvOpen(const std::string& path);
void CsvClose();
struct CsvFigures {
    double oursMBps = 0;
    double peerMBps = 0;
    double ratio = 0;
    size_t oursBytes = 0;
    size_t peerBytes = 0;
    std::string note;
};
void CsvRow(const std::string& command, const std::string& file, const std::string& peer, const CsvFigures& f);

// The geometric means of one command's ratios, one per peer in the order the
// peers were first added, printed as "<command> geomean vs <peer>: X.XX".
struct Ratios {
    std::string command;
    std::vector<std::pair<std::string, GeoMean>> peers;
    void Declare(const std::string& peer);  // fixes the order of the lines
    void Add(const std::string& peer, double ratio);
    void Print() const;
};

// The IDAT data of a PNG file (the concatenated zlib stream), or empty.
std::vector<uint8_t> ExtractIdat(const std::vector<uint8_t>& png);

}  // namespace bench
