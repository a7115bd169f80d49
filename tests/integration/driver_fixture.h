// The integration suite's host: the driver module loaded by name from the
// test's own directory, its entry table filled by VekIFSetupEx, and the
// entry points called through that table, as the host library does. Tags
// are made and read with the host stand-in's own operations.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/memory_stream.h"
#include "common/module_loader.h"
#include "png/instance.h"
#include "vekpng/vekpng.h"

namespace drivertest {

struct Driver {
    vekhost::Module module;
    VekProc table[VEKIF_SLOT_COUNT] = {};
    std::string error;

    template <class Fn>
    Fn Slot(int slot) const {
        return reinterpret_cast<Fn>(table[slot]);
    }

    int32_t New(PngInstance** out) const { return Slot<VekPngNewFn>(VEKIF_NEW)(out); }
    int32_t New2(PngInstance** out, VektTagList list) const { return Slot<VekPngNew2Fn>(VEKIF_NEW2)(out, list); }
    int32_t Free(PngInstance* i) const { return Slot<VekPngInstanceFn>(VEKIF_FREE)(i); }
    int32_t Error(PngInstance* i) const { return Slot<VekPngInstanceFn>(VEKIF_ERROR)(i); }
    int32_t DocOpen(PngInstance* i) const { return Slot<VekPngInstanceFn>(VEKIF_DOC_OPEN)(i); }
    int32_t DocClose(PngInstance* i) const { return Slot<VekPngInstanceFn>(VEKIF_DOC_CLOSE)(i); }
    VektTagList DocTags(PngInstance* i) const { return Slot<VekPngDocTagsFn>(VEKIF_DOC_TAGS)(i); }
    int32_t PageCount(PngInstance* i) const { return Slot<VekPngInstanceFn>(VEKIF_DOC_PAGE_COUNT)(i); }
    int32_t PageCheck(PngInstance* i, int32_t* flag) const {
        return Slot<VekPngDocPageCheckFn>(VEKIF_DOC_PAGE_CHECK)(i, 7, flag);
    }
    int32_t SetIOFns(PngInstance* i, const IOFns& t) const { return Slot<VekPngSetIOFnsFn>(VEKIF_SET_IOFNS)(i, &t); }
    int32_t GetIOFns(PngInstance* i, IOFns* t) const { return Slot<VekPngGetIOFnsFn>(VEKIF_GET_IOFNS)(i, t); }
    int32_t GetIOFnsW(PngInstance* i, IOFns* t) const { return Slot<VekPngGetIOFnsFn>(VEKIF_GET_IOFNS_W)(i, t); }
};

// Loaded once for the whole suite; never unloaded, as a host keeps its drivers.
inline const Driver& TheDriver() {
    static Driver* driver = []() {
        auto* d = new Driver;
        if (vekhost::LoadModule("vekpng", d->module, &d->error)) {
            auto setup = reinterpret_cast<VekIFSetupExFn>(vekhost::FindProc(d->module, "VekIFSetupEx"));
            int32_t number = 0;
            if (!setup)
                d->error = "no VekIFSetupEx";
            else if (setup(&number, d->table, VEKIF_SLOT_COUNT) != 0)
                d->error = "VekIFSetupEx failed";
        }
        return d;
    }();
    return *driver;
}

// Finds the tag or adds an empty one of that type.
inline VektTag Tag(VektTagList list, int32_t id, int32_t fieldType = VEKT_LONG) {
    VektTag tag = VektTagListFind(list, id);
    if (tag) return tag;
    tag = VektTagCreate(id, fieldType, 0);
    if (tag && VektTagListAdd(list, tag) != 0) return nullptr;
    return tag;
}

inline void SetLong(VektTagList list, int32_t id, int32_t value) {
    ASSERT_EQ(VektTagSetValue(Tag(list, id), value), 0) << "tag " << id;
}

inline int32_t GetLong(VektTagList list, int32_t id) {
    int32_t value = -12345;
    VektTag tag = VektTagListFind(list, id);
    if (!tag || VektTagGetValue(tag, &value) != 0) return -12345;
    return value;
}

inline void SetName(VektTagList list, const char* name) {
    ASSERT_EQ(VektTagSetText(Tag(list, VEKT_FILE_NAME, VEKT_ASCII), name), 0);
}

inline void SetNameW(VektTagList list, const std::u16string& name) {
    ASSERT_EQ(VektTagSetTextW(Tag(list, VEKT_FILE_NAME, VEKT_ASCII), name.c_str(), int32_t(name.size())), 0);
}

// The open parameters a host adds before opening a document.
struct DocParams {
    int32_t fileFormat = VEKPNG_FORMAT_CODE;
    int32_t openArgument = 0;
    int32_t baseUrl = 0;
    int32_t openFlags = 0;
};

inline void SetParams(VektTagList list, const DocParams& p) {
    SetLong(list, VEKT_FILE_FORMAT, p.fileFormat);
    SetLong(list, VEKT_OPEN_ARGUMENT, p.openArgument);
    SetLong(list, VEKT_BASE_URL, p.baseUrl);
    SetLong(list, VEKT_OPEN_FLAGS, p.openFlags);
}

// The smallest stream that passes document open: signature and IEND.
inline std::vector<uint8_t> TinyPng() {
    return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x00,
            0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
}

// One instance made by VekPngNew on in-memory streams; freed at the end.
class DriverTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(TheDriver().error.empty()) << TheDriver().error;
        vekhost::MemoryStreamReset();
        ASSERT_EQ(driver().New(&instance), 0);
        ASSERT_EQ(driver().SetIOFns(instance, vekhost::MemoryStreamTable(4)), 0);
        tags = driver().DocTags(instance);
    }
    void TearDown() override {
        if (instance) driver().Free(instance);
        EXPECT_EQ(vekhost::MemoryStreamOpenHandles(), 0) << "a stream was left open";
        vekhost::MemoryStreamReset();
    }
    static const Driver& driver() { return TheDriver(); }

    // The calls the stream table received, of one kind.
    static std::vector<vekhost::MemoryCall> Calls(vekhost::MemoryCallKind kind) {
        std::vector<vekhost::MemoryCall> out;
        for (const auto& c : vekhost::MemoryStreamCalls())
            if (c.kind == kind) out.push_back(c);
        return out;
    }

    PngInstance* instance = nullptr;
    VektTagList tags = nullptr;
    VektTagList borrowed = nullptr;  // a host list that a case gave to VekPngNew2
};

}  // namespace drivertest
