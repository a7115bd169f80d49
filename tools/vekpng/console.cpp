/*
 * Keeps the progress line's text in one process-wide record, so that a writer can blank that many
 * characters, write, and put the line back under the record's lock. Erase and Redraw take no lock
 * themselves and rely on their caller holding it. Each write is flushed at once, which keeps the
 * two streams in order on a shared terminal.
 */
#include "console.h"

#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vekcli {
namespace {

struct Console {
    std::mutex lock;
    std::string progress;  // the line on the terminal now, "" when none
};

Console& TheConsole() {
    static Console console;
    return console;
}

void Write(std::FILE* stream, const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Blanks and a carriage return rather than a terminal's erase sequence:
// every console takes them.
void Erase(Console& console) {
    if (console.progress.empty()) return;
    Write(stderr, "\r" + std::string(console.progress.size(), ' ') + "\r");
}

void Redraw(Console& console) {
    if (!console.progress.empty()) Write(stderr, console.progress);
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace

bool ConsoleErrIsTerminal() {
    static const bool terminal = IsTerminal(stderr);
    return terminal;
}

void ConsoleOut(const std::string& text) {
    if (text.empty()) return;
    Console& console = TheConsole();
    std::lock_guard<std::mutex> hold(console.lock);
    // Only a terminal shows both streams on one line.
    static const bool shared = IsTerminal(stdout);
    if (shared) Erase(console);
    Write(stdout, text);
    if (shared) Redraw(console);
}

void ConsoleErr(const std::string& text) {
    if (text.empty()) return;
    Console& console = TheConsole();
    std::lock_guard<std::mutex> hold(console.lock);
    // Does nothing without a terminal, since ConsoleProgress then never sets the text.
    Erase(console);
    // Bytes put into stdout directly, as decode does for "-", may still be buffered; they go out
    // ahead of the error.
    std::fflush(stdout);
    Write(stderr, text);
    Redraw(console);
}

void ConsoleProgress(const std::string& line) {
    if (!ConsoleErrIsTerminal()) return;
    Console& console = TheConsole();
    std::lock_guard<std::mutex> hold(console.lock);
    if (line == console.progress) return;
    // Must precede the assignment: going from 20 characters to 12, the old length is what clears
    // the tail.
    Erase(console);
    console.progress = line;
    Redraw(console);
}

void UseBinaryStandardStreams() {
#ifdef _WIN32
    // Text mode would write each 0x0A byte as 0x0D 0x0A and corrupt the image.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace vekcli
