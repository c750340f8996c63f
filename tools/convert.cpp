// facetor-convert: reads any model facetor opens and writes it as OFF, or prints what
// it holds, for one input or for a list of them (each in a supervised worker, with a
// JSON line per input on request). Each outcome has its own exit status.
#include <cstdio>
#include <cstring>
#include <string>

#include "batch.h"
#include "formats/off.h"
#include "formats/registry.h"
#include "io/debug_log.h"
#include "model_info.h"
#include "scene/mesh.h"
#include "version.h"

namespace {

using namespace facetor;

void printUsage(FILE* out) {
    fprintf(out,
            "Usage: facetor-convert INPUT OUTPUT.off\n"
            "       facetor-convert --info [--json] [batch options] [INPUT...]\n"
            "Reads a model in any format facetor opens:\n"
            "  %s,\n"
            "and writes it as one OFF mesh, or prints its meshes, counts and world extent,\n"
            "then each mesh's and the whole model's box, area, volume and edges.\n"
            "  --info     print the meshes instead of writing a file\n"
            "  --help     show this text\n"
            "  --version  show the version\n"
            "Batch options (with --info; the inputs are read in a worker process):\n"
            "%s"
            "Exit status of one input: 0 ok, 2 usage, 3 missing, 4 refused, 5 over a limit,\n"
            "6 crashed, 7 timed out, 8 output not written. Of a list or several inputs:\n"
            "0 when every input was ok, 1 when some failed (their lines say why), 2 usage.\n",
            formatNamesText().c_str(), batchOptionsHelp());
}

struct ConvertOptions {
    bool info = false;
    BatchOptions batch;
};

bool parseArguments(int argc, char** argv, ConvertOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (std::strcmp(argv[i], "--info") == 0) {
            options.info = true;
        } else if (takeBatchOption(argc, argv, i, options.batch, error)) {
            if (!error.empty()) {
                fprintf(stderr, "facetor-convert: %s\n", error.c_str());
                return false;
            }
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return false;
        } else {
            options.batch.inputs.emplace_back(argv[i]);
        }
    }
    return true;
}

// Prints the text unless the lines go to standard output; the figures go in the line
// whenever a line is kept.
WorkResult describe(const std::string& input, const BatchOptions& batch) {
    ModelLoad load = loadModel(input.c_str());
    if (!load.ok) {
        std::string message = load.error;
        while (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        return {loadFailure(input), message, {}};
    }
    const ModelInfo info = describeModel(load.model);
    if (!batch.json) {
        // Several models' texts, one after the other, each say whose they are.
        if (batch.inputs.size() > 1 || batch.listPath != nullptr) {
            printf("input: %s\n", input.c_str());
        }
        fputs(infoText(info).c_str(), stdout);
    }
    const bool kept = batch.json || batch.jsonlPath != nullptr;
    return {Outcome::Ok, "", kept ? infoJson(info) : Json::object()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        printUsage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        printf("facetor-convert %s\n", kVersion);
        return 0;
    }
    ConvertOptions options;
    if (!parseArguments(argc, argv, options)) {
        printUsage(stderr);
        return kExitUsage;
    }
    BatchOptions& batch = options.batch;
    if (options.info) {
        std::string error;
        if (!finishBatchOptions(batch, error)) {
            fprintf(stderr, "facetor-convert: %s\n", error.c_str());
            return kExitUsage;
        }
        if (batch.inputs.empty() && batch.listPath == nullptr) {
            printUsage(stderr);
            return kExitUsage;
        }
        return runBatch(batch,
                        [&batch](const std::string& input) { return describe(input, batch); });
    }
    // One model to one OFF file, in this process.
    const bool batchOnly = batch.listPath != nullptr || batch.json || batch.jsonlPath != nullptr ||
                           batch.resume || batch.shardCount > 0;
    if (batch.inputs.size() != 2 || batchOnly) {
        printUsage(stderr);
        return kExitUsage;
    }
    const std::string& input = batch.inputs[0];
    const std::string& output = batch.inputs[1];
    ModelLoad load = loadModel(input.c_str());
    if (!load.ok) {
        return exitCodeFor(loadFailure(input));
    }
    if (!writeOff(load.model.scene, output.c_str())) {
        debugLog("File, %s, cannot be written.\n", output.c_str());
        return exitCodeFor(Outcome::NotWritten);
    }
    return 0;
}
