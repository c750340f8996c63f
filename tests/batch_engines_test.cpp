// Runs one batch of 2,000 small models (21 of them corrupt) and three that go wrong in
// the worker (one that hangs, one that allocates past the memory cap, one bigger than
// it) through facetor-snap under the batch engines people run it with: GNU parallel
// with four job slots, and, with CI=true, a Slurm job array of the shipped job script on
// a one-node cluster. Every input must be in the merged lines exactly once with its
// class, every good input must have its picture, and a second run with --resume must
// do nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "batch_support.h"
#include "test_support.h"

namespace facetor {
namespace {

using Json = nlohmann::json;

constexpr int kModels = 2000;
constexpr int kMaxMemoryMb = 1024;

std::string sourceDir() {
    const std::string file = __FILE__;
    return file.substr(0, file.rfind('/') + 1);
}

// The models and the list, and the class each input's line must give.
struct Batch {
    test::TempDir dir;
    std::map<std::string, std::string> want;  // input -> status
    std::string list;

    void add(const std::string& input, const std::string& text, const char* status) {
        test::writeFile(dir.file(input), text);
        want[input] = status;
        list += input + "\n";
    }

    // Built by appending: gcc 12 warns falsely about a literal placed before a number's text.
    static std::string folderName(int folder) {
        std::string name = "d";
        name += std::to_string(folder);
        return name;
    }

    Batch() {
        // munged wants every folder above its socket open to all.
        chmod(dir.path.c_str(), 0755);
        for (int folder = 0; folder < kModels / 100; ++folder) {
            mkdir(dir.file(folderName(folder)).c_str(), 0755);
        }
        for (int i = 0; i < kModels; ++i) {
            const std::string input = folderName(i / 100) + "/m" + std::to_string(i) + ".off";
            const std::string z = std::to_string(i % 7);
            if (i % 97 == 37) {
                // Corrupt two ways: a wrong first word, and a corner past the vertices.
                add(input,
                    i / 97 % 2 == 0 ? "Off\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"
                                    : "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n",
                    "refused");
            } else {
                add(input, "OFF\n3 1 0\n0 0 0\n2 0 " + z + "\n0 1 0.5\n3 0 1 2\n", "ok");
            }
        }
        const std::string triangle = "OFF\n3 1 0\n0 0 0\n2 0 0\n0 1 0.5\n3 0 1 2\n";
        add("slow.off", triangle, "timeout");
        // Under the address sanitizer no address limit is set, and this one would
        // allocate without end.
        if (!kAddressSanitizer) {
            add("greedy.off", triangle, "over-limit");
        }
        // Bigger than the memory cap, so never read; sparse, so it takes no room.
        test::writeFile(dir.file("huge.off"), triangle);
        EXPECT_EQ(truncate(dir.file("huge.off").c_str(), (off_t{kMaxMemoryMb} << 20) + 1), 0);
        want["huge.off"] = "over-limit";
        list += "huge.off\n";
        test::writeFile(dir.file("list"), list);
    }
};

struct Lines {
    std::vector<Json> lines;
    bool allWhole = true;
};

Lines readLines(const std::string& text) {
    Lines out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            out.allWhole = false;
            break;
        }
        out.lines.push_back(Json::parse(text.substr(start, end - start), nullptr, false));
        start = end + 1;
    }
    return out;
}

// Runs the batch through engine; false when the engine is not there (why in skipped).
bool runEngine(const Batch& batch, const std::string& engine, std::string& skipped) {
    const std::string command =
        "cd " + batch.dir.path +
        " && env -u DISPLAY LIBGL_ALWAYS_SOFTWARE=1"
        " FACETOR_TEST_WORKER_FAULT=hang:slow.off,alloc:greedy.off bash " +
        sourceDir() + "batch_engines.sh " + engine + " " + FACETOR_BINARY_DIR + "/tools " +
        batch.dir.path + " " + sourceDir() + "../data/slurm/snap-array.sbatch" +
        " --size 32 --timeout 5 --max-memory " + std::to_string(kMaxMemoryMb) + " 2>&1";
    std::string out;
    const int status = test::runCommand(command, &out);
    if (status == 77) {
        skipped = out;
        return false;
    }
    EXPECT_EQ(status, 0) << out;
    return true;
}

