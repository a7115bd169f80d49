// vekpng copy SRC DST: every byte of SRC, any name the driver serves (a local
// file, a URL, a "mem:" stream), into the new local file DST, read and
// written through the driver's own I/O table.
#include <cstdio>

#include "commands.h"
#include "memory_names.h"

namespace vekcli {

int RunCopy(const vekhost::DriverHost& driver, const std::vector<std::string>& args) {
    if (args.size() != 2) return FailUsage();
    const std::string& source = args[0];
    const std::string& target = args[1];
    if (IsMemoryName(target)) return FailMessage(target + ": the copy must go to a local file");
    if (SameFile(source, target)) return FailMessage(target + ": the output would overwrite the input");
    if (IsMemoryName(source)) {
        if (int status = LoadMemoryInput(source)) return status;
    }
    IOFns table;
    if (!DriverIoTable(driver, table)) return FailMessage("the driver gave no I/O table");
    int64_t copied = 0;
    const int32_t status = CopyThroughDriver(table, source, target, &copied);
    if (status != 0) return FailCode(status);
    std::printf("%s -> %s: %lld bytes\n", source.c_str(), target.c_str(), static_cast<long long>(copied));
    return 0;
}

}  // namespace vekcli
