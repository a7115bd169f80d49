// The driver's texts where a Windows module keeps its string table: an ELF
// note in the loaded image, so that a host reads the name and version line
// (id 1) and the texts of the driver's own codes (ids 15001, 15002) from the module it
// loaded, and `readelf -n libvekpng.so` shows them.
//
// The note is named "vekpng" and has type 1. Its descriptor is a run of
// entries: the string id (4 bytes), the text's length in bytes (4 bytes),
// then the text without a terminator, padded with zeros to 4 bytes. Fields
// are in the machine's byte order, as in every ELF note.
#include <cstddef>
#include <cstdint>

#include "driver_strings.h"

namespace {

// One entry; N counts the literal's terminator, which the length leaves out.
template <size_t N>
struct NoteText {
    uint32_t id;
    uint32_t length;
    char text[(N + 3) & ~size_t(3)];
};

struct ModuleStringsNote {
    uint32_t nameSize;
    uint32_t descriptorSize;
    uint32_t type;
    char name[8];
    NoteText<sizeof(VEKPNG_NAME_LINE)> nameLine;
    NoteText<sizeof(VEKPNG_TEXT_BIT_DEPTH)> bitDepth;
    NoteText<sizeof(VEKPNG_TEXT_CHECKSUM)> checksum;
};

constexpr size_t kNoteHeaderSize = offsetof(ModuleStringsNote, nameLine);
static_assert(kNoteHeaderSize == 20, "a note header is three words and the padded name");
static_assert(sizeof(ModuleStringsNote) % 4 == 0, "entries are padded to 4 bytes");

// A section whose name starts with .note is a note section; the linker puts
// it in a note segment of the loaded image, where the program headers find it.
__attribute__((section(".note.vekpng"), used, aligned(4))) const ModuleStringsNote kModuleStrings = {
    sizeof("vekpng"),
    uint32_t(sizeof(ModuleStringsNote) - kNoteHeaderSize),
    1,
    "vekpng",
    {VEKPNG_STRING_NAME_LINE, sizeof(VEKPNG_NAME_LINE) - 1, VEKPNG_NAME_LINE},
    {VEKPNG_STRING_BIT_DEPTH, sizeof(VEKPNG_TEXT_BIT_DEPTH) - 1, VEKPNG_TEXT_BIT_DEPTH},
    {VEKPNG_STRING_CHECKSUM, sizeof(VEKPNG_TEXT_CHECKSUM) - 1, VEKPNG_TEXT_CHECKSUM},
};

}  // namespace
