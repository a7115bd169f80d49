// The commands of the reference host. Each returns the process exit status
// and, on failure, has printed exactly one line on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/driver_host.h"

namespace vekcli {

int RunInfo(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunDecode(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunEncode(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunFormats(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunVersion(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
int RunCopy(const vekhost::DriverHost& driver, const std::vector<std::string>& args);
// Prints one line per file on stdout; 0 all sound, 1 one is not, 2 usage.
int RunCheck(const vekhost::DriverHost& driver, const std::vector<std::string>& args);

// "vekpng: CODE: text" for a driver code.
int FailCode(int32_t code);
// "vekpng: message" for a failure of the tool itself.
int FailMessage(const std::string& message);
int FailUsage();

// Whether both names reach one existing file: writing the output would then
// destroy the input.
bool SameFile(const std::string& a, const std::string& b);

// The "--base URL" option of info and decode.
struct BaseUrlOption {
    bool given = false;
    std::u16string url;
    const std::u16string* Get() const { return given ? &url : nullptr; }
};
// Takes "--base URL" out of `args`; false, with the failure line printed,
// when the option is malformed.
bool TakeBaseUrl(std::vector<std::string>& args, BaseUrlOption& option);

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

}  // namespace vekcli
