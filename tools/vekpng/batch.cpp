/*
 * Turns command-line operands into a list of file tasks, runs them on several threads and prints
 * the outcomes in list order. ListTasks expands directories and derives output names; what it
 * cannot use stays in the list as a task with a refusal, so it is still reported. In RunTasks the
 * workers claim tasks from a shared counter and store outcomes under one lock, while the calling
 * thread waits for each in turn and does the printing. RunFileToFile chooses between a single
 * conversion and this batch path.
 */
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/file_names.h"
#include "commands.h"
#include "console.h"
#include "memory_names.h"
#include "stall_watch.h"

namespace vekcli {
namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only, whatever the locale, and leaves other bytes as they are.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Only the file name is lowered, so `extensions` must be in lower case: "A.PNG" matches ".png". A
// name that is nothing but the extension does not match.
bool HasExtension(const fs::path& path, const std::vector<std::string>& extensions) {
    std::string name;
    if (!vekhost::NarrowFromPath(path.filename(), name)) return false;
    name = Lower(name);
    for (const std::string& e : extensions)
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
    return false;
}

// Three extensions read ".a, .b or .c", two ".a or .b".
std::string ExtensionList(const std::vector<std::string>& extensions) {
    std::string list;
    for (size_t i = 0; i < extensions.size(); ++i)
        list += (i == 0 ? "" : i + 1 == extensions.size() ? " or " : ", ") + extensions[i];
    return list;
}

// The file name an output under -o DIR is made from: a local path's last
// part, a URL's last segment (without query or fragment), the local file's
// of a "mem:FILE" name. Only a last part: a segment that holds a separator
// of the system's, or is "." or "..", cannot lead the output out of DIR.
std::string LeafOf(const std::string& name) {
    std::string rest = name;
    if (IsMemoryName(rest)) rest = rest.substr(4);
    if (ReachesNetwork(rest, false)) {
        // The query goes first because it may hold slashes itself: "a/b.png?x=c/d" must give
        // "b.png", not "d".
        rest = rest.substr(0, rest.find_first_of("?#"));
        const size_t slash = rest.find_last_of('/');
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    }
    const fs::path leaf = vekhost::PathFromNarrow(rest).filename();
    std::string narrow;
    // An empty result makes ListTasks refuse the task when an output directory is given.
    if (leaf == "." || leaf == ".." || !vekhost::NarrowFromPath(leaf, narrow)) return std::string();
    return narrow;
}

// Output names compare as the file system would: case does not matter on Windows.
std::string OutputKey(const fs::path& path) {
    // Works on the text alone, so the output need not exist yet: "out/./a" and "out/a" give the
    // same key.
    std::string key = path.lexically_normal().generic_u8string();
#ifdef _WIN32
    key = Lower(key);
#endif
    return key;
}

// Either a file to work on or, when `refusal` is set, the reason there is none; `input` may then
// name a directory.
struct Found {
    std::string input;
    fs::path relative;  // the output's path under -o DIR
    std::string refusal;
};

// The files under `root` with one of the extensions, in name order.
void Walk(const std::string& operand, const fs::path& root, const std::vector<std::string>& extensions,
          std::vector<Found>& found) {
    std::vector<std::pair<fs::path, std::string>> files;  // relative path, input name
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so that a single entry whose type cannot be read is skipped
        // without ending the walk.
        std::error_code kind;
        if (!it->is_regular_file(kind) || !HasExtension(it->path(), extensions)) continue;
        std::string name;
        if (!vekhost::NarrowFromPath(it->path(), name)) {
            std::string shown;
            vekhost::NarrowFromPath(it->path().parent_path(), shown);
            found.push_back({shown, fs::path(), "a file name in it has characters the system's code page lacks"});
            continue;
        }
        // The path below `root` is kept so that the output tree mirrors the input's:
        // "dir/sub/a.png" under "dir" becomes "sub/a.png".
        files.emplace_back(it->path().lexically_relative(root), name);
    }
    // A failed increment also ends the loop, so the error is looked at here. The files gathered
    // until then are dropped, and the operand is reported as unreadable instead of being done in
    // part.
    if (ec) {
        found.push_back({operand, fs::path(), "cannot be read: " + ec.message()});
        return;
    }
    if (files.empty()) {
        found.push_back({operand, fs::path(), "no " + ExtensionList(extensions) + " file in it"});
        return;
    }
    // Directory iteration has no set order; sorting makes the order of tasks, and so of the
    // output, repeatable.
    std::sort(files.begin(), files.end());
    for (auto& [relative, name] : files) found.push_back({name, relative, ""});
}

}  // namespace

