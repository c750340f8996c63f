// facetor-convert: reads any model facetor opens and writes it as OFF, or prints what
// it holds, for one input or for a list of them (read in a supervised worker, with a
// JSON line per input on request; a list's OFF files go under an output folder, named
// from a template). Each outcome has its own exit status.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "batch.h"
#include "formats/off.h"
#include "formats/registry.h"
#include "io/debug_log.h"
#include "model_info.h"
#include "output_names.h"
#include "scene/mesh.h"
#include "version.h"

namespace {

using namespace facetor;

void printUsage(FILE* out) {
    fprintf(out,
            "Usage: facetor-convert INPUT OUTPUT.off\n"
            "       facetor-convert --out-dir DIR [--name TEMPLATE] [batch options] [INPUT...]\n"
            "       facetor-convert --info [--json] [batch options] [INPUT...]\n"
            "Reads a model in any format facetor opens:\n"
            "  %s,\n"
            "and writes it as one OFF mesh, or prints its meshes, counts and world extent,\n"
            "then each mesh's and the whole model's box, area, volume and edges.\n"
            "  --info           print the meshes instead of writing a file\n"
            "  --out-dir DIR    write an OFF file for every INPUT and every input of the list\n"
            "                   into DIR\n"
            "  --name TEMPLATE  each OFF file's name under DIR, from the fields {dir} (the\n"
            "                   input's folder as given, .. made _), {name} (its file name)\n"
            "                   and {stem} (that without its ending); default {dir}/{name}.off\n"
            "  --skip-existing  with --out-dir, pass over an input whose OFF file is there\n"
            "  --help           show this text\n"
            "  --version        show the version\n"
            "Batch options (with --info or --out-dir; the inputs are read in a worker\n"
            "process):\n"
            "%s"
            "Exit status of one input: 0 ok, 2 usage, 3 missing, 4 refused, 5 over a limit,\n"
            "6 crashed, 7 timed out, 8 output not written. Of a list or several inputs:\n"
            "0 when every input was ok, 1 when some failed (their lines say why), 2 usage.\n",
            formatNamesText().c_str(), batchOptionsHelp());
}

struct ConvertOptions {
    bool info = false;
    const char* outDir = nullptr;        // a list's OFF files, each named by nameTemplate
    const char* nameTemplate = nullptr;  // nullptr: kDefaultName
    BatchOptions batch;
};

constexpr const char* kDefaultName = "{dir}/{name}.off";

bool parseArguments(int argc, char** argv, ConvertOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (std::strcmp(argv[i], "--info") == 0) {
            options.info = true;
        } else if (std::strcmp(argv[i], "--out-dir") == 0 && i + 1 < argc) {
            options.outDir = argv[++i];
        } else if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
            options.nameTemplate = argv[++i];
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

// The result of an input that did not load: its outcome and the loader's message, the
// line end left out.
WorkResult loadFailed(const std::string& input, const ModelLoad& load) {
    std::string message = load.error;
    while (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    return {loadFailure(input), message, {}};
}

// Prints the text unless the lines go to standard output; the figures go in the line
// whenever a line is kept.
WorkResult describe(const std::string& input, const BatchOptions& batch) {
    ModelLoad load = loadModel(input.c_str());
    if (!load.ok) {
        return loadFailed(input, load);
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

// The OFF file's name under the output folder for input.
std::string offName(const ConvertOptions& options, const std::string& input) {
    return outputName(options.nameTemplate != nullptr ? options.nameTemplate : kDefaultName, input)
        .value_or("_");
}

// One input of a list, in its worker: read, then written whole under the output folder.
WorkResult convertOne(const ConvertOptions& options, const std::string& input) {
    const std::string name = offName(options, input);
    const std::string path = std::string(options.outDir) + "/" + name;
    if (!makeFolders(options.outDir, name)) {
        return {Outcome::NotWritten, "File, " + path + ", cannot be written.", {}};
    }
    ModelLoad load = loadModel(input.c_str());
    if (!load.ok) {
        return loadFailed(input, load);
    }
    Json fields = countsJson(load.model);
    if (!writeOff(load.model.scene, path.c_str())) {
        debugLog("File, %s, cannot be written.\n", path.c_str());
        return {Outcome::NotWritten, "File, " + path + ", cannot be written.", fields};
    }
    fields["outputs"] = Json::array({name});
    return {Outcome::Ok, "", fields};
}

// Many models to OFF files under the output folder.
int convertList(ConvertOptions& options) {
    BatchOptions& batch = options.batch;
    if (options.nameTemplate != nullptr && !outputName(options.nameTemplate, "a/b.off")) {
        fprintf(stderr, "facetor-convert: bad name %s (fields: {dir} {name} {stem})\n",
                options.nameTemplate);
        return kExitUsage;
    }
    std::string error;
    if (!finishBatchOptions(batch, error)) {
        fprintf(stderr, "facetor-convert: %s\n", error.c_str());
        return kExitUsage;
    }
    if (mkdir(options.outDir, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "File, %s, cannot be written.\n", options.outDir);
        return exitCodeFor(Outcome::NotWritten);
    }
    return runBatch(
        batch, [&options](const std::string& input) { return convertOne(options, input); },
        [&options](const std::string& input) {
            struct stat info {};
            const std::string path = std::string(options.outDir) + "/" + offName(options, input);
            return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        });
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
    if (options.outDir != nullptr && !options.info) {
        return convertList(options);
    }
    if (options.outDir != nullptr || options.nameTemplate != nullptr || batch.skipExisting) {
        // Naming outputs is for a list written to a folder; --info writes none.
        printUsage(stderr);
        return kExitUsage;
    }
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
