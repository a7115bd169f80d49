// The reference host run as a user runs it, from the tests of both builds:
// natively through the shell, under Windows through the command processor,
// with each argument passed as it stands.
#pragma once

#include <string>
#include <vector>

namespace clitest {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

struct CliSetting {
    std::string input;  // a file for standard input, or ""
    bool binaryOut = false;  // standard output as bytes; otherwise text, with CR LF read as LF
    std::string environment;  // natively: assignments before the command ("A=1 B=2 ")
    std::string program;      // another program than the host beside the tests
};

CliRun Cli(const std::vector<std::string>& args, const CliSetting& setting = CliSetting());

// A path in the test's temporary directory, unique to this process.
std::string Temp(const std::string& leaf);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
void MakeDirectory(const std::string& path);
// The path with the system's separator between its parts ("a" "/" "b").
std::string Join(const std::string& directory, const std::string& leaf);

// An 8-bit gray PNM image of width x height whose samples all differ a little.
std::string GrayPnm(int width, int height, int seed = 0);

}  // namespace clitest