// The handlers hold a reference to `options`, which must therefore outlive the parsing of `specs`.
void AddBatchOptions(std::vector<OptionSpec>& specs, BatchOptions& options, bool withOutputDir) {
    specs.push_back({{"-r", "--recursive"}, nullptr, [&options](const std::string&) {
                         options.recursive = true;
                         return std::string();
                     }});
    specs.push_back({{"--jobs", "-j"}, "a number", [&options](const std::string& value) {
                         if (!ParseCount(value, kMaxJobs, options.jobs))
                             return "--jobs must be between 1 and " + std::to_string(kMaxJobs);
                         return std::string();
                     }});
    if (!withOutputDir) return;
    specs.push_back({{"-o", "--output-dir"}, "a directory", [&options](const std::string& value) {
                         if (IsMemoryName(value) || ReachesNetwork(value, false))
                             return "-o needs a local directory, not " + value;
                         options.hasOutputDir = true;
                         options.outputDir = value;
                         return std::string();
                     }});
}

// A single operand still counts as a batch with -r or an output directory.
bool IsBatch(size_t operands, const BatchOptions& options) {
    return operands > 1 || options.recursive || options.hasOutputDir;
}

// Works in two passes: the first gathers inputs and refusals in operand order, the second gives
// each usable input its output name. Without an output directory, `output` stays empty.
std::vector<FileTask> ListTasks(const std::vector<std::string>& operands, const BatchOptions& options,
                                const std::vector<std::string>& extensions, const std::string& outputExtension) {
    std::vector<Found> found;
    for (const std::string& operand : operands) {
        std::error_code ec;
        const fs::path path = vekhost::PathFromNarrow(operand);
        const bool local = !IsMemoryName(operand) && !ReachesNetwork(operand, false);
        // A path that does not exist is no directory either, so it goes on as a file and its
        // failure shows when it is worked on.
        if (local && fs::is_directory(path, ec)) {
            if (options.recursive)
                Walk(operand, path, extensions, found);
            else
                found.push_back({operand, fs::path(), "a directory (-r works on the files in it)"});
            continue;
        }
        found.push_back({operand, vekhost::PathFromNarrow(LeafOf(operand)), ""});
    }

    std::vector<FileTask> tasks;
    std::map<std::string, std::string> outputs;  // output key, the input it is made from
    const fs::path directory = vekhost::PathFromNarrow(options.outputDir);
    for (const Found& f : found) {
        FileTask task{f.input, "", f.refusal};
        if (options.hasOutputDir && task.refusal.empty()) {
            // A copy, since replace_extension changes the path in place.
            fs::path relative = f.relative;
            if (relative.empty() || relative.stem().empty()) {
                task.refusal = "no file name to make the output's from";
            } else {
                const fs::path output = directory / relative.replace_extension(outputExtension);
                // The first input to claim an output keeps it, as emplace does not replace an
                // entry. With -o, "a/x.png" and "b/x.png" both lead to the same output; the second
                // is refused, or two workers could write one file at once.
                const auto [at, fresh] = outputs.emplace(OutputKey(output), task.input);
                if (!vekhost::NarrowFromPath(output, task.output))
                    task.refusal = "the output's name has characters the system's code page lacks";
                else if (!fresh)
                    task.refusal = task.output + " is the output of " + at->second + " already";
            }
        }
        tasks.push_back(task);
    }
    return tasks;
}

std::string MakeOutputDirectories(const std::string& output) {
    const fs::path parent = vekhost::PathFromNarrow(output).parent_path();
    // A bare file name goes into the current directory, so there is nothing to make.
    if (parent.empty()) return std::string();
    std::error_code ec;
    // A directory that is there already is no error, so many outputs can share one.
    fs::create_directories(parent, ec);
    if (ec) return "cannot make its directory: " + ec.message();
    return std::string();
}

namespace {

// The outcomes as the workers finish them, and the writer that takes them
// in the tasks' order.
struct Results {
    std::mutex lock;
    std::condition_variable finished;
    std::vector<Outcome> outcomes;
    std::vector<bool> done;
    size_t doneCount = 0;
    size_t failedCount = 0;
};

// A refused task never reaches `work`, yet yields an outcome like the others, so the writer finds
// one for each index.
Outcome WorkOn(const FileTask& task, const std::function<Outcome(const FileTask&)>& work) {
    if (task.refusal.empty()) return work(task);
    Outcome outcome;
    Fail(outcome, task.input, task.refusal);
    return outcome;
}

std::string ProgressLine(size_t done, size_t total, size_t failed) {
    return "vekpng: " + std::to_string(done) + " of " + std::to_string(total) + " files" +
           (failed ? ", " + std::to_string(failed) + " failed" : "");
}

}  // namespace

