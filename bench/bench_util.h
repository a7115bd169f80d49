// Shared pieces of vekpng-bench: command registration, timing, file reading
// and the geometric mean of ratios.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

using Command = std::function<int(const std::vector<std::string>& files)>;

// Every bench_*.cpp registers its command (inflate, decode, deflate, encode)
// with a static Registrar.
std::map<std::string, Command>& Commands();
struct Registrar {
    Registrar(const std::string& name, Command command) { Commands()[name] = std::move(command); }
};

bool ReadFile(const std::string& path, std::vector<uint8_t>& out);

// Best wall time in seconds of `repeats` runs of fn (at least one).
template <typename Fn>
double BestSeconds(int repeats, Fn&& fn) {
    double best = 1e30;
    for (int i = 0; i < repeats; i++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        auto t1 = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(t1 - t0).count();
        if (s < best) best = s;
    }
    return best;
}

// Repetitions so that a run of about `seconds` total is spent on one subject.
int RepeatsFor(double oneRunSeconds, double seconds = 0.5, int minimum = 3, int maximum = 50);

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

// The IDAT data of a PNG file (the concatenated zlib stream), or empty.
std::vector<uint8_t> ExtractIdat(const std::vector<uint8_t>& png);

}  // namespace bench