void checkBatch(const Batch& batch) {
    const Lines first = readLines(test::readFile(batch.dir.file("first.jsonl")));
    EXPECT_TRUE(first.allWhole);
    std::map<std::string, int> seen;
    for (const Json& line : first.lines) {
        ASSERT_TRUE(line.is_object());
        const std::string input = line.value("input", "?");
        ++seen[input];
        const auto wanted = batch.want.find(input);
        if (wanted == batch.want.end()) {
            ADD_FAILURE() << "a line for " << input << ", which the list does not hold";
            continue;
        }
        EXPECT_EQ(line.value("status", ""), wanted->second) << line.dump();
        if (wanted->second != "ok") {
            continue;
        }
        EXPECT_EQ(line["outputs"], Json::array({input + ".png"})) << line.dump();
        EXPECT_EQ(line.value("blank", true), false) << input;
        const std::string picture = test::readFile(batch.dir.file("out/" + input + ".png"));
        EXPECT_EQ(picture.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << input;
    }
    for (const auto& [input, status] : batch.want) {
        EXPECT_EQ(seen[input], 1) << input << " (" << status << ")";
    }
    EXPECT_EQ(first.lines.size(), batch.want.size());
    // Every shard held failures, and the run said so.
    EXPECT_NE(test::readFile(batch.dir.file("first.status")), "0\n");

    // The second run finds every input done: no line, no picture drawn again.
    EXPECT_EQ(test::readFile(batch.dir.file("second.status")), "0\n");
    EXPECT_EQ(test::readFile(batch.dir.file("second.jsonl")),
              test::readFile(batch.dir.file("first.jsonl")));
    std::string newer;
    test::runCommand("cd " + batch.dir.path + " && find out -name '*.png' -newer between", &newer);
    EXPECT_EQ(newer, "");
}

TEST(BatchEngines, GnuParallelRunsAListInFourSlots) {
    Batch batch;
    std::string skipped;
    if (!runEngine(batch, "parallel", skipped)) {
        GTEST_SKIP() << "GNU parallel is not installed: " << skipped;
    }
    checkBatch(batch);
}

// The job script's merge keeps the whole lines of every task's part, in task order, and
// leaves out what a task cut short wrote of its last line; run outside an array, the
// script refuses to start.
TEST(BatchEngines, TheJobScriptMergesWholeLinesAndNeedsAnArray) {
    test::TempDir dir;
    const std::string script = sourceDir() + "../data/slurm/snap-array.sbatch";
    test::runCommand("mkdir -p " + dir.file("out/parts"));
    test::writeFile(dir.file("out/parts/0.jsonl"), "{\"input\":\"a\"}\n{\"input\":\"b\"}\n");
    test::writeFile(dir.file("out/parts/1.jsonl"), "{\"input\":\"c\"}\n{\"input\":\"d");
    ASSERT_EQ(test::runCommand("bash " + script + " --merge " + dir.file("out")), 0);
    EXPECT_EQ(test::readFile(dir.file("out/results.jsonl")),
              "{\"input\":\"a\"}\n{\"input\":\"b\"}\n{\"input\":\"c\"}\n");
    std::string out;
    EXPECT_NE(test::runCommand("cd " + dir.path + " && env -u SLURM_ARRAY_TASK_ID bash " + script +
                                   " list out 2>&1",
                               &out),
              0);
    EXPECT_NE(out.find("job array"), std::string::npos) << out;
    EXPECT_FALSE(test::fileExists(dir.file("out/0.jsonl")));
}

// Starts daemons and takes a few ports, so it runs only when CI asks for it.
TEST(BatchEngines, SlurmJobArrayRunsAListInFourTasks) {
    const char* ci = std::getenv("CI");
    if (ci == nullptr || std::string(ci) != "true") {
        GTEST_SKIP() << "set CI=true to run the batch as a Slurm job array on a one-node "
                        "cluster started under the test's folder";
    }
    Batch batch;
    std::string skipped;
    if (!runEngine(batch, "slurm", skipped)) {
        GTEST_SKIP() << "Slurm cannot start here: " << skipped;
    }
    checkBatch(batch);
}

}  // namespace
}  // namespace facetor
