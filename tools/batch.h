// Runs a tool's work over many inputs in one process: the inputs from the command line
// and from a list (one path a line, or NUL-separated), read by a forked worker that a
// crash, a hang past --timeout or an allocation past --max-memory ends without ending
// the run. The worker is kept while its inputs come out ok and replaced after any that
// does not. Each input gives one JSON line; --jsonl keeps them in a file that --resume
// reads back, and --shard K/N (or a Slurm array task) takes every Nth input.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facetor {

// JSON whose keys keep the order they were set in.
using Json = nlohmann::ordered_json;

// What became of one input, and the exit status a run of that input alone ends with.
enum class Outcome { Ok, Missing, Refused, TooBig, Crashed, TimedOut, NotWritten };

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoContext = 1;  // the GL context could not be made
inline constexpr int kExitUsage = 2;
// A run over a list (or several inputs) in which some input was not ok; the one-input
// statuses (3 to 8) are kept for a run of one input named on the command line.
inline constexpr int kExitSomeFailed = 1;

const char* outcomeName(Outcome outcome);
int exitCodeFor(Outcome outcome);

// The batch options both tools take. shardCount 0: no shard.
struct BatchOptions {
    std::vector<std::string> inputs;  // from the command line, then the list
    const char* listPath = nullptr;   // "-" for standard input
    bool nulSeparated = false;
    bool json = false;
    const char* jsonlPath = nullptr;
    bool resume = false;
    int shardIndex = 0;
    int shardCount = 0;
    double timeoutSeconds = 0;  // 0: none
    long maxMemoryMb = 0;       // 0: none
    long maxSizeMb = 0;         // 0: none
    bool skipExisting = false;  // the tool says which inputs' outputs are there already
    bool quiet = false;
};

// Whether options run one input named on the command line, whose outcome is the exit
// status, rather than a list.
bool singleInput(const BatchOptions& options);

// Takes argv[i] (and its value) when it is a batch option, moving i past what it took.
// Returns false for an argument it does not know; sets error for a bad value.
bool takeBatchOption(int argc, char** argv, int& i, BatchOptions& options, std::string& error);

// The usage lines of the batch options, for --help.
const char* batchOptionsHelp();

// Splits a list's text into paths: lines (a CR before the LF dropped, blank lines
// passed over), or NUL-separated names taken as they are.
std::vector<std::string> splitList(std::string_view text, bool nulSeparated);

// Reads the list and the shard from the environment into options. False, with a reason,
// when the list cannot be read or a Slurm variable makes no sense.
bool finishBatchOptions(BatchOptions& options, std::string& error);

// Whether the input at position index of the whole list belongs to this shard.
bool inShard(size_t index, const BatchOptions& options);

// "K/N" with 0 <= K < N.
bool parseShard(std::string_view text, int& index, int& count);

// The inputs already done: the "input" of every whole JSON line of a --jsonl file. A
// line cut short, or any text that is no JSON object with a string "input", counts as
// not done.
std::vector<std::string> doneInputs(std::string_view jsonlText);

// What a worker reports for its input.
struct WorkResult {
    Outcome outcome = Outcome::Ok;
    std::string message;
    Json fields = Json::object();
    double seconds = 0;  // the input's wall time, worker start to report
};

// The work for one input, run in a worker process.
using BatchWork = std::function<WorkResult(const std::string& input)>;

// Whether an input's outputs are all there already (--skip-existing), asked in the
// running process before any worker starts.
using BatchSkip = std::function<bool(const std::string& input)>;

// One input's JSON line (without its end): input, ok, status, message, then the fields
// and the seconds taken.
std::string jsonLine(const std::string& input, const WorkResult& result);

// Runs work over the inputs of options in one worker at a time, printing each JSON line on
// standard output when options.json is set and appending it to options.jsonlPath. With
// options.skipExisting, the inputs skip answers true for are passed over like those
// --resume finds. The exit status: for a single input, its outcome's; for a list, 0
// when every input run was ok, else kExitSomeFailed.
int runBatch(const BatchOptions& options, const BatchWork& work, const BatchSkip& skip = {});

// The outcome of an input that could not be loaded: missing when nothing is at path,
// refused otherwise.
Outcome loadFailure(const std::string& path);

// The test-only fault a worker injects for input (FACETOR_TEST_WORKER_FAULT holds
// "KIND:NAME" pairs separated by commas, NAME the input's file name and KIND crash,
// hang or alloc): it crashes, sleeps for ever or allocates without bound. No effect
// when the variable is not set.
void injectTestFault(const std::string& input);

}  // namespace facetor
