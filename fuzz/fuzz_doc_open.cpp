// Fuzz target for document open with hostile document tags, through the
// entry table. The input decides, for every document tag, whether it is
// there and what it holds (a sound value, a raw 32-bit value, values of
// another field type, a bare count; for FileName also narrow or UTF-16 text
// of its own and any flag word), which I/O table version the instance uses,
// what the existing stream holds and which of its calls fail. Streams live
// in memory only, so no name can reach the file system. Then:
//   - the open answers 0 or a negative code, kept in lastError unless it was
//     the SpecialOpen refusal;
//   - a failed open leaves no stream open, a successful one exactly one;
//   - streams are opened and created only as OpenFlags and FileFormat allow;
//   - a created document counts no page, an opened one a page;
//   - page check, a read page, a second open and the close all hold up, and
//     nothing stays open after the instance is freed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/memory_stream.h"
#include "fuzz_support.h"

namespace {

using fuzzing::Check;
using vekhost::DriverHost;
using vekhost::Entry;

constexpr char kExisting[] = "doc.png";
constexpr char kNew[] = "new.png";

// A 1 x 1 gray PNG: an open that gets past the signature reaches the page.
const uint8_t kTinyPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                            0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
                            0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                            0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x48, 0xAF, 0xA4, 0x71, 0x00,
                            0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The tag, made with a field type of the input's choice when the list lacks
// it (LONG when `anyType` is false; the choice is read all the same).
VektTag FindOrCreate(VektTagList list, int32_t id, fuzzing::Decisions& in, bool anyType = true) {
    VektTag tag = VektTagListFind(list, id);
    if (tag) return tag;
    const int32_t chosen = fuzzing::kFieldTypes[in.Byte() % 5];
    tag = VektTagCreate(id, anyType ? chosen : VEKT_LONG, 0);
    Check(tag != nullptr, "a tag is made");
    Check(VektTagListAdd(list, tag) == 0, "a new tag joins the list");
    return tag;
}

// Values that are not what the tag is for: another field type, or a count
// with nothing behind it.
void SetStrange(VektTag tag, uint8_t mode, fuzzing::Decisions& in) {
    if (mode % 2) {
        const int32_t type = fuzzing::kFieldTypes[in.Byte() % 5];
        const int32_t count = 1 + in.Byte() % 4;
        uint32_t values[8];
        for (uint32_t& v : values) v = in.U32();
        VektTagSetValues(tag, int32_t(in.Byte() % 3), type, count, values);
    } else {
        VektTagSetCount(tag, int32_t(in.Byte()) * 17);
    }
}

void FillFileName(VektTagList list, fuzzing::Decisions& in) {
    const uint8_t mode = in.Byte() % 7;
    if (mode == 0) return;  // left as it is: absent, or empty from VekPngNew
    VektTag tag = FindOrCreate(list, VEKT_FILE_NAME, in);
    switch (mode) {
        case 1:
            VektTagSetText(tag, kExisting);
            break;
        case 2:
            VektTagSetText(tag, kNew);
            break;
        case 3: {  // narrow text of any bytes, the terminator included or not
            std::vector<uint8_t> text(in.Byte() % 64);
            for (uint8_t& c : text) c = in.Byte();
            VektTagSetValues(tag, 0, VEKT_ASCII, int32_t(text.size()), text.data());
            break;
        }
        case 4: {  // UTF-16 text of any units, counted or up to a zero unit
            std::vector<VekWChar> units(1 + in.Byte() % 64, 0);
            for (size_t i = 0; i + 1 < units.size(); i++) {
                const uint8_t low = in.Byte();
                units[i] = VekWChar(low | in.Byte() << 8);
            }
            VektTagSetTextW(tag, units.data(), in.Byte() % 2 ? -1 : int32_t(units.size() - 1));
            break;
        }
        case 5:  // a name, then any flag word over it
            VektTagSetText(tag, in.Byte() % 2 ? kExisting : kNew);
            VektTagSetFlags(tag, in.U32());
            break;
        default:
            SetStrange(tag, in.Byte(), in);
            break;
    }
}

void SetLong(VektTag tag, uint8_t mode, int32_t sound, fuzzing::Decisions& in) {
    if (mode == 1)
        VektTagSetValue(tag, sound);
    else if (mode == 2)
        VektTagSetValue(tag, int32_t(in.U32()));
    else
        SetStrange(tag, mode, in);
}

void FillLong(VektTagList list, int32_t id, int32_t sound, fuzzing::Decisions& in) {
    const uint8_t mode = in.Byte() % 5;
    if (mode == 0) return;
    SetLong(FindOrCreate(list, id, in), mode, sound, in);
}

// BaseUrl holds an address that the host vouches for. Where addresses are 32
// bits the driver reads the text there (a narrow table gets it converted), so
// the target gives 0 or a text of its own in a LONG tag; where they are
// wider, any value but 0 must be refused unread, so anything goes.
void FillBaseUrl(VektTagList list, fuzzing::Decisions& in) {
    static const char16_t kBase[] = u"mem:base/";
    const uint8_t mode = in.Byte() % 5;
    if (mode == 0) return;
    constexpr bool kAddressFits = sizeof(void*) == sizeof(int32_t);
    VektTag tag = FindOrCreate(list, VEKT_BASE_URL, in, !kAddressFits);
    if (kAddressFits)
        VektTagSetValue(tag, mode == 1 ? 0 : int32_t(reinterpret_cast<intptr_t>(kBase)));
    else
        SetLong(tag, mode, 0, in);
}

// Low three bits: which calls of the stream fail (none, reads, seeks, short
// reads, opens and creates); the next two: from which call on; the top three:
// the bytes a short read gives.
void SetFaults(const char* name, uint8_t choice) {
    vekhost::MemoryFaults faults;
    const int32_t at = 1 + ((choice >> 3) & 3);
    switch (choice & 7) {
        case 1:
            faults.read.at = at;
            break;
        case 2:
            faults.seek.at = at;
            break;
        case 3:
            faults.shortRead = {at, 1, choice >> 5};
            break;
        case 4:
            faults.open.at = at;
            break;
        default:
            return;
    }
    vekhost::MemoryStreamSetFaults(name, faults);
}

// Whether the stream that an open got was created rather than opened.
bool LastStreamCreated() {
    bool created = false;
    for (const vekhost::MemoryCall& call : vekhost::MemoryStreamCalls())
        if (call.kind != vekhost::MemoryCallKind::Delete && call.result >= 0)
            created = call.kind == vekhost::MemoryCallKind::Create;
    return created;
}

// A LONG document tag as the open reads it; false when it cannot be read.
bool ReadLong(VektTagList list, int32_t id, int32_t* value) {
    VektTag tag = VektTagListFind(list, id);
    return tag && VektTagGetValue(tag, value) == 0;
}

// OpenFlags 0x20000 keeps the existing stream untouched; only 0x10000 with
// the PNG format code creates one.
void CheckStreamCalls(VektTagList list) {
    int32_t flags = 0, format = 0;
    const bool readable = ReadLong(list, VEKT_OPEN_FLAGS, &flags) && ReadLong(list, VEKT_FILE_FORMAT, &format);
    for (const vekhost::MemoryCall& call : vekhost::MemoryStreamCalls()) {
        Check(readable, "no stream is touched when the open parameters cannot be read");
        if (call.kind == vekhost::MemoryCallKind::Open)
            Check(!(flags & VEKPNG_OPEN_NO_EXISTING), "OpenFlags 0x20000 opens no existing stream");
        if (call.kind == vekhost::MemoryCallKind::Create)
            Check((flags & VEKPNG_OPEN_CREATE) && format == VEKPNG_FORMAT_CODE,
                  "only OpenFlags 0x10000 and the PNG format code create a stream");
    }
}

bool SpecialOpenAsked(VektTagList list) {
    VektTag tag = VektTagListFind(list, VEKT_SPECIAL_OPEN);
    int32_t value = 0;
    return tag && VektTagGetValue(tag, &value) == 0 && value != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const DriverHost& driver = fuzzing::LinkedDriver();
    fuzzing::Decisions in{bytes, size};
    const uint8_t setup = in.Byte();

    // The existing stream: a real PNG, or bytes of the input.
    if (setup & 4) {
        vekhost::MemoryStreamPut(kExisting, std::vector<uint8_t>(kTinyPng, kTinyPng + sizeof kTinyPng));
    } else {
        std::vector<uint8_t> content(in.Byte() % 32);
        for (uint8_t& c : content) c = in.Byte();
        vekhost::MemoryStreamPut(kExisting, content);
    }
    SetFaults(kExisting, in.Byte());

    // VekPngNew makes its own list (FileName and OpenFlags, empty); with
    // VekPngNew2 the host's list starts empty.
    PngInstance* instance = nullptr;
    VektTagList ownList = nullptr;
    if (setup & 1) {
        Check(VektTagListCreate(&ownList) == 0 && ownList, "a tag list is made");
        Check(Entry<VekPngNew2Fn>(driver, VEKIF_NEW2)(&instance, ownList) == 0 && instance, "an instance is made");
    } else {
        Check(Entry<VekPngNewFn>(driver, VEKIF_NEW)(&instance) == 0 && instance, "an instance is made");
    }
    // Before anything else: the driver's own table would reach real files.
    const IOFns table = vekhost::MemoryStreamTable(setup & 2 ? 3 : 4);
    Check(Entry<VekPngSetIOFnsFn>(driver, VEKIF_SET_IOFNS)(instance, &table) == 0, "the memory table is taken");

    VektTagList tags = Entry<VekPngDocTagsFn>(driver, VEKIF_DOC_TAGS)(instance);
    FillFileName(tags, in);
    FillLong(tags, VEKT_FILE_FORMAT, VEKPNG_FORMAT_CODE, in);
    FillLong(tags, VEKT_OPEN_ARGUMENT, 0, in);
    FillBaseUrl(tags, in);
    static const int32_t openFlags[] = {0, VEKPNG_OPEN_CREATE, VEKPNG_OPEN_NO_EXISTING,
                                        VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING};
    FillLong(tags, VEKT_OPEN_FLAGS, openFlags[in.Byte() % 4], in);
    FillLong(tags, VEKT_SPECIAL_OPEN, in.Byte() % 2, in);
    SetFaults(kNew, in.Byte());

    auto docOpen = Entry<VekPngInstanceFn>(driver, VEKIF_DOC_OPEN);
    const bool special = SpecialOpenAsked(tags);
    const int32_t opened = docOpen(instance);
    Check(opened <= 0, "document open answers 0 or a negative code");
    if (opened < 0 && !special)
        Check(Entry<VekPngInstanceFn>(driver, VEKIF_ERROR)(instance) == opened, "a failed open is kept in lastError");
    Check(vekhost::MemoryStreamOpenHandles() == (opened == 0 ? 1 : 0), "an open holds one stream, a failure none");
    CheckStreamCalls(tags);

    if (opened == 0) {
        const int32_t pages = Entry<VekPngInstanceFn>(driver, VEKIF_DOC_PAGE_COUNT)(instance);
        // A document created new has no page until one is written.
        Check(pages == (LastStreamCreated() ? 0 : 1), "a new document has no page, an existing one has one");
        int32_t flag = 0;
        Check(Entry<VekPngDocPageCheckFn>(driver, VEKIF_DOC_PAGE_CHECK)(instance, 0, &flag) == pages && flag == 1,
              "page check agrees with page count");
        if (pages == 1) {
            PngPage* page = nullptr;
            if (Entry<VekPngPageOpenFn>(driver, VEKIF_PAGE_OPEN)(instance, &page, 1, 0) == 0 && page) {
                uint8_t row[4];
                Entry<VekPngPageReadFn>(driver, VEKIF_PAGE_READ)(page, row, sizeof row);
                Entry<VekPngPageFn>(driver, VEKIF_PAGE_CLOSE)(page);
            }
        }
        // Opening again over an open document must not lose its stream.
        const int32_t again = docOpen(instance);
        Check(again <= 0, "a second open answers 0 or a negative code");
        // The SpecialOpen refusal comes first and leaves the open document as it was.
        Check(vekhost::MemoryStreamOpenHandles() == (again == 0 || special ? 1 : 0),
              "a second open holds at most one stream");
    }
    Entry<VekPngInstanceFn>(driver, VEKIF_DOC_CLOSE)(instance);
    Check(vekhost::MemoryStreamOpenHandles() == 0, "document close closes the stream");
    Entry<VekPngInstanceFn>(driver, VEKIF_FREE)(instance);
    if (ownList) VektTagListDestroy(ownList);
    vekhost::MemoryStreamReset();
    return 0;
}
