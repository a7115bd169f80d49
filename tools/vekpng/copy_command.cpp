// vekpng copy SRC DST: every byte of SRC, any name the driver serves (a local
// file, a URL, a "mem:" stream), into the new local file DST, read and
// written through the driver's own I/O table.
#include <cstdio>

#include "commands.h"
#include "memory_names.h"

namespace vekcli {

int RunCopy(const vekhost::DriverHost& driver, const std::vector<std::string>& args) {
    std::vector<std::string> operands;
    const std::string why = ParseOptions(args, {}, operands);
    if (!why.empty()) return FailUsageWhy(why);
    if (operands.size() != 2) return FailUsage();
    const std::string& source = operands[0];
    const std::string& target = operands[1];
    if (IsMemoryName(target)) return FailUsageWhy(target + ": the copy must go to a local file");
    Outcome outcome;
    if (SameFile(source, target)) {
        Fail(outcome, target, "the output would overwrite the input");
        return Finish(outcome);
    }
    if (IsMemoryName(source) && !LoadMemoryInput(source, outcome)) return Finish(outcome);
    IOFns table;
    if (!DriverIoTable(driver, table)) return FailMessage("the driver gave no I/O table");
    StallWatch watch(source, ReachesNetwork(source, false) ? &table : nullptr);
    int64_t copied = 0;
    bool failedTarget = false;
    const int32_t status =
        CopyThroughDriver(watch.Table() ? *watch.Table() : table, source, target, &copied, &failedTarget);
    if (status != 0)
        Fail(outcome, failedTarget ? target : source, status);
    else
        outcome.out = source + " -> " + target + ": " + std::to_string(copied) + " bytes\n";
    return Finish(outcome);
}

}  // namespace vekcli
