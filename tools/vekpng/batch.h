// Many files per command: the files of a command line (those in its
// directories with -r), worked on by --jobs threads, each file's result
// written in the order of the command line and naming its file. A batch
// (more than one operand, -r or -o) shows a progress line while standard
// error is a terminal and ends with a count of the files done and failed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "outcome.h"

namespace vekcli {

// One file of a command.
struct FileTask {
    std::string input;    // as given, or as found under a directory given with -r
    std::string output;   // the file made from it under -o DIR, else ""
    std::string refusal;  // why it is not worked on ("": it is)
};

struct BatchOptions {
    bool recursive = false;
    uint32_t jobs = 0;  // 0: one per core
    bool hasOutputDir = false;
    std::string outputDir;
};

constexpr uint32_t kMaxJobs = 256;

// -r (--recursive), --jobs N (-j N) and, with withOutputDir, -o DIR as rows
// of a command's option table.
void AddBatchOptions(std::vector<OptionSpec>& specs, BatchOptions& options, bool withOutputDir);

bool IsBatch(size_t operands, const BatchOptions& options);

// The tasks of the operands. A directory contributes, with -r, every file
// under it whose name ends in one of `extensions` (lower case, compared in
// any case), in name order; without -r it is refused. URLs and "mem:" names
// are tasks as they stand. With -o, each task's output is the directory
// plus the input's name (under a directory: its path from there) with
// `outputExtension`; a task whose output another task already has is
// refused.
std::vector<FileTask> ListTasks(const std::vector<std::string>& operands, const BatchOptions& options,
                                const std::vector<std::string>& extensions, const std::string& outputExtension);

// Makes the directories an output file of -o DIR goes into; "" or why not.
std::string MakeOutputDirectories(const std::string& output);

// What stands around the outcomes' standard output: a JSON array's
// brackets and commas, say. The separator goes only between outcomes that
// have output.
struct OutputFraming {
    std::string begin, separator, end;
};

// Works on every task (a refused one fails with its refusal), on
// options.jobs threads at once, and writes each outcome in the tasks' order.
// 0 when every outcome went well, else 1.
int RunTasks(const std::vector<FileTask>& tasks, const BatchOptions& options, bool batch, const OutputFraming& framing,
             const std::function<Outcome(const FileTask&)>& work);

// A command that makes a file of each input, in its two forms: IN OUT, or
// -o DIR IN... (with -r and --jobs), each output then named by ListTasks.
struct FileToFile {
    std::vector<std::string> inputExtensions;
    std::string outputExtension;
    // The batch form's refusal of "-", which only the one-file form takes.
    std::string standardStreamRefusal;
    // The one-file form's refusal of its operands ("" to go on).
    std::function<std::string(const std::string& input, const std::string& output)> refuseOneFile;
    // The work; underDirectory: the output goes under -o DIR, whose
    // directories it makes as they are needed.
    std::function<Outcome(const std::string& input, const std::string& output, bool underDirectory)> convert;
};

// Parses the command line with the command's own options and the batch
// options, and runs the form it asks for; the exit status.
int RunFileToFile(const std::vector<std::string>& args, std::vector<OptionSpec> specs, const FileToFile& command);

}  // namespace vekcli
