// Every operation of a host session over local files, with one allocation
// made to fail in turn through the memory layer's own hook (fixed, movable
// and local blocks, the stream records among them). Each run must end with
// the documented out-of-memory code from the call that met the failure,
// nothing left allocated and no stream left open. The driver takes no
// memory from operator new at all: a session with it made to throw at its
// first call never reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "io/io_handle.h"
#include "memory/blocks.h"
#include "support/throwing_new.h"
#include "unit/io/temp_files.h"
#include "vekpng/vekpng.h"

namespace {

constexpr int32_t WIDTH = 40;
constexpr int32_t HEIGHT = 30;
constexpr int32_t ROW_BYTES = WIDTH * 3;

// What a session met: the first call that failed and its code (the
// instance's last error when the call answered -1).
struct Outcome {
    const char* step = nullptr;
    int32_t code = 0;
};

// Everything a scenario needs is made before the failures are armed, so that
// the test's own code allocates nothing while they are.
struct SessionData {
    std::string existing;  // a PNG written beforehand
    std::string created;   // a name for new documents
    std::vector<uint8_t> rows;
    std::vector<uint8_t> readBack;
};

// One instance driven as a host drives it; whatever is still open is closed
// and freed at the end of the scope.
struct Session {
    PngInstance* instance = nullptr;
    PngPage* page = nullptr;
    Outcome outcome;
    ~Session() {
        if (page) VekPngPageClose(page);
        if (instance) VekPngFree(instance);
    }
    // Records the first failure; true while none has happened.
    bool Check(const char* step, int32_t rc) {
        if (outcome.step) return false;
        if (rc >= 0) return true;
        outcome.step = step;
        outcome.code = (rc == -1 && instance) ? VekPngError(instance) : rc;
        return false;
    }
    bool SetLong(VektTagList list, int32_t id, int32_t value) {
        VektTag tag = VektTagListFind(list, id);
        if (!tag) {
            tag = VektTagCreate(id, VEKT_LONG, 0);
            if (!tag || VektTagListAdd(list, tag) != 0) return Check("adding a tag", VEK_E_GENERAL);
        }
        return Check("setting a tag", VektTagSetValue(tag, value));
    }
    bool OpenDocument(const std::string& name, int32_t openFlags) {
        if (!Check("VekPngNew", VekPngNew(&instance))) return false;
        VektTagList tags = VekPngDocTags(instance);
        if (!Check("setting the name", VektTagSetText(VektTagListFind(tags, VEKT_FILE_NAME), name.c_str())) ||
            !SetLong(tags, VEKT_FILE_FORMAT, VEKPNG_FORMAT_CODE) || !SetLong(tags, VEKT_OPEN_ARGUMENT, 0) ||
            !SetLong(tags, VEKT_BASE_URL, 0) || !SetLong(tags, VEKT_OPEN_FLAGS, openFlags)) {
            return false;
        }
        return Check("VekPngDocOpen", VekPngDocOpen(instance));
    }
    bool ReadPage(std::vector<uint8_t>& rows) {
        if (!Check("VekPngPageOpen (read)", VekPngPageOpen(instance, &page, 1, 0))) return false;
        for (int32_t y = 0; y < HEIGHT; ++y) {
            if (!Check("VekPngPageRead", VekPngPageRead(page, &rows[size_t(y) * ROW_BYTES], ROW_BYTES))) return false;
        }
        PngPage* closing = page;
        page = nullptr;
        return Check("VekPngPageClose (read)", VekPngPageClose(closing));
    }
    // level and filter: the write options, -1 leaving one out.
    bool WritePage(const std::vector<uint8_t>& rows, int32_t level = -1, int32_t filter = -1) {
        if (!Check("VekPngPageOpen (write)", VekPngPageOpen(instance, &page, 1, 1))) return false;
        VektTagList tags = VekPngPageTags(page);
        if (!SetLong(tags, VEKT_IMAGE_WIDTH, WIDTH) || !SetLong(tags, VEKT_IMAGE_LENGTH, HEIGHT) ||
            !SetLong(tags, VEKT_BITS_PER_SAMPLE, 8) || !SetLong(tags, VEKT_SAMPLES_PER_PIXEL, 3) ||
            !SetLong(tags, VEKT_PHOTOMETRIC, 2) || (level >= 0 && !SetLong(tags, VEKPNG_TAG_COMPRESSION_LEVEL, level)) ||
            (filter >= 0 && !SetLong(tags, VEKPNG_TAG_ROW_FILTER, filter))) {
            return false;
        }
        for (int32_t y = 0; y < HEIGHT; ++y) {
            if (!Check("VekPngPageWrite", VekPngPageWrite(page, &rows[size_t(y) * ROW_BYTES], ROW_BYTES))) return false;
        }
        PngPage* closing = page;
        page = nullptr;
        return Check("VekPngPageClose (write)", VekPngPageClose(closing));
    }
};

Outcome ReadExisting(SessionData& d) {
    Session s;
    if (s.OpenDocument(d.existing, 0) && s.ReadPage(d.readBack)) s.Check("VekPngDocClose", VekPngDocClose(s.instance));
    return s.outcome;
}

// A new file written, then read back on the same instance.
Outcome WriteNewAndReadBack(SessionData& d) {
    Session s;
    if (s.OpenDocument(d.created, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING | VEK_OPEN_READ_WRITE) &&
        s.WritePage(d.rows) && s.ReadPage(d.readBack)) {
        s.Check("VekPngDocClose", VekPngDocClose(s.instance));
    }
    return s.outcome;
}

// The same at a level with filters chosen row by row (the level
// compressor's state, the filtered row), and at the smallest levels.
Outcome WriteAtLevelsAndReadBack(SessionData& d) {
    Session s;
    if (s.OpenDocument(d.created, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING | VEK_OPEN_READ_WRITE) &&
        s.WritePage(d.rows, 6, VEKPNG_FILTER_ADAPTIVE) && s.ReadPage(d.readBack) &&
        s.Check("VekPngDocClose", VekPngDocClose(s.instance))) {
        VekPngFree(s.instance);
        s.instance = nullptr;
        if (s.OpenDocument(d.created, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING | VEK_OPEN_READ_WRITE) &&
            s.WritePage(d.rows, 12) && s.ReadPage(d.readBack)) {
            s.Check("VekPngDocClose", VekPngDocClose(s.instance));
        }
    }
    return s.outcome;
}

// An existing file opened for reading and writing: it is read, so the first
// write would reopen it; then the same name is created anew and written.
Outcome ReadThenRewrite(SessionData& d) {
    Session s;
    if (s.OpenDocument(d.existing, VEK_OPEN_READ_WRITE) && s.ReadPage(d.readBack)) {
        VekPngFree(s.instance);
        s.instance = nullptr;
        if (s.OpenDocument(d.existing, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING | VEK_OPEN_READ_WRITE)) {
            s.WritePage(d.rows);
        }
    }
    return s.outcome;
}

struct Scenario {
    const char* name;
    Outcome (*run)(SessionData&);
};
constexpr Scenario SCENARIOS[] = {
    {"read an existing file", ReadExisting},
    {"write a new file and read it back", WriteNewAndReadBack},
    {"read, then rewrite a file", ReadThenRewrite},
    {"write at levels with filters and read back", WriteAtLevelsAndReadBack},
};

// The codes documented for memory that runs out: -4500, document open and
// the stream layer's open and create included; and -1 from the page calls
// whose compressor or decompressor failed, which pass on no code of the
// engine's.
bool IsDocumentedOutOfMemory(const Outcome& outcome) {
    if (outcome.code == VEK_E_NO_MEMORY) return true;
    const std::string step = outcome.step;
    return outcome.code == VEK_E_GENERAL &&
           (step == "VekPngPageRead" || step == "VekPngPageWrite" || step == "VekPngPageClose (write)");
}

class AllocationFailures : public vektest::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        data_.existing = Path("existing.png").string();
        data_.created = Path("created.png").string();
        data_.rows.resize(size_t(ROW_BYTES) * HEIGHT);
        for (size_t i = 0; i < data_.rows.size(); ++i) data_.rows[i] = uint8_t((i * 7) ^ (i >> 5));
        data_.readBack.assign(data_.rows.size(), 0);
        Session s;
        ASSERT_TRUE(s.OpenDocument(data_.existing, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING | VEK_OPEN_READ_WRITE) &&
                    s.WritePage(data_.rows))
            << s.outcome.step << " " << s.outcome.code;
        existingBytes_ = Get(Path("existing.png"));
    }

    // Runs the scenario with allocation k failing, for k = 0, 1, ... until a
    // run meets no failure, which must then succeed with the right pixels.
    // `arm` sets the failure, `disarm` ends it and tells whether it was met.
    template <class Arm, class Disarm>
    void EveryAllocationInTurn(const Scenario& scenario, Arm arm, Disarm disarm) {
        SCOPED_TRACE(scenario.name);
        const int32_t live = vek::VekMemLive().Total();
        const size_t handles = vek::IoHandleCount();
        int32_t failures = 0;
        for (int32_t k = 0; k < 100000; ++k) {
            Put(Path("existing.png"), existingBytes_);  // a failed rewrite leaves half a file
            std::fill(data_.readBack.begin(), data_.readBack.end(), 0);
            Outcome outcome;
            bool escaped = false;
            arm(k);
            try {
                outcome = scenario.run(data_);
            } catch (...) {
                escaped = true;
            }
            const bool met = disarm();
            ASSERT_FALSE(escaped) << "an exception left an entry point; allocation " << k;
            const vek::VekMemLiveCounts now = vek::VekMemLive();
            ASSERT_EQ(now.Total(), live) << "blocks left after allocation " << k << " failed (fixed " << now.fixed
                                         << ", movable " << now.movable << ", local " << now.local << ") at "
                                         << (outcome.step ? outcome.step : "no step") << " " << outcome.code;
            ASSERT_EQ(vek::IoHandleCount(), handles) << "stream left open after allocation " << k << " failed";
            if (!met) {
                ASSERT_EQ(outcome.step, nullptr) << outcome.code;
                EXPECT_EQ(data_.readBack, data_.rows);
                EXPECT_GT(failures, 0);
                return;
            }
            // A failure may meet a step that can do without the block (a speed-up
            // table): then the run succeeds. Otherwise the step reports it.
            if (outcome.step) {
                EXPECT_TRUE(IsDocumentedOutOfMemory(outcome))
                    << outcome.step << " gave " << outcome.code << " for allocation " << k;
                ++failures;
            } else {
                EXPECT_EQ(data_.readBack, data_.rows) << "allocation " << k;
            }
        }
        ADD_FAILURE() << "the scenario never ran without meeting the failure";
    }

    SessionData data_;
    std::string existingBytes_;
};

TEST_F(AllocationFailures, MemoryLayerBlocks) {
    for (const Scenario& scenario : SCENARIOS) {
        EveryAllocationInTurn(
            scenario, [](int32_t k) { vek::VekMemFailAfter(k); }, [] { return vek::VekMemFailAfter(-1) < 0; });
    }
}

TEST_F(AllocationFailures, OperatorNewIsNeverCalled) {
    for (const Scenario& scenario : SCENARIOS) {
        SCOPED_TRACE(scenario.name);
        std::fill(data_.readBack.begin(), data_.readBack.end(), 0);
        Outcome outcome;
        vektest::ThrowingNewArm(0);
        try {
            outcome = scenario.run(data_);
        } catch (...) {
            ADD_FAILURE() << "an exception left an entry point";
        }
        EXPECT_FALSE(vektest::ThrowingNewDisarm()) << "operator new was called";
        EXPECT_EQ(outcome.step, nullptr) << outcome.code;
        EXPECT_EQ(data_.readBack, data_.rows);
    }
}

}  // namespace
