// The warning box on Windows: a message box with no owner window, shown only
// where a user can see it.
//
// USER32 is loaded at the first box, from the system directory, and kept for
// the life of the process (a library that has made the thread a GUI thread
// is not one to unload): a static import would make every host load it,
// and a process where it is forbidden could not load the driver at all. A
// process whose window station is invisible (a service, say) has no user to
// answer the box, which would block the calling thread for ever: there the
// warning is not shown, and the result of the check is the same.
#include "platform/warning_box.h"

#include <windows.h>

#include <atomic>

#include "platform/system_library.h"

namespace vek {

namespace {

typedef HWINSTA(WINAPI* GetProcessWindowStationFn)();
typedef BOOL(WINAPI* GetUserObjectInformationWFn)(HANDLE, int, PVOID, DWORD, LPDWORD);
typedef int(WINAPI* MessageBoxAFn)(HWND, LPCSTR, LPCSTR, UINT);

std::atomic<void*> user32{nullptr};

// The process's one reference to USER32; racing first boxes keep one.
void* User32() {
    void* library = user32.load(std::memory_order_acquire);
    if (library) return library;
    void* loaded = PlatformLoadSystemLibrary("user32");
    if (!loaded) return nullptr;
    if (user32.compare_exchange_strong(library, loaded, std::memory_order_acq_rel)) return loaded;
    PlatformSystemLibraryRelease(loaded);  // another thread's reference is kept
    return library;
}

template <typename Fn>
Fn User32Proc(void* library, const char* name) {
    return reinterpret_cast<Fn>(PlatformSystemLibraryProc(library, name));
}

bool WindowStationVisible(void* library) {
    auto station = User32Proc<GetProcessWindowStationFn>(library, "GetProcessWindowStation");
    auto information = User32Proc<GetUserObjectInformationWFn>(library, "GetUserObjectInformationW");
    if (!station || !information) return false;
    HWINSTA current = station();
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    return current && information(current, UOI_FLAGS, &flags, sizeof flags, &needed) && (flags.dwFlags & WSF_VISIBLE);
}

}  // namespace

void PlatformSystemWarningBox(const char* caption, const char* text, uint32_t style) {
    void* library = User32();
    if (!library || !WindowStationVisible(library)) return;
    auto box = User32Proc<MessageBoxAFn>(library, "MessageBoxA");
    // Task-modal with no owner: the host's windows on this thread wait for it,
    // and it comes to the front rather than behind them.
    if (box) box(nullptr, text, caption, UINT(style) | MB_TASKMODAL | MB_SETFOREGROUND);
}

}  // namespace vek
