// Runs a fuzz target over saved inputs without libFuzzer, so that the seed
// corpora and the inputs of fixed faults are replayed as ordinary tests on
// every build. Arguments are files or folders (every file inside, in name
// order); a folder that does not exist is skipped, but a run that finds no
// input at all fails, so a wrong path cannot pass unnoticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const char* argument) {
    std::vector<fs::path> found;
    std::error_code error;
    const fs::path path(argument);
    if (fs::is_regular_file(path, error)) {
        found.push_back(path);
    } else if (fs::is_directory(path, error)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
            if (entry.is_regular_file(error)) found.push_back(entry.path());
        std::sort(found.begin(), found.end());
    } else {
        std::printf("skipped (not there): %s\n", argument);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    size_t replayed = 0;
    for (int i = 1; i < argc; i++) {
        for (const fs::path& input : Inputs(argv[i])) {
            std::ifstream file(input, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (!file.good() && !file.eof()) {
                std::printf("cannot read %s\n", input.string().c_str());
                return 1;
            }
            // Named before the run, so a crash shows which input it was.
            std::printf("replay %s (%zu bytes)\n", input.string().c_str(), bytes.size());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            replayed++;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
