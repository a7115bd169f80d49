// Shared pieces of vekpng-bench: command registration, interleaved timing,
// file reading, the geometric means of ratios and the CSV record.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Command = std::function<int(const std::vector<std::string>& files)>;

// Every bench_*.cpp registers its commands (inflate, decode, decode-small,
// deflate, encode, threads) with a static Registrar; `cold` marks those that
// also time cold samples when `--cold` is given (ColdCommands).
std::map<std::string, Command>& Commands();
std::set<std::string>& ColdCommands();
struct Registrar {
    Registrar(const std::string& name, Command command, bool cold = false) {
        Commands()[name] = std::move(command);
        if (cold) ColdCommands().insert(name);
    }
};

// True when `--cold` was given.
bool ColdWanted();

bool ReadFile(const std::string& path, std::vector<uint8_t>& out);
// The file name without its directories.
std::string Leaf(const std::string& path);

// Median wall time in seconds of each subject, timed in interleaved rounds
// (ours, peer, ours, peer ...) so that a burst of load on a shared machine
// falls on every subject alike. Each sample runs a subject often enough to
// last about a millisecond; rounds continue for about `seconds` in all.
//
// Cold samples are one call each (a fresh instance or context, set-up
// included, as every subject makes its own): what a host pays for one image
// between other work, with the caches and branch history the other subjects
// left behind. Up to 4001 rounds, since a sample is short.
enum class Samples { Hot, Cold };
std::vector<double> MedianSeconds(const std::vector<std::function<void()>>& subjects, double seconds = 0.8,
                                  Samples samples = Samples::Hot);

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
// A file left out of a peer's mean (its output is not ours) is named after
// that line, and in the note of its CSV row.
struct Ratios {
    struct Peer {
        std::string name;
        GeoMean mean;
        std::vector<std::string> leftOut;
    };
    std::string command;
    std::vector<Peer> peers;
    void Declare(const std::string& peer);  // fixes the order of the lines
    void Add(const std::string& peer, double ratio);
    void LeaveOut(const std::string& peer, const std::string& file);
    void Print() const;
};

// One compression level tried for the size-matched peer: its output size and
// the median time it took.
struct LevelTrial {
    int level = 0;
    size_t bytes = 0;
    double seconds = 0;
};

// The size-matched level: the fastest of the levels whose output is no
// larger than ours, so that the peer is never given a smaller workload
// (fewer output bytes) than the one it is compared with, nor held to a slower
// level than it needs. Where every level's output is larger, the level of the
// smallest output (the nearest to ours), the faster one on a tie. 0 when
// `trials` is empty. Times of 0 mean "not timed" and lose to any timed level.
inline int ChooseSizeMatchedLevel(const std::vector<LevelTrial>& trials, size_t ours) {
    const LevelTrial* best = nullptr;
    auto faster = [](const LevelTrial& a, const LevelTrial& b) {
        if ((a.seconds > 0) != (b.seconds > 0)) return a.seconds > 0;
        return a.seconds < b.seconds;
    };
    for (const LevelTrial& t : trials) {
        if (t.bytes > ours) continue;
        if (!best || faster(t, *best)) best = &t;
    }
    if (best) return best->level;
    for (const LevelTrial& t : trials)
        if (!best || t.bytes < best->bytes || (t.bytes == best->bytes && faster(t, *best))) best = &t;
    return best ? best->level : 0;
}

// The size-matched level of 1 to 9 for a peer whose output at a level is
// `compress(level)` bytes (0: it failed). Every level is sized and timed
// once, those no larger than `ours` once more; 6 when no level gave output.
int SizeMatchedLevel(size_t ours, const std::function<size_t(int level)>& compress);
// The note of a size-matched figure whose peer could not make its output as small as ours.
constexpr const char* NO_LEVEL_AS_SMALL = " (no level as small as ours)";

// The IDAT data of a PNG file (the concatenated zlib stream), or empty.
std::vector<uint8_t> ExtractIdat(const std::vector<uint8_t>& png);

}  // namespace bench
