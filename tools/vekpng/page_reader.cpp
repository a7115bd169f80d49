#include "commands.h"
#include "memory_names.h"

namespace vekcli {

PageReader::PageReader(const vekhost::DriverHost& driver, const std::string& name, const BaseUrlOption& base,
                       Memory memory)
    : driver_(driver), name_(name), base_(base), memory_(memory) {}

PageReader::~PageReader() { vekhost::CloseSession(session_); }

bool PageReader::Open(Outcome& outcome, uint32_t openFlags) {
    if (memory_ == Memory::LoadFile && IsMemoryName(name_) && !LoadMemoryInput(name_, outcome)) return false;
    IOFns inner;
    if (ReachesNetwork(name_, base_.given) && DriverWideIoTable(driver_, inner))
        watch_.reset(new StallWatch(name_, &inner));
    const IOFns* table = watch_ ? watch_->Table() : nullptr;
    const int32_t status = vekhost::OpenPageForReading(driver_, name_, table, base_.Get(), session_, openFlags);
    if (status != 0) Fail(outcome, name_, status);
    return status == 0;
}

}  // namespace vekcli
