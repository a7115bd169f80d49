// The pieces the two level commands share (deflate-levels: the engine on
// rows; levels: whole files through the writers): subjects at levels, timed
// in interleaved rounds per file, and the rule by which one of our levels
// dominates a peer's.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_util.h"

namespace bench {

// One subject at one level. `run` does the whole piece of work being timed
// on the current file and gives the bytes it produced (0: it failed).
struct LevelSubject {
    LevelSubject(std::string n, int l, std::function<size_t()> r) : name(std::move(n)), level(l), run(std::move(r)) {}
    std::string name;  // ours, libpng, libdeflate
    int level;
    std::function<size_t()> run;
    double seconds = 0;  // sum of per-file medians
    size_t bytes = 0;
    std::vector<double> fileBytes;
};

// "1,2,6" as levels.
inline std::vector<int> ParseLevels(const std::string& list) {
    std::vector<int> levels;
    size_t at = 0;
    while (at < list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        levels.push_back(std::atoi(list.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return levels;
}

inline double SecondsOf(const std::function<void()>& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Every subject once on the current file for its size, then `rounds`
// interleaved rounds (ours, peer, ..., ours, ...), of which each subject's
// median joins its total. A file of fewer than 200000 input bytes runs 20
// times a sample, so that a sample lasts a few milliseconds. The medians
// of this file, by subject, in `medians`.
inline void TimeLevelSubjects(std::vector<LevelSubject>& subjects, size_t inputBytes, int rounds,
                              std::vector<double>* medians = nullptr) {
    for (LevelSubject& s : subjects) {
        const size_t n = s.run();
        s.bytes += n;
        s.fileBytes.push_back(double(n));
    }
    const int repeat = inputBytes < 200000 ? 20 : 1;
    std::vector<std::vector<double>> samples(subjects.size());
    for (int r = 0; r < rounds; r++)
        for (size_t i = 0; i < subjects.size(); i++)
            samples[i].push_back(SecondsOf([&] {
                                     for (int k = 0; k < repeat; k++) subjects[i].run();
                                 }) /
                                 repeat);
    if (medians) medians->clear();
    for (size_t i = 0; i < subjects.size(); i++) {
        std::nth_element(samples[i].begin(), samples[i].begin() + rounds / 2, samples[i].end());
        const double t = samples[i][size_t(rounds / 2)];
        subjects[i].seconds += t;
        if (medians) medians->push_back(t);
    }
}

// Geometric mean over the files of a's size over b's.
inline double SizeGeomean(const LevelSubject& a, const LevelSubject& b) {
    GeoMean g;
    for (size_t f = 0; f < a.fileBytes.size() && f < b.fileBytes.size(); f++) g.Add(a.fileBytes[f] / b.fileBytes[f]);
    return g.Value();
}

inline const LevelSubject* FindSubject(const std::vector<LevelSubject>& subjects, const std::string& name, int level) {
    for (const LevelSubject& s : subjects)
        if (s.name == name && s.level == level) return &s;
    return nullptr;
}

// `levels SUBJECT LEVEL: X MB/s, N bytes` for every subject, then per peer
// whether one of our levels dominates each of its levels (no larger in the
// geomean of per-file ratios and at least as fast over the input) and
// `levels dominated: PEER n/m`.
inline void PrintLevelsAndDominance(const std::vector<LevelSubject>& subjects, size_t inputTotal,
                                    const std::vector<std::string>& peers) {
    for (const LevelSubject& s : subjects)
        std::printf("levels %s %d: %.1f MB/s, %zu bytes\n", s.name.c_str(), s.level, MBps(inputTotal, s.seconds),
                    s.bytes);
    for (const std::string& peer : peers) {
        int count = 0, dominated = 0;
        for (const LevelSubject& p : subjects) {
            if (p.name != peer) continue;
            count++;
            std::string by;
            double bestRatio = 1e9;
            std::string nearest;
            for (const LevelSubject& o : subjects) {
                if (o.name != "ours") continue;
                const double ratio = SizeGeomean(o, p);
                const bool faster = MBps(inputTotal, o.seconds) >= MBps(inputTotal, p.seconds);
                if (ratio <= 1.0 && faster) by += " " + std::to_string(o.level);
                if (faster && ratio < bestRatio) {
                    bestRatio = ratio;
                    nearest = std::to_string(o.level);
                }
            }
            if (!by.empty()) dominated++;
            std::printf("  %s %d: %s%s\n", peer.c_str(), p.level, by.empty() ? "not dominated" : "dominated by ours",
                        by.c_str());
            if (by.empty() && !nearest.empty())
                std::printf("    (fastest-enough ours %s: size geomean %.4f)\n", nearest.c_str(), bestRatio);
        }
        std::printf("levels dominated: %s %d/%d\n", peer.c_str(), dominated, count);
    }
}

}  // namespace bench
