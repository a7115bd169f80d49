// The streams of the memory-stream module and the handles open on them:
// one process-wide store, since the table's operations get nothing but a
// name or a handle, with a lock per stream (memory_streams.cpp says which
// lock guards what). The store dies with the module.
#pragma once

#include <cstdint>
#include <string>

namespace zrramn {

// The operations behind the module's table and its host functions; none lets
// an exception out (running out of memory is VEK_E_NO_MEMORY). Results follow
// the I/O table's contract (iofns.h).
int32_t StreamCreate(const std::u16string& name, int32_t attributes);
int32_t StreamOpen(const std::u16string& name, int32_t openFlags);
int32_t StreamClose(int32_t handle);
int32_t StreamRead(int32_t handle, void* buffer, int32_t count);
int32_t StreamWrite(int32_t handle, const void* buffer, int32_t count);
int32_t StreamSeek(int32_t handle, int32_t distance, int32_t origin);
int32_t StreamDelete(const std::u16string& name);

int32_t StreamPut(const std::u16string& name, const void* bytes, int32_t count);
int32_t StreamGet(const std::u16string& name, void* buffer, int32_t capacity);
int32_t StreamSetLimit(int32_t bytes);
int32_t StreamTotal();

}  // namespace zrramn
