// The codec's file layer: the signature check, chunk framing and the three
// stream primitives. Every byte of the document moves through
// PngWriteBytes, PngWriteCrcBytes or PngReadBytes, which keep the instance's
// `position` and `endMark` exact; every other operation of the codec can
// therefore seek back to where the stream stands.
//
// A negative `position` means the stream's place is unknown (a failed write,
// a failed seek). It stays unknown until the next seek: moving bytes does
// not turn it back into a plausible-looking offset.
#include <cstdint>
#include <cstring>

#include "io/io_table.h"
#include "png/chunks.h"
#include "vekpng/codes.h"

namespace vek {

const uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

namespace {

// Moves a known position on by `count` bytes. False when the result would
// not fit the 32-bit position; the position is then marked unknown.
bool AdvancePosition(PngInstance* instance, uint32_t count) {
    if (instance->position < 0) return true;
    int64_t next = int64_t(instance->position) + count;
    if (next > INT32_MAX) {
        instance->position = -1;
        return false;
    }
    instance->position = int32_t(next);
    return true;
}

int32_t WriteAndAccount(PngInstance* instance, const void* bytes, uint16_t count) {
    int32_t result = IoWrite(instance->ioTable, instance->handle, bytes, count);
    // The table reports a complete write with 0; anything else is a failure.
    if (result != 0 || !AdvancePosition(instance, count)) {
        instance->position = -1;
        return VEK_E_PNG_WRITE;
    }
    if (instance->position > instance->endMark) instance->endMark = instance->position;
    return VEK_OK;
}

}  // namespace

int32_t PngWriteBytes(PngInstance* instance, const void* bytes, uint16_t count) {
    return WriteAndAccount(instance, bytes, count);
}

int32_t PngWriteCrcBytes(PngInstance* instance, uint32_t& crc, const void* bytes, uint16_t count) {
    crc = PngCrcUpdate(crc, static_cast<const uint8_t*>(bytes), count);
    return WriteAndAccount(instance, bytes, count);
}

int32_t PngReadSome(PngInstance* instance, void* buffer, uint16_t count) {
    int32_t result = IoRead(instance->ioTable, instance->handle, buffer, count);
    if (result > int32_t(count)) {
        // A table that claims more than it was asked for: nothing it says
        // about the stream's place can be trusted any more.
        instance->position = -1;
        return 0;
    }
    // A negative result is a failed read: no byte obtained.
    uint32_t obtained = result < 0 ? 0u : uint32_t(result);
    AdvancePosition(instance, obtained);
    return int32_t(obtained);
}

int32_t PngReadBytes(PngInstance* instance, void* buffer, uint16_t count) {
    const int32_t before = instance->position;
    const int32_t obtained = PngReadSome(instance, buffer, count);
    if (instance->position < 0 && before >= 0) return VEK_E_SHORT_READ;
    return obtained == int32_t(count) ? VEK_OK : VEK_E_SHORT_READ;
}

int32_t PngSeekTo(PngInstance* instance, int32_t offset) {
    if (offset < 0) {
        instance->position = -1;
        return VEK_E_SEEK_FAILED;
    }
    const int32_t result = IoSeek(instance->ioTable, instance->handle, offset, 0);
    instance->position = result == offset ? result : -1;
    return result == offset ? VEK_OK : VEK_E_SEEK_FAILED;
}

int32_t PngWriteChunkStart(PngInstance* instance, uint32_t& crc, uint32_t length, uint32_t type) {
    uint8_t header[8];
    PngPut32(header, length);
    PngPut32(header + 4, type);
    int32_t result = PngWriteBytes(instance, header, sizeof header);
    crc = PngCrcUpdate(0xFFFFFFFFu, header + 4, 4);
    return result;
}

int32_t PngWriteChunkEnd(PngInstance* instance, uint32_t crc) {
    uint8_t trailer[4];
    PngPut32(trailer, ~crc);
    return PngWriteBytes(instance, trailer, sizeof trailer);
}

int32_t PngCheckSignature(PngInstance* instance) {
    if (PngSeekTo(instance, 0) != VEK_OK) return VEK_E_SEEK_FAILED;
    uint8_t bytes[8];
    int32_t result = PngReadBytes(instance, bytes, sizeof bytes);
    if (result != VEK_OK) return result;
    if (std::memcmp(bytes, PNG_SIGNATURE, sizeof bytes) != 0) return VEK_E_UNSUPPORTED;
    instance->dataOffset = 8;
    return VEK_OK;
}

int32_t PngReadChunkHeader(PngInstance* instance, uint32_t* length, uint32_t* type) {
    uint8_t header[8];
    int32_t result = PngReadBytes(instance, header, sizeof header);
    if (result != VEK_OK) return result;
    *length = PngGet32(header);
    *type = PngGet32(header + 4);
    return VEK_OK;
}

int32_t PngSkipChunk(PngInstance* instance, uint32_t length) {
    // Above 2^31 - 1 the distance would wrap negative and move backwards.
    if (length > PNG_MAX_CHUNK_LENGTH) return VEK_E_UNSUPPORTED;
    int64_t expected = instance->position < 0 ? -1 : int64_t(instance->position) + length + 4;
    int32_t result;
    if (length <= uint32_t(INT32_MAX - 4)) {
        result = IoSeek(instance->ioTable, instance->handle, int32_t(length + 4), 1);
    } else {
        // Data and CRC together exceed the 32-bit seek distance: two steps.
        result = IoSeek(instance->ioTable, instance->handle, int32_t(length), 1);
        if (result >= 0) result = IoSeek(instance->ioTable, instance->handle, 4, 1);
    }
    instance->position = result;
    if (result < 0) return VEK_E_SEEK_FAILED;
    if (expected >= 0 && result != expected) {
        // Landed elsewhere: where the stream stands is not known.
        instance->position = -1;
        return VEK_E_SEEK_FAILED;
    }
    return VEK_OK;
}

}  // namespace vek
