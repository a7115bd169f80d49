// The library's entry point: every process and thread attach and detach is
// accepted and nothing is prepared; process-wide tables fill themselves on
// first use and nothing is torn down at unload.
#ifdef _WIN32
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
