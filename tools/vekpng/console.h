// Standard output and standard error of the tool, written under one lock:
// lines of threads working at once never mix, and a progress line shown on
// a terminal is taken away before anything else is written and drawn again
// after it.
#pragma once

#include <string>

namespace vekcli {

// Text for standard output.
void ConsoleOut(const std::string& text);
// Whole lines for standard error.
void ConsoleErr(const std::string& text);
// Replaces the progress line ("" takes it away). Shown only when standard
// error is a terminal, so a log or a pipe gets none.
void ConsoleProgress(const std::string& line);
bool ConsoleErrIsTerminal();

// Puts standard input and output into binary mode where the system has a
// text mode (Windows), for image bytes through "-".
void UseBinaryStandardStreams();

}  // namespace vekcli
