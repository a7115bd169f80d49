// The commands of the reference host. Each returns the process exit status:
// 0 when everything went well, 1 when a file failed (each failure one line
// on stderr that names its file or URL), kUsageStatus (2) for a command line
// the tool cannot use (one line on stderr).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "common/driver_host.h"
#include "common/page_session.h"
#include "outcome.h"
#include "stall_watch.h"

namespace vekcli {

int RunInfo(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunDecode(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunEncode(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunFormats(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunVersion(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunCopy(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunCheck(const vekhost::DriverHost& driver, const std::vector<std::string>& args);

// "vekpng: CODE: text" for a driver code that concerns no file; status 1.
int FailCode(int32_t code);
// "vekpng: message" for a failure of the tool itself; status 1.
int FailMessage(const std::string& message);
// "vekpng: usage: ..." (the whole usage, or `usage` when given); kUsageStatus.
int FailUsage(const std::string& usage = std::string());
// "vekpng: why" for a command line that cannot be used; kUsageStatus.
int FailUsageWhy(const std::string& why);

// Whether both names reach one existing file: writing the output would then
// destroy the input.
bool SameFile(const std::string& a, const std::string& b);

// The "--base URL" option of info and decode.
struct BaseUrlOption {
    bool given = false;
    std::u16string url;
    const std::u16string* Get() const { return given ? &url : nullptr; }
};
// "--base URL" as a row of a command's option table.
OptionSpec BaseUrlOptionSpec(BaseUrlOption& option);

// The bytes of a local file, or of standard input for "-"; false and why not.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& why);

// Page 1 of a document opened for reading as every command opens one: a
// "mem:FILE" name's file put into its stream first (unless the stream is
// one the tool wrote), a document that reaches the network watched for
// stalls (stall_watch.h). Closed with the reader.
class PageReader {
public:
    enum class Memory { LoadFile, StreamAsItIs };
    PageReader(const vekhost::DriverHost& driver, const std::string& name, const BaseUrlOption& base,
               Memory memory = Memory::LoadFile);
    ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // False, with the failure in `outcome`, when the page does not open.
    bool Open(Outcome& outcome, uint32_t openFlags = 0);
    const vekhost::PageSession& session() const { return session_; }

private:
    const vekhost::DriverHost& driver_;
    std::string name_;
    const BaseUrlOption& base_;
    Memory memory_;
    std::unique_ptr<StallWatch> watch_;
    vekhost::PageSession session_;
};

}  // namespace vekcli
