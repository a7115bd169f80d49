// vekpng-bench COMMAND FILE.png...
// Runs the project beside its peers on the same inputs, in one run, and
// prints per-file figures and geometric means of the ratios.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "bench_util.h"

namespace bench {

std::map<std::string, Command>& Commands() {
    static std::map<std::string, Command> commands;
    return commands;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int RepeatsFor(double oneRunSeconds, double seconds, int minimum, int maximum) {
    int n = oneRunSeconds > 0 ? int(seconds / oneRunSeconds) : maximum;
    if (n < minimum) n = minimum;
    if (n > maximum) n = maximum;
    return n;
}

std::vector<uint8_t> ExtractIdat(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> idat;
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        uint32_t len = (uint32_t(png[pos]) << 24) | (uint32_t(png[pos + 1]) << 16) | (uint32_t(png[pos + 2]) << 8) |
                       png[pos + 3];
        if (len > png.size() - pos - 12) break;
        if (png[pos + 4] == 'I' && png[pos + 5] == 'D' && png[pos + 6] == 'A' && png[pos + 7] == 'T')
            idat.insert(idat.end(), png.begin() + long(pos) + 8, png.begin() + long(pos) + 8 + len);
        pos += 12 + size_t(len);
    }
    return idat;
}

}  // namespace bench

int main(int argc, char** argv) {
    auto& commands = bench::Commands();
    if (argc < 3 || !commands.count(argv[1])) {
        std::fprintf(stderr, "usage: vekpng-bench COMMAND FILE.png...\ncommands:");
        for (auto& c : commands) std::fprintf(stderr, " %s", c.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::vector<std::string> files(argv + 2, argv + argc);
    return commands[argv[1]](files);
}
