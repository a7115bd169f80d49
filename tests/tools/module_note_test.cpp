// The reader of the driver module's note of texts: the texts of a well-formed
// note, other notes passed over, and every size that runs past the segment
// refused instead of read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/module_loader.h"

namespace {

struct Bytes {
    std::vector<unsigned char> data;
    Bytes& Word(uint32_t value) {
        unsigned char b[4];
        std::memcpy(b, &value, 4);
        data.insert(data.end(), b, b + 4);
        return *this;
    }
    Bytes& Text(const std::string& text, size_t padTo) {
        data.insert(data.end(), text.begin(), text.end());
        while (data.size() % padTo) data.push_back(0);
        return *this;
    }
    // A note header with the name, padded.
    Bytes& Note(const std::string& name, uint32_t descriptorSize, uint32_t type, size_t padTo = 4) {
        return Word(uint32_t(name.size() + 1)).Word(descriptorSize).Word(type).Text(name + '\0', padTo);
    }
    Bytes& Entry(uint32_t id, const std::string& text) { return Word(id).Word(uint32_t(text.size())).Text(text, 4); }
};

std::string Find(const Bytes& bytes, uint32_t id, size_t alignment = 4, bool* found = nullptr) {
    std::string text = "untouched";
    bool ok = vekhost::FindNoteText(bytes.data.data(), bytes.data.size(), alignment, id, text);
    if (found) *found = ok;
    return ok ? text : "(none)";
}

TEST(ModuleNote, ReadsTheEntriesOfTheDriversNoteBehindOtherNotes) {
    Bytes bytes;
    bytes.Note("GNU", 4, 3).Word(0xAABBCCDD);            // another owner's note
    bytes.Note("vekpng", 8 + 8, 2).Entry(1, "not me");   // our name, another type
    const size_t descriptor = (8 + 12) + 8 + (8 + 4);    // "vekpng 0.3" padded, "", "ab" padded
    bytes.Note("vekpng", uint32_t(descriptor), 1).Entry(1, "vekpng 0.3").Entry(7, "").Entry(15001, "ab");
    EXPECT_EQ(Find(bytes, 1), "vekpng 0.3");
    EXPECT_EQ(Find(bytes, 7), "");
    EXPECT_EQ(Find(bytes, 15001), "ab");
    EXPECT_EQ(Find(bytes, 2), "(none)");

    Bytes wide;  // a segment of 8-byte notes: a descriptor and the next note start 8-aligned
    wide.Note("GNU", 4, 5, 8).Word(1).Word(0);
    ASSERT_EQ(wide.data.size(), 24u);
    wide.Note("vekpng", 12, 1, 8).Entry(1, "x");
    ASSERT_EQ(wide.data.size(), 24u + 24u + 12u);
    EXPECT_EQ(Find(wide, 1, 8), "x");
}

TEST(ModuleNote, RefusesSizesThatRunPastTheSegment) {
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", Bytes()},
        {"a header cut short", Bytes().Word(7).Word(0)},
        {"name past the end", Bytes().Word(100).Word(0).Word(1).Text("vekpng", 4)},
        {"descriptor past the end", Bytes().Note("vekpng", 0x7FFFFFF0, 1).Entry(1, "abc")},
        {"descriptor size at the top of the range", Bytes().Note("vekpng", 0xFFFFFFFF, 1).Entry(1, "abc")},
        {"entry longer than the descriptor", Bytes().Note("vekpng", 12, 1).Word(1).Word(5).Text("abcd", 4)},
        {"padding of an entry past the descriptor", Bytes().Note("vekpng", 10, 1).Word(3).Word(2).Text("ab", 4)
                                                                .Entry(1, "never read")},
        {"a long text in a short descriptor", Bytes().Note("vekpng", 8, 1).Word(1).Word(0xFFFFFFF8)},
    };
    for (const auto& c : cases) {
        bool found = true;
        EXPECT_EQ(Find(c.bytes, 1, 4, &found), "(none)") << c.what;
        EXPECT_FALSE(found) << c.what;
    }
}

}  // namespace
