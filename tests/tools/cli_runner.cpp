/*
 * Runs a program through the system's shell and hands back its exit status, standard output and
 * standard error, with the file helpers the tests use around such runs. Cli builds one quoted
 * command line, reads standard output from a pipe, and sends standard error to a temporary file,
 * which it reads and removes once the program has ended. Temp puts the process id into that file's
 * name, and a counter in Cli tells the runs of one process apart.
 */
#include "tools/cli_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/module_loader.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#else
#include <process.h>
#endif

namespace clitest {
namespace {

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return int(getpid());
#endif
}

// One argument as the command line's interpreter passes it on unchanged.
std::string Quote(const std::string& arg) {
#ifdef _WIN32
    // No test argument holds a quote, which cmd could not pass.
    EXPECT_EQ(arg.find('"'), std::string::npos) << arg;
    return "\"" + arg + "\"";
#else
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

}  // namespace

CliRun Cli(const std::vector<std::string>& args, const CliSetting& setting) {
    CliRun run;
    static int serial = 0;
    const std::string errPath = Temp("stderr-" + std::to_string(++serial) + ".txt");
#ifdef _WIN32
    const std::string program = setting.program.empty() ? vekhost::ProgramDirectory() + "vekpng.exe" : setting.program;
#else
    const std::string program = setting.program.empty() ? vekhost::ProgramDirectory() + "vekpng" : setting.program;
#endif
    std::string command = setting.environment + Quote(program);
    for (const std::string& a : args) command += " " + Quote(a);
    if (!setting.input.empty()) command += " <" + Quote(setting.input);
    command += " 2>" + Quote(errPath);
#ifdef _WIN32
    // cmd /c takes the outer quotes off a line that starts with one.
    command = "\"" + command + "\"";
    FILE* pipe = _popen(command.c_str(), "rb");
#else
    FILE* pipe = popen(command.c_str(), "r");
#endif
    // Without a pipe the result keeps its defaults, status -1 and empty texts.
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
#ifdef _WIN32
    run.status = _pclose(pipe);
#else
    // pclose waits for the program to end, so the file of standard error is complete when it is
    // read below. A program ended by a signal gives -1, which no exit status equals.
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    run.err = ReadFile(errPath);
    std::remove(errPath.c_str());
#ifdef _WIN32
    auto unixLines = [](std::string& text) {
        std::string lf;
        // Only a CR directly before an LF is dropped; a lone CR stays.
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
        text = lf;
    };
    if (!setting.binaryOut) unixLines(run.out);
    unixLines(run.err);
#endif
    return run;
}

std::string Temp(const std::string& leaf) {
    return testing::TempDir() + "vekpng-cli-" + std::to_string(ProcessId()) + "-" + leaf;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, which the tests use to see that no
    // output was left.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeDirectory(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    EXPECT_FALSE(ec) << path << ": " << ec.message();
}

std::string Join(const std::string& directory, const std::string& leaf) {
#ifdef _WIN32
    return directory + "\\" + leaf;
#else
    return directory + "/" + leaf;
#endif
}

std::string GrayPnm(int width, int height, int seed) {
    std::string pnm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // 7 is odd, so the samples repeat only after 256 of them: seed 0 gives 0, 7, 14, and seed 1
    // starts at 31.
    for (int i = 0; i < width * height; i++) pnm += char((i * 7 + seed * 31) & 0xFF);
    return pnm;
}

}  // namespace clitest
