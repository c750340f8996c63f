// The batch runner shared by facetor-convert and facetor-snap: lists, shards, resume,
// supervised workers and their JSON lines.
#include "batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <thread>

#include "io/sanitizer.h"

namespace facetor {

namespace {

struct OutcomeRow {
    Outcome outcome;
    const char* name;
    int exitCode;
};
constexpr OutcomeRow kOutcomes[] = {
    {Outcome::Ok, "ok", 0},
    {Outcome::Missing, "missing", 3},
    {Outcome::Refused, "refused", 4},
    {Outcome::TooBig, "over-limit", 5},
    {Outcome::Crashed, "crashed", 6},
    {Outcome::TimedOut, "timeout", 7},
    {Outcome::NotWritten, "not-written", 8},
};

const OutcomeRow& rowOf(Outcome outcome) {
    for (const OutcomeRow& row : kOutcomes) {
        if (row.outcome == outcome) {
            return row;
        }
    }
    return kOutcomes[0];
}

bool parseInt(std::string_view text, long& value) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && stop == end && !text.empty();
}

// Reads a whole file, or standard input for "-". False when it cannot be read.
bool readAll(const char* path, std::string& text) {
    const bool stdinput = std::strcmp(path, "-") == 0;
    const int fd = stdinput ? 0 : open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    if (!stdinput) {
        close(fd);
    }
    return ok;
}

// Hands all of text to put(data, size), which answers as write does, again after a
// signal; false when it fails or takes nothing.
template <typename Put>
bool putAll(std::string_view text, const Put& put) {
    while (!text.empty()) {
        const ssize_t n = put(text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool writeAll(int fd, std::string_view text) {
    return putAll(text, [fd](const char* data, size_t size) { return write(fd, data, size); });
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A worker process that reads one input after another: each request is an input's name
// (its length in 8 bytes, then its bytes), each answer one line of JSON. It is forked
// when first needed, so it starts with whatever the tool made before (a GL context),
// and is reused only after an input that came out ok: after a failure, which may have
// left it in a bad state, and after a crash, a hang or an allocation past the limit, the
// next input gets a new one.
struct Worker {
    pid_t pid = -1;
    int requests = -1;  // our end of its request socket
    int reports = -1;   // the read end of its report pipe
    int errors = -1;    // the read end of its standard error, when that is forwarded
};

bool readExact(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool sendAll(int fd, std::string_view text) {
    // MSG_NOSIGNAL: a worker that died gives an error here, not SIGPIPE.
    return putAll(
        text, [fd](const char* data, size_t size) { return send(fd, data, size, MSG_NOSIGNAL); });
}

// The worker's loop: requests until the tool closes its end, then a clean exit that
// runs none of the tool's own teardown.
[[noreturn]] void workerMain(int requests, int reports, const BatchOptions& options,
                             const BatchWork& work) {
    signal(SIGPIPE, SIG_DFL);
    // The address sanitizer's shadow already takes more address space than any limit:
    // its builds keep the size check of runOne only.
    if (options.maxMemoryMb > 0 && !kAddressSanitizer) {
        const rlim_t bytes = static_cast<rlim_t>(options.maxMemoryMb) << 20;
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    }
    constexpr uint64_t kMaxName = uint64_t{1} << 24;
    for (;;) {
        uint64_t size = 0;
        if (!readExact(requests, &size, sizeof size)) {
            _exit(0);
        }
        if (size > kMaxName) {
            _exit(3);
        }
        std::string input(size, '\0');
        if (!readExact(requests, input.data(), input.size())) {
            _exit(3);
        }
        WorkResult result;
        try {
            injectTestFault(input);
            result = work(input);
        } catch (const std::bad_alloc&) {
            result = {Outcome::TooBig, "needs more memory than --max-memory allows", {}};
        }
        fflush(stdout);
        std::string text;
        try {
            text = Json{{"outcome", static_cast<int>(result.outcome)},
                        {"message", result.message},
                        {"fields", result.fields}}
                       .dump(-1, ' ', false, Json::error_handler_t::replace);
            text += '\n';
        } catch (const std::bad_alloc&) {
            _exit(3);
        }
        if (!writeAll(reports, text)) {
            _exit(3);
        }
    }
}

void closeFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Ends the worker: killed when it is stuck, else told to stop by the end of its
// requests; either way waited for. Gives its wait status.
int stopWorker(Worker& worker, bool kill) {
    if (worker.pid < 0) {
        return 0;
    }
    if (kill) {
        ::kill(worker.pid, SIGKILL);
    }
    closeFd(worker.requests);
    closeFd(worker.reports);
    closeFd(worker.errors);
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    worker.pid = -1;
    return status;
}

bool startWorker(Worker& worker, const BatchOptions& options, const BatchWork& work,
                 bool forwardErrors) {
    int requests[2] = {-1, -1};
    int reports[2] = {-1, -1};
    int errs[2] = {-1, -1};
    const bool made = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) == 0 &&
                      pipe2(reports, O_CLOEXEC) == 0 &&
                      (!forwardErrors || pipe2(errs, O_CLOEXEC) == 0);
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = made ? fork() : -1;
    if (pid == 0) {
        close(requests[0]);
        close(reports[0]);
        if (errs[1] >= 0) {
            dup2(errs[1], 2);
        }
        workerMain(requests[1], reports[1], options, work);
    }
    for (int* fd : {&requests[1], &reports[1], &errs[1]}) {
        closeFd(*fd);
    }
    if (pid < 0) {
        for (int* fd : {&requests[0], &reports[0], &errs[0]}) {
            closeFd(*fd);
        }
        return false;
    }
    worker = {pid, requests[0], reports[0], errs[0]};
    return true;
}

// Hands what the worker wrote to standard error so far to forward.
void drainErrors(Worker& worker, const std::function<void(std::string_view)>* forward) {
    while (worker.errors >= 0) {
        pollfd p{worker.errors, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            return;
        }
        char buffer[65536];
        const ssize_t n = read(worker.errors, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            closeFd(worker.errors);
            return;
        }
        (*forward)(std::string_view(buffer, static_cast<size_t>(n)));
    }
}

// Runs work for input in the worker (started first when there is none) and waits for
// its report, at most the timeout. With forward set, what the worker writes to
// standard error comes through a pipe and is handed to forward (so that it can be
// written around a progress line).
WorkResult runOne(Worker& worker, const std::string& input, const BatchOptions& options,
                  const BatchWork& work, const std::function<void(std::string_view)>* forward) {
    // The limits a file's size shows are said at once, without a worker.
    struct stat info {};
    const bool regular = stat(input.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (regular && options.maxSizeMb > 0 &&
        info.st_size > static_cast<off_t>(options.maxSizeMb) << 20) {
        return {Outcome::TooBig, "File, " + input + ", is bigger than --max-size allows.", {}};
    }
    // A file bigger than the memory limit cannot be read whole under it.
    if (regular && options.maxMemoryMb > 0 && info.st_size / (1 << 20) >= options.maxMemoryMb) {
        return {Outcome::TooBig, "File, " + input + ", is bigger than --max-memory allows.", {}};
    }
    std::string request(sizeof(uint64_t), '\0');
    const uint64_t size = input.size();
    memcpy(request.data(), &size, sizeof size);
    request += input;
    // A worker kept from the input before may have gone since: a new one gets the input.
    if (worker.pid >= 0 && !sendAll(worker.requests, request)) {
        stopWorker(worker, true);
    }
    if (worker.pid < 0) {
        if (!startWorker(worker, options, work, forward != nullptr) ||
            !sendAll(worker.requests, request)) {
            stopWorker(worker, true);
            return {Outcome::Crashed, "no worker could be started", {}};
        }
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(options.timeoutSeconds));
    std::string report;
    bool timedOut = false;
    bool ended = false;
    while (report.find('\n') == std::string::npos) {
        int wait = -1;
        if (options.timeoutSeconds > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            wait = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
        }
        pollfd p[2] = {{worker.reports, POLLIN, 0}, {worker.errors, POLLIN, 0}};
        const int ready = poll(p, 2, wait);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;  // the deadline is checked above
        }
        if (p[1].revents != 0) {
            drainErrors(worker, forward);
        }
        if (p[0].revents != 0) {
            char buffer[65536];
            const ssize_t n = read(worker.reports, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                ended = true;
                break;
            }
            report.append(buffer, static_cast<size_t>(n));
        }
    }
    if (timedOut) {
        stopWorker(worker, true);
        return {Outcome::TimedOut,
                "took longer than " + Json(options.timeoutSeconds).dump() + " s",
                {}};
    }
    if (ended) {
        // What it wrote before it ended still comes out, then it is waited for.
        drainErrors(worker, forward);
        const int status = stopWorker(worker, false);
        if (WIFSIGNALED(status)) {
            return {Outcome::Crashed,
                    std::string("the worker ended by signal ") + strsignal(WTERMSIG(status)),
                    {}};
        }
        return {Outcome::Crashed, "the worker ended without a report", {}};
    }
    drainErrors(worker, forward);
    const Json parsed = Json::parse(report.substr(0, report.find('\n')), nullptr, false);
    WorkResult result{Outcome::Crashed, "the worker's report makes no sense", {}};
    if (parsed.is_object() && parsed.contains("outcome") && parsed["outcome"].is_number_integer()) {
        const int outcome = parsed["outcome"].get<int>();
        result.outcome = outcome >= 0 && outcome < static_cast<int>(std::size(kOutcomes))
                             ? static_cast<Outcome>(outcome)
                             : Outcome::Crashed;
        result.message = parsed.value("message", std::string());
        result.fields = parsed.value("fields", Json::object());
    }
    if (result.outcome != Outcome::Ok) {
        stopWorker(worker, true);
    }
    return result;
}

// The name as a JSON line gives it back: bytes that are no UTF-8 become U+FFFD, so that
// --resume finds such a name among the lines too.
std::string asWritten(const std::string& name) {
    const Json parsed = Json::parse(Json(name).dump(-1, ' ', false, Json::error_handler_t::replace),
                                    nullptr, false);
    return parsed.is_string() ? parsed.get<std::string>() : name;
}

// The line "done/total, rate, failures, time left", redrawn in place on standard error.
void drawProgress(size_t done, size_t total, size_t failed, double seconds) {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0.0;
    fprintf(stderr, "\r%zu/%zu done, %.1f/s, %zu failed, %.0f s left\x1b[K", done, total, rate,
            failed, left);
    fflush(stderr);
}

}  // namespace

const char* outcomeName(Outcome outcome) {
    return rowOf(outcome).name;
}

int exitCodeFor(Outcome outcome) {
    return rowOf(outcome).exitCode;
}

const char* batchOptionsHelp() {
    return "  --list FILE      also read inputs from FILE (- for standard input), one a line\n"
           "  -0               the list's names are separated by NUL bytes, not lines\n"
           "  --json           print one JSON line per input on standard output\n"
           "  --jsonl FILE     append each input's JSON line to FILE\n"
           "  --resume         skip the inputs whose line is already in the --jsonl file\n"
           "  --shard K/N      take only the inputs at positions K, K+N, K+2N, ... (from 0);\n"
           "                   a Slurm array task takes its own shard when none is given\n"
           "  --timeout S      give up an input after S seconds (reported as timeout)\n"
           "  --max-memory MB  give up an input that needs more than MB megabytes (over-limit)\n"
           "  --max-size MB    refuse an input file bigger than MB megabytes (over-limit)\n"
           "  --quiet          no progress line on a terminal\n";
}

bool takeBatchOption(int argc, char** argv, int& i, BatchOptions& options, std::string& error) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "-0") {
        options.nulSeparated = true;
    } else if (arg == "--json") {
        options.json = true;
    } else if (arg == "--resume") {
        options.resume = true;
    } else if (arg == "--quiet") {
        options.quiet = true;
    } else if (arg == "--skip-existing") {
        options.skipExisting = true;
    } else if (arg == "--list" && hasValue) {
        options.listPath = argv[++i];
    } else if (arg == "--jsonl" && hasValue) {
        options.jsonlPath = argv[++i];
    } else if (arg == "--shard" && hasValue) {
        if (!parseShard(argv[++i], options.shardIndex, options.shardCount)) {
            error = std::string("bad shard ") + argv[i] + " (want K/N with 0 <= K < N)";
        }
    } else if (arg == "--timeout" && hasValue) {
        const std::string_view text = argv[++i];
        double seconds = 0;
        const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (ec != std::errc() || stop != text.data() + text.size() || !(seconds > 0) ||
            seconds > 1e6) {
            error = std::string("bad timeout ") + argv[i] + " (want seconds above 0)";
        }
        options.timeoutSeconds = seconds;
    } else if (arg == "--max-memory" && hasValue) {
        long mb = 0;
        if (!parseInt(argv[++i], mb) || mb <= 0 || mb > (1L << 30)) {
            error = std::string("bad memory limit ") + argv[i] + " (want megabytes above 0)";
        }
        options.maxMemoryMb = mb;
    } else if (arg == "--max-size" && hasValue) {
        long mb = 0;
        if (!parseInt(argv[++i], mb) || mb <= 0 || mb > (1L << 30)) {
            error = std::string("bad size limit ") + argv[i] + " (want megabytes above 0)";
        }
        options.maxSizeMb = mb;
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> splitList(std::string_view text, bool nulSeparated) {
    std::vector<std::string> names;
    const char end = nulSeparated ? '\0' : '\n';
    while (!text.empty()) {
        const size_t stop = text.find(end);
        std::string_view name = text.substr(0, stop);
        text.remove_prefix(stop == std::string_view::npos ? text.size() : stop + 1);
        if (!nulSeparated && !name.empty() && name.back() == '\r') {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            names.emplace_back(name);
        }
    }
    return names;
}

bool parseShard(std::string_view text, int& index, int& count) {
    const size_t slash = text.find('/');
    long k = 0;
    long n = 0;
    if (slash == std::string_view::npos || !parseInt(text.substr(0, slash), k) ||
        !parseInt(text.substr(slash + 1), n) || n <= 0 || n > (1L << 30) || k < 0 || k >= n) {
        return false;
    }
    index = static_cast<int>(k);
    count = static_cast<int>(n);
    return true;
}

bool finishBatchOptions(BatchOptions& options, std::string& error) {
    if (options.listPath != nullptr) {
        std::string text;
        if (!readAll(options.listPath, text)) {
            error = std::string("cannot read list ") + options.listPath;
            return false;
        }
        for (std::string& name : splitList(text, options.nulSeparated)) {
            options.inputs.push_back(std::move(name));
        }
    }
    if (options.resume && options.jsonlPath == nullptr) {
        error = "--resume needs --jsonl FILE";
        return false;
    }
    const char* task = getenv("SLURM_ARRAY_TASK_ID");
    const char* tasks = getenv("SLURM_ARRAY_TASK_COUNT");
    if (options.shardCount == 0 && task != nullptr && tasks != nullptr) {
        // Array indices need not start at 0 (--array=1-4): count from the lowest.
        const char* lowest = getenv("SLURM_ARRAY_TASK_MIN");
        long id = 0;
        long count = 0;
        long min = 0;
        if (!parseInt(task, id) || !parseInt(tasks, count) ||
            (lowest != nullptr && !parseInt(lowest, min)) || count <= 0 || count > (1L << 30) ||
            id < min || id - min >= count) {
            error = "SLURM_ARRAY_TASK_ID, _COUNT and _MIN make no shard";
            return false;
        }
        options.shardIndex = static_cast<int>(id - min);
        options.shardCount = static_cast<int>(count);
    }
    return true;
}

bool inShard(size_t index, const BatchOptions& options) {
    return options.shardCount <= 0 || index % static_cast<size_t>(options.shardCount) ==
                                          static_cast<size_t>(options.shardIndex);
}

std::vector<std::string> doneInputs(std::string_view jsonlText) {
    std::vector<std::string> done;
    for (const std::string& line : splitList(jsonlText, false)) {
        const Json value = Json::parse(line, nullptr, false);
        if (value.is_object() && value.contains("input") && value["input"].is_string()) {
            done.push_back(value["input"].get<std::string>());
        }
    }
    return done;
}

std::string jsonLine(const std::string& input, const WorkResult& result) {
    Json line = {{"input", input},
                 {"ok", result.outcome == Outcome::Ok},
                 {"status", outcomeName(result.outcome)},
                 {"message", result.message}};
    for (const auto& [key, value] : result.fields.items()) {
        line[key] = value;
    }
    // Milliseconds are all a batch wants to see, and keep the lines short.
    line["seconds"] = std::round(result.seconds * 1000.0) / 1000.0;
    // Names are bytes, not always UTF-8: such bytes become U+FFFD rather than fail.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Outcome loadFailure(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        return Outcome::Missing;
    }
    return Outcome::Refused;
}

void injectTestFault(const std::string& input) {
    const char* faults = getenv("FACETOR_TEST_WORKER_FAULT");
    if (faults == nullptr) {
        return;
    }
    const std::string name = baseName(input);
    std::string_view rest = faults;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos || item.substr(colon + 1) != name) {
            continue;
        }
        const std::string_view kind = item.substr(0, colon);
        if (kind == "crash") {
            abort();
        } else if (kind == "hang") {
            for (;;) {
                pause();
            }
        } else if (kind == "alloc") {
            std::vector<std::vector<char>> hoard;
            for (;;) {
                hoard.emplace_back(size_t{64} << 20, 'x');
            }
        }
    }
}

bool singleInput(const BatchOptions& options) {
    return options.listPath == nullptr && options.inputs.size() == 1;
}

int runBatch(const BatchOptions& options, const BatchWork& work, const BatchSkip& skip) {
    std::set<std::string> done;
    std::string previous;
    if (options.jsonlPath != nullptr && options.resume) {
        readAll(options.jsonlPath, previous);
        for (std::string& input : doneInputs(previous)) {
            done.insert(std::move(input));
        }
    } else if (options.jsonlPath != nullptr) {
        readAll(options.jsonlPath, previous);
    }
    int jsonl = -1;
    if (options.jsonlPath != nullptr) {
        jsonl = open(options.jsonlPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (jsonl < 0) {
            fprintf(stderr, "File, %s, cannot be written.\n", options.jsonlPath);
            return exitCodeFor(Outcome::NotWritten);
        }
        // A line cut short by a run that was stopped gets its end, so the next line
        // starts on a line of its own.
        if (!previous.empty() && previous.back() != '\n') {
            writeAll(jsonl, "\n");
        }
    }

    std::vector<const std::string*> todo;
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        if (inShard(i, options) && done.count(asWritten(options.inputs[i])) == 0 &&
            !(options.skipExisting && skip && skip(options.inputs[i]))) {
            todo.push_back(&options.inputs[i]);
        }
    }
    const bool progress = !options.quiet && options.listPath != nullptr && isatty(2) != 0;
    const auto start = std::chrono::steady_clock::now();
    size_t failed = 0;
    size_t finished = 0;
    const auto redraw = [&] {
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        drawProgress(finished, todo.size(), failed, seconds.count());
    };
    // A worker's messages go above the progress line, which is then drawn again.
    const std::function<void(std::string_view)> forward = [&](std::string_view text) {
        fputs("\r\x1b[K", stderr);
        fwrite(text.data(), 1, text.size(), stderr);
        if (text.back() != '\n') {
            fputc('\n', stderr);
        }
        redraw();
    };
    if (progress && !todo.empty()) {
        redraw();
    }
    int code = kExitOk;
    Worker worker;
    for (size_t i = 0; i < todo.size(); ++i) {
        const std::string& input = *todo[i];
        const auto began = std::chrono::steady_clock::now();
        WorkResult result = runOne(worker, input, options, work, progress ? &forward : nullptr);
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const std::string line = jsonLine(input, result) + "\n";
        if (options.json) {
            fputs(line.c_str(), stdout);
            fflush(stdout);
        } else if (result.outcome == Outcome::Crashed || result.outcome == Outcome::TimedOut ||
                   result.outcome == Outcome::TooBig) {
            // What the worker could not say itself (a crash, a hang, a limit) is said here
            // when no line says it; a reader's refusal is on standard error already.
            const std::string text = input + ": " + result.message + "\n";
            if (progress) {
                forward(text);
            } else {
                fputs(text.c_str(), stderr);
            }
        }
        if (jsonl >= 0 && !writeAll(jsonl, line)) {
            fprintf(stderr, "File, %s, cannot be written.\n", options.jsonlPath);
            stopWorker(worker, true);
            close(jsonl);
            return exitCodeFor(Outcome::NotWritten);
        }
        if (result.outcome != Outcome::Ok) {
            ++failed;
            code = singleInput(options) ? exitCodeFor(result.outcome) : kExitSomeFailed;
        }
        finished = i + 1;
        if (progress) {
            redraw();
        }
    }
    stopWorker(worker, false);
    if (progress) {
        fputc('\n', stderr);
    }
    if (jsonl >= 0) {
        close(jsonl);
    }
    return code;
}

}  // namespace facetor
