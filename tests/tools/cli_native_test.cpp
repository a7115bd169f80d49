// The reference host where only the native build can show it: beside an
// outdated host library (chosen through the library path), with standard
// error on a terminal (a pseudo-terminal of the test's own), waiting on a
// server that never answers, and with file names no Windows name can hold.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/module_loader.h"
#include "tools/cli_runner.h"

namespace {

using clitest::Cli;
using clitest::CliRun;
using clitest::Temp;
using clitest::WriteFile;

// Beside a host older than 51.180 the warning goes to stderr (the POSIX
// form of the warning box) and the format call's code ends the run.
TEST(CliNative, FormatsBesideAnOutdatedHostFailsWithTheCheck) {
    clitest::CliSetting setting;
    setting.environment = "LD_LIBRARY_PATH='" + vekhost::ProgramDirectory() + "hosts/v51_179' ";
    CliRun run = Cli({"formats"}, setting);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string warning =
        "Can't load file driver\n"
        "Couldn't load file driver for Portable Network Graphics (*.PNG) files.\n"
        "It requires a ZEZIZOV library of version 51.180 or newer.\n"
        "The loaded version of ZEZIZOV is version 51.179.\n"
        "You may receive this warning for other file drivers also.\n";
    // Once: the count's failure ends the run before the name service is asked.
    EXPECT_EQ(run.err, warning + "vekpng: -4594: the host library is too old (51.180 or newer is needed)\n");
}

// A pseudo-terminal: what the host writes to its slave side is read from
// the master side.
struct Terminal {
    int master = -1;
    std::string slave;
    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        const char* name = ptsname(master);
        if (name) slave = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal() {
        if (master >= 0) close(master);
    }
    std::string Drain() {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
        return text;
    }
};

// With standard error on a terminal a batch shows how far it is, and takes
// the line away before its count; in a file there is no such line (every
// other test reads standard error from a file).
TEST(CliNative, ABatchShowsItsProgressOnATerminalOnly) {
    Terminal terminal;
    ASSERT_FALSE(terminal.slave.empty()) << "no pseudo-terminal";
    const std::string pnm = Temp("progress.pnm"), png = Temp("progress.png");
    WriteFile(pnm, clitest::GrayPnm(4, 4));
    ASSERT_EQ(Cli({"encode", pnm, png}).status, 0);
    const std::string command = "'" + vekhost::ProgramDirectory() + "vekpng' check --jobs 1 '" + png + "' '" + png +
                                "' 2>'" + terminal.slave + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(out, png + ": OK\n" + png + ": OK\n") << "the progress line is not on standard output";
    const std::string shown = terminal.Drain();
    const std::string line = "vekpng: 2 of 2 files";
    EXPECT_NE(shown.find("vekpng: 1 of 2 files"), std::string::npos) << shown;
    EXPECT_NE(shown.find(line + "\r" + std::string(line.size(), ' ') + "\r"), std::string::npos) << shown;
    // The terminal turns the line end into CR LF.
    const std::string count = "vekpng: 2 files: 2 done, 0 failed\r\n";
    ASSERT_GE(shown.size(), count.size());
    EXPECT_EQ(shown.substr(shown.size() - count.size()), count) << shown;
    std::remove(pnm.c_str());
    std::remove(png.c_str());
}

// A server that takes connections and never answers.
struct SilentServer {
    int socket = -1;
    int port = 0;
    SilentServer() {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(socket, 8) != 0 ||
            getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (socket >= 0) close(socket);
    }
};

// The driver fetches a URL inside its open; while that hangs the host says
// once that it waits, and still ends as the driver decides (here the
// Internet library gives up after 7 s without a byte).
TEST(CliNative, AStalledDownloadSaysSoOnceWhileItWaits) {
    SilentServer server;
    ASSERT_NE(server.port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/stalled.png";
    clitest::CliSetting setting;
    setting.environment = "VEKWININET_CACHE_DIR='" + Temp("stall-cache") + "' VEKWININET_STALL_SECONDS=7 ";
    const CliRun run = Cli({"info", url}, setting);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vekpng: " + url + ": waiting for the server...\n"
                       "vekpng: " + url + ": -4515: the stream could not be opened\n");
}

// JSON holds any file name: quotes and backslashes escaped, control
// characters as \u escapes, bytes that are not UTF-8 as U+FFFD; UTF-8 as it is.
TEST(CliNative, InfoJsonEscapesEveryFileName) {
    const std::string pnm = Temp("names.pnm");
    WriteFile(pnm, clitest::GrayPnm(2, 2));
    const struct {
        std::string leaf, json;
    } names[] = {
        {"q\"uote.png", "q\\\"uote.png"},
        {"back\\slash.png", "back\\\\slash.png"},
        {"tab\there.png", "tab\\u0009here.png"},
        {"bad\xFF\xC3.png", "bad\\ufffd\\ufffd.png"},
        {"gr\xC3\xBC\xC3\x9F" "e.png", "gr\xC3\xBC\xC3\x9F" "e.png"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.json);
        const std::string path = Temp(n.leaf);
        ASSERT_EQ(Cli({"encode", pnm, path}).status, 0);
        const CliRun run = Cli({"info", "--json", path});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind("[\n{\"file\": \"" + Temp("") + n.json + "\", \"tags\": {", 0), 0u) << run.out;
        std::remove(path.c_str());
    }
    std::remove(pnm.c_str());
}

}  // namespace