// Returns 0 when every outcome is ok, else 1. `work` may run on several threads at once, so it
// must not change shared state unguarded, and it must report failure in its Outcome: an exception
// that leaves a thread ends the program.
int RunTasks(const std::vector<FileTask>& tasks, const BatchOptions& options, bool batch, const OutputFraming& framing,
             const std::function<Outcome(const FileTask&)>& work) {
    const size_t total = tasks.size();
    Results results;
    results.outcomes.resize(total);
    results.done.assign(total, false);
    auto finish = [&](size_t i, Outcome outcome) {
        std::lock_guard<std::mutex> hold(results.lock);
        results.failedCount += outcome.ok ? 0 : 1;
        results.outcomes[i] = std::move(outcome);
        results.done[i] = true;
        ++results.doneCount;
        // Wakes the writer for any finished task, not just the one it waits for, so that the
        // progress line moves on too.
        results.finished.notify_all();
    };
    bool anyOutput = false, allOk = true;
    // Outcome i, once it is there, in the tasks' order.
    auto write = [&](size_t i) {
        std::unique_lock<std::mutex> hold(results.lock);
        for (;;) {
            if (batch) ConsoleProgress(ProgressLine(results.doneCount, total, results.failedCount));
            // Tested under the lock that finish takes, so an outcome stored just before the wait
            // is not missed, and a wake-up for another task only goes round the loop again.
            if (results.done[i]) break;
            results.finished.wait(hold);
        }
        Outcome outcome = std::move(results.outcomes[i]);
        // The outcome is now the writer's own, so the lock is released before printing and a slow
        // console does not hold up the workers.
        hold.unlock();
        if (!outcome.out.empty()) {
            // The separator goes only between outcomes that have output; an empty one adds none.
            ConsoleOut((anyOutput ? framing.separator : std::string()) + outcome.out);
            anyOutput = true;
        }
        ConsoleErr(outcome.err);
        allOk = allOk && outcome.ok;
    };

    // hardware_concurrency may answer 0 when the count is unknown, hence the floor of 1.
    uint32_t jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    // No more threads than tasks: 3 files on a machine with 16 give 3 jobs. An empty list gives 0
    // jobs, and the loops below do nothing.
    jobs = uint32_t(std::min<size_t>(std::min<uint32_t>(jobs, kMaxJobs), total));
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // fetch_add hands each index to one worker only. Every worker takes one index past the end
        // before it stops, so 3 tasks and 2 workers leave the counter at 5.
        for (size_t i; (i = next.fetch_add(1)) < total;) finish(i, WorkOn(tasks[i], work));
    };
    std::vector<std::thread> threads;
    for (uint32_t j = 0; jobs > 1 && j < jobs; ++j) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            // If not even the first thread could start, `threads` is empty and the loop below does
            // the work on this thread.
            break;  // the threads there are do the work
        }
    }

    ConsoleOut(framing.begin);
    for (size_t i = 0; i < total; ++i) {
        // One job needs no thread: each file is worked on here, in turn.
        if (threads.empty()) finish(i, WorkOn(tasks[i], work));
        write(i);
    }
    // The workers use this function's locals by reference, so they must have ended before it
    // returns; destroying a joinable thread would also end the program.
    for (std::thread& t : threads) t.join();
    ConsoleOut(framing.end);
    if (batch) {
        ConsoleProgress("");
        // Read without the lock, which is fine once the workers are joined.
        const size_t failed = results.failedCount;
        ConsoleErr("vekpng: " + std::to_string(total) + (total == 1 ? " file: " : " files: ") +
                   std::to_string(total - failed) + " done, " + std::to_string(failed) + " failed\n");
    }
    return allOk ? 0 : 1;
}

// Without -o it takes exactly two operands, input and output, and converts once. With -o every
// operand is an input and the outputs are named by ListTasks.
int RunFileToFile(const std::vector<std::string>& args, std::vector<OptionSpec> specs, const FileToFile& command) {
    BatchOptions batch;
    AddBatchOptions(specs, batch, true);
    std::vector<std::string> operands;
    const std::string why = ParseOptions(args, specs, operands);
    if (!why.empty()) return FailUsageWhy(why);
    if (!batch.hasOutputDir) {
        // One input into one output, as it always was.
        if (operands.size() != 2 || batch.recursive) return FailUsage();
        const std::string refusal = command.refuseOneFile(operands[0], operands[1]);
        if (!refusal.empty()) return FailUsageWhy(refusal);
        return Finish(command.convert(operands[0], operands[1], false));
    }
    if (operands.empty()) return FailUsage();
    // Checked before ListTasks, which would take "-" for an ordinary file name.
    for (const std::string& name : operands)
        if (name == "-") return FailUsageWhy(command.standardStreamRefusal);
    const std::vector<FileTask> tasks = ListTasks(operands, batch, command.inputExtensions, command.outputExtension);
    return RunTasks(tasks, batch, true, OutputFraming{}, [&](const FileTask& task) {
        Outcome outcome = command.convert(task.input, task.output, true);
        // The line travels in the outcome instead of being printed here on a worker, so RunTasks
        // writes it in the order of the tasks.
        if (outcome.ok) outcome.out = task.input + " -> " + task.output + "\n";
        return outcome;
    });
}

}  // namespace vekcli
