// Runs facetor-convert --info over lists of inputs: each outcome as its JSON line and
// exit status (crashes, hangs and runaway allocations injected in the worker through
// the test-only FACETOR_TEST_WORKER_FAULT), the JSON against the text, list forms,
// resume after a run cut short, and shards that partition a list, by hand, through
// Slurm's array variables and under GNU parallel.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "batch_support.h"
#include "test_support.h"

namespace facetor {
namespace {

using Json = nlohmann::json;

const std::string kTool = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-convert";

constexpr const char* kTriangle = "OFF\n3 1 0\n0 0 0\n2 0 0\n0 1 0.5\n3 0 1 2\n";

using test::jsonLines;

// The text with every line's time taken left out, so two runs' lines compare.
std::string withoutSeconds(const std::string& text) {
    static const std::regex kSeconds(R"(,"seconds":[-+.0-9e]+)");
    return std::regex_replace(text, kSeconds, "");
}

std::vector<std::string> inputsOf(const std::vector<Json>& lines) {
    std::vector<std::string> inputs;
    for (const Json& line : lines) {
        inputs.push_back(line.value("input", std::string("?")));
    }
    return inputs;
}

// A folder of models: an ok triangle and the inputs each fault is injected for.
struct Models {
    test::TempDir dir;
    Models() {
        for (const char* name : {"ok.off", "crash.off", "hang.off", "alloc.off"}) {
            test::writeFile(dir.file(name), std::string(kTriangle));
        }
        test::writeFile(dir.file("bad.off"), "Off\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    }
    // Runs the tool in the folder, with the faults set.
    int run(const std::string& arguments, std::string* out) const {
        return test::runCommand("cd " + dir.path +
                                    " && FACETOR_TEST_WORKER_FAULT=crash:crash.off,hang:hang.off,"
                                    "alloc:alloc.off " +
                                    kTool + " " + arguments + " 2>/dev/null",
                                out);
    }
};

struct OutcomeCase {
    const char* input;
    const char* status;
    const char* message;  // a prefix
    int exitCode;
};
const OutcomeCase kOutcomes[] = {
    {"ok.off", "ok", "", 0},
    {"missing.off", "missing", "File, missing.off, cannot be opened.", 3},
    {"bad.off", "refused", "File, bad.off, is not a valid OFF file.", 4},
    {"alloc.off", "over-limit", "needs more memory than --max-memory allows", 5},
    {"crash.off", "crashed", "the worker ended by signal", 6},
    {"hang.off", "timeout", "took longer than 1", 7},
};

TEST(ConvertBatch, EachOutcomeIsItsLineAndAloneItsExitStatus) {
    Models models;
    std::string list;
    for (const OutcomeCase& c : kOutcomes) {
        list += std::string(c.input) + "\n";
    }
    test::writeFile(models.dir.file("list"), list);
    std::string out;
    // The address sanitizer's own reservations leave no room under an address limit.
    const std::string limits = kAddressSanitizer ? std::string(" --timeout 1")
                                                 : std::string(" --timeout 1 --max-memory 400");
    EXPECT_EQ(models.run("--info --json --list list" + limits, &out), 1);
    const std::vector<Json> lines = jsonLines(out);
    ASSERT_EQ(lines.size(), std::size(kOutcomes));
    for (size_t i = 0; i < lines.size(); ++i) {
        const OutcomeCase& c = kOutcomes[i];
        const Json& line = lines[i];
        SCOPED_TRACE(c.input);
        if (kAddressSanitizer && std::string(c.status) == "over-limit") {
            continue;
        }
        EXPECT_EQ(line.value("input", ""), c.input);
        EXPECT_EQ(line.value("ok", !c.exitCode), c.exitCode == 0);
        EXPECT_EQ(line.value("status", ""), c.status);
        EXPECT_EQ(line.value("message", "?").rfind(c.message, 0), 0u) << line.value("message", "");
        EXPECT_EQ(line.contains("meshes"), std::string(c.status) == "ok");

        std::string alone;
        EXPECT_EQ(models.run(std::string("--info --json ") + c.input + limits, &alone), c.exitCode);
        const std::vector<Json> one = jsonLines(alone);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].value("status", ""), c.status);
        // A list gives a list's status, however few inputs it holds.
        test::writeFile(models.dir.file("one"), std::string(c.input) + "\n");
        EXPECT_EQ(models.run("--info --json --list one" + limits, &alone), c.exitCode == 0 ? 0 : 1);
    }
    EXPECT_EQ(models.run("--info --list list --json --quiet ok.off ok.off --timeout 1", &out), 1);
    EXPECT_EQ(models.run("--info ok.off ok.off", &out), 0);
}

// Each input after one that crashed, hung or ran out of memory is read by a new worker
// and comes out as it would alone; so does each one after a refusal.
TEST(ConvertBatch, InputsAfterAFailureComeOutAsAlone) {
    Models models;
    const std::vector<std::string> order = {"crash.off", "ok.off",      "hang.off", "ok.off",
                                            "alloc.off", "ok.off",      "bad.off",  "ok.off",
                                            "ok.off",    "missing.off", "ok.off"};
    std::string list;
    for (const std::string& input : order) {
        list += input + "\n";
    }
    test::writeFile(models.dir.file("list"), list);
    std::string alone;
    ASSERT_EQ(models.run("--info --json ok.off", &alone), 0);
    const std::string limits = kAddressSanitizer ? std::string(" --timeout 1")
                                                 : std::string(" --timeout 1 --max-memory 400");
    std::string out;
    EXPECT_EQ(models.run("--info --json --list list" + limits, &out), 1);
    const std::vector<Json> lines = jsonLines(out);
    ASSERT_EQ(lines.size(), order.size());
    Json want = jsonLines(alone)[0];
    want.erase("seconds");
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] != "ok.off") {
            continue;
        }
        SCOPED_TRACE(i);
        Json got = lines[i];
        got.erase("seconds");
        EXPECT_EQ(got, want);
    }
}

// A file as big as the memory limit is not read at all; a smaller one is.
TEST(ConvertBatch, FilesBiggerThanTheMemoryLimitAreTooBig) {
    Models models;
    std::string big(kTriangle);
    big += std::string((size_t{1} << 20) - big.size(), ' ');
    test::writeFile(models.dir.file("big.off"), big);
    std::string out;
    EXPECT_EQ(models.run("--info --json --max-memory 1 big.off", &out), 5);
    std::vector<Json> lines = jsonLines(out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("status", ""), "over-limit");
    EXPECT_EQ(lines[0].value("message", ""), "File, big.off, is bigger than --max-memory allows.");
    big.pop_back();
    test::writeFile(models.dir.file("big.off"), big);
    EXPECT_NE(models.run("--info --json --max-memory 1 big.off", &out), 5);
    if (kAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer needs more address space than any limit";
    }
    ASSERT_EQ(models.run("--info --json --max-memory 2000 big.off", &out), 0);
    lines = jsonLines(out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["total"]["vertices"], 3);
}

// --max-size refuses a file over the limit without reading it; one at the limit is read.
TEST(ConvertBatch, FilesOverTheSizeLimitAreOverLimit) {
    Models models;
    std::string atLimit(kTriangle);
    atLimit += std::string((size_t{1} << 20) - atLimit.size(), ' ');
    test::writeFile(models.dir.file("at.off"), atLimit);
    test::writeFile(models.dir.file("over.off"), atLimit + " ");
    struct Case {
        const char* input;
        const char* limit;
        const char* status;
        int exitCode;
    };
    const Case cases[] = {
        {"at.off", "1", "ok", 0},
        {"over.off", "1", "over-limit", 5},
        {"over.off", "2", "ok", 0},
        {"bad.off", "1", "refused", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.limit);
        std::string out;
        EXPECT_EQ(
            models.run(std::string("--info --json --max-size ") + c.limit + " " + c.input, &out),
            c.exitCode);
        const std::vector<Json> lines = jsonLines(out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value("status", ""), c.status);
        if (c.exitCode == 5) {
            EXPECT_EQ(lines[0].value("message", ""),
                      std::string("File, ") + c.input + ", is bigger than --max-size allows.");
        }
    }
    // Without --json the limit says so on standard error.
    std::string errors;
    EXPECT_EQ(test::runCommand("cd " + models.dir.path + " && " + kTool +
                                   " --info --max-size 1 over.off 2>&1 >/dev/null",
                               &errors),
              5);
    EXPECT_EQ(errors, "over.off: File, over.off, is bigger than --max-size allows.\n");
}

// The JSON carries every figure of the text, from the same record.
TEST(ConvertBatch, JsonCarriesTheFiguresOfTheText) {
    Models models;
    std::string text;
    std::string json;
    ASSERT_EQ(models.run("--info ok.off", &text), 0);
    ASSERT_EQ(models.run("--info --json ok.off", &json), 0);
    const std::vector<Json> lines = jsonLines(json);
    ASSERT_EQ(lines.size(), 1u);
    const Json& line = lines[0];
    EXPECT_EQ(line.value("ok", false), true);
    EXPECT_EQ(line.value("status", ""), "ok");
    EXPECT_EQ(line.value("message", "?"), "");
    EXPECT_EQ(line.value("format", ""), "OFF");
    ASSERT_TRUE(line["seconds"].is_number()) << line.dump();
    EXPECT_GE(line["seconds"].get<double>(), 0.0);
    EXPECT_LT(line["seconds"].get<double>(), 60.0);
    ASSERT_EQ(line["meshes"].size(), 1u);
    const Json& mesh = line["meshes"][0];
    EXPECT_EQ(mesh["vertices"], 3);
    EXPECT_EQ(mesh["polygons"], 1);
    EXPECT_EQ(mesh["bounds"], Json::parse("[0, 2, 0, 1, 0, 0.5]"));
    EXPECT_NEAR(mesh["center"][0].get<double>(), 2.0 / 3.0, 1e-6);
    EXPECT_EQ(line["total"]["meshes"], 1);
    EXPECT_EQ(line["total"]["vertices"], 3);
    EXPECT_EQ(line["total"]["polygons"], 1);
    const Json& stats = line["total"]["stats"];
    EXPECT_EQ(stats["triangles"], 1);
    EXPECT_EQ(stats["box"], Json::parse("[2, 1, 0.5]"));
    EXPECT_NEAR(stats["area"].get<double>(), 1.11803399, 1e-8);
    EXPECT_EQ(stats["closed"], false);
    EXPECT_EQ(stats["woundConsistently"], true);
    EXPECT_EQ(stats["edges"], 3);
    EXPECT_EQ(stats["openEdges"], 3);
    EXPECT_EQ(stats["degenerateFaces"], 0);
    EXPECT_EQ(mesh["stats"], stats);
    EXPECT_EQ(line["world"]["bounds"], mesh["bounds"]);
    EXPECT_EQ(line["world"]["axisLength"], 0);
    EXPECT_EQ(line["world"]["viewDistance"], 1.75);
    EXPECT_EQ(text.rfind("mesh 0: vertices 3 polygons 1 bounds", 0), 0u);
    EXPECT_NE(text.find("total: meshes 1 vertices 3 polygons 1\n"), std::string::npos);
    EXPECT_NE(text.find("axisLength 0 viewDistance 1.750000\n"), std::string::npos);
    EXPECT_NE(text.find("triangles 1 box 2 1 0.5 area 1.11803399 volume 0 closed no"),
              std::string::npos);
}

// "format" names the format that was read, which need not be the name's.
TEST(ConvertBatch, FormatIsTheOneRead) {
    Models models;
    const std::string stl =
        "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
        "endloop\nendfacet\nendsolid t\n";
    test::writeFile(models.dir.file("t.stl"), stl);
    test::writeFile(models.dir.file("stl-in.off"), stl);
    test::writeFile(models.dir.file("off-model"), std::string(kTriangle));
    std::string out;
    ASSERT_EQ(models.run("--info --json ok.off t.stl stl-in.off off-model", &out), 0);
    std::vector<std::string> formats;
    for (const Json& line : jsonLines(out)) {
        formats.push_back(line.value("format", "?"));
    }
    EXPECT_EQ(formats, (std::vector<std::string>{"OFF", "STL", "STL", "OFF"}));
}

// A list converts to one OFF file per input under the output folder, each the file a
// conversion of that input alone writes, named as the template says and never outside
// the folder; --skip-existing passes over an input whose file is there.
TEST(ConvertBatch, ListsConvertToOffFilesUnderTheOutputFolder) {
    Models models;
    test::runCommand("mkdir " + models.dir.file("sub"));
    const std::string stl =
        "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
        "endloop\nendfacet\nendsolid t\n";
    test::writeFile(models.dir.file("sub/t.stl"), stl);
    test::writeFile(models.dir.file("list"), "ok.off\nsub/t.stl\nsub/../ok.off\nbad.off\n");
    std::string out;
    ASSERT_EQ(models.run("--out-dir out --json --list list missing.off", &out), 1);
    const std::vector<Json> lines = jsonLines(out);
    struct Want {
        const char* input;
        const char* status;
        const char* output;  // under out, or nullptr
        const char* alone;   // the input converted alone
    };
    const Want wants[] = {
        {"missing.off", "missing", nullptr, nullptr},
        {"ok.off", "ok", "ok.off.off", "ok.off"},
        {"sub/t.stl", "ok", "sub/t.stl.off", "sub/t.stl"},
        {"sub/../ok.off", "ok", "sub/_/ok.off.off", "ok.off"},
        {"bad.off", "refused", nullptr, nullptr},
    };
    ASSERT_EQ(lines.size(), std::size(wants));
    for (size_t i = 0; i < lines.size(); ++i) {
        const Want& w = wants[i];
        SCOPED_TRACE(w.input);
        EXPECT_EQ(lines[i].value("input", ""), w.input);
        EXPECT_EQ(lines[i].value("status", ""), w.status);
        if (w.output == nullptr) {
            EXPECT_FALSE(lines[i].contains("outputs"));
            continue;
        }
        EXPECT_EQ(lines[i]["outputs"], Json::array({w.output}));
        std::string ignored;
        ASSERT_EQ(models.run(std::string(w.alone) + " alone.off", &ignored), 0);
        EXPECT_EQ(test::readFile(models.dir.file(std::string("out/") + w.output)),
                  test::readFile(models.dir.file("alone.off")));
    }
    std::string listing;
    test::runCommand("cd " + models.dir.path + "/out && find . -type f | sort", &listing);
    EXPECT_EQ(listing, "./ok.off.off\n./sub/_/ok.off.off\n./sub/t.stl.off\n");

    // Names from a template; a field it does not have is a usage error.
    ASSERT_EQ(models.run("--out-dir flat --json --name '{stem}.off' sub/t.stl", &out), 0);
    EXPECT_EQ(jsonLines(out)[0]["outputs"], Json::array({"t.off"}));
    EXPECT_TRUE(test::fileExists(models.dir.file("flat/t.off")));
    for (const char* bad : {"--out-dir o --name '{view}.off' ok.off",
                            "--out-dir o --name '{dir' ok.off", "--info --out-dir o ok.off",
                            "--name x.off ok.off o.off", "--skip-existing ok.off o.off"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(models.run(bad, &out), 2);
    }
    EXPECT_FALSE(test::fileExists(models.dir.file("o")));
    EXPECT_FALSE(test::fileExists(models.dir.file("o.off")));

    test::writeFile(models.dir.file("out/ok.off.off"), "kept");
    ASSERT_EQ(models.run("--out-dir out --json --skip-existing --list list", &out), 1);
    std::vector<std::string> inputs = inputsOf(jsonLines(out));
    EXPECT_EQ(inputs, (std::vector<std::string>{"bad.off"}));
    EXPECT_EQ(test::readFile(models.dir.file("out/ok.off.off")), "kept");
}

// The texts of several models follow each other, each after a line naming its input.
TEST(ConvertBatch, TextsOfSeveralModelsNameTheirInputs) {
    Models models;
    std::string one;
    ASSERT_EQ(models.run("--info ok.off", &one), 0);
    test::writeFile(models.dir.file("list"), "ok.off\n");
    std::string several;
    EXPECT_EQ(models.run("--info ok.off bad.off --list list", &several), 1);
    EXPECT_EQ(several, "input: ok.off\n" + one + "input: ok.off\n" + one);
    EXPECT_EQ(models.run("--info --list list", &several), 0);
    EXPECT_EQ(several, "input: ok.off\n" + one);
}

// Lines may end in CR LF and be blank; with -0 a name may hold a line end or a blank.
TEST(ConvertBatch, ListsReadFromFilesAndStandardInput) {
    Models models;
    test::writeFile(models.dir.file("odd\nname .off"), std::string(kTriangle));
    struct Case {
        std::string list;
        const char* options;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"ok.off\r\n\nbad.off\r\n", "--list list", {"ok.off", "bad.off"}},
        {"ok.off", "--list list", {"ok.off"}},
        {std::string("odd\nname .off\0ok.off\0", 20),
         "-0 --list list",
         {"odd\nname .off", "ok.off"}},
        {"bad.off\nok.off\n", "--list - < list", {"bad.off", "ok.off"}},
        {"ok.off\n", "bad.off --list list", {"bad.off", "ok.off"}},
        {"", "--list list", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        test::writeFile(models.dir.file("list"), c.list);
        std::string out;
        models.run(std::string("--info --json ") + c.options, &out);
        EXPECT_EQ(inputsOf(jsonLines(out)), c.want);
    }
    std::string out;
    EXPECT_EQ(models.run("--info --json --list absent", &out), 2);
    EXPECT_EQ(out, "");
}

TEST(ConvertBatch, BadBatchOptionsAreUsageErrors) {
    Models models;
    for (const char* options :
         {"--shard 3/3", "--shard 1", "--shard -1/2", "--shard 0/0", "--timeout 0", "--timeout x",
          "--max-memory 0", "--max-size 0", "--max-size x", "--resume", "--bogus"}) {
        SCOPED_TRACE(options);
        std::string out;
        EXPECT_EQ(models.run(std::string("--info ok.off ") + options, &out), 2);
    }
    // Writing an OFF file takes one input, never a list.
    std::string out;
    EXPECT_EQ(models.run("ok.off out.off --json", &out), 2);
    EXPECT_EQ(models.run("--list list out.off", &out), 2);
    EXPECT_FALSE(test::fileExists(models.dir.file("out.off")));
    for (const char* env :
         {"SLURM_ARRAY_TASK_ID=4 SLURM_ARRAY_TASK_COUNT=4",
          "SLURM_ARRAY_TASK_ID=x SLURM_ARRAY_TASK_COUNT=4",
          "SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=2 SLURM_ARRAY_TASK_MIN=1"}) {
        SCOPED_TRACE(env);
        std::string out;
        EXPECT_EQ(test::runCommand("cd " + models.dir.path + " && " + env + " " + kTool +
                                       " --info ok.off 2>/dev/null",
                                   &out),
                  2);
    }
}

// A run stopped part way (its last line cut short) is taken up again: the inputs with a
// whole line are skipped, the rest run, and each input ends up with one whole line.
TEST(ConvertBatch, ResumeSkipsTheInputsAlreadyDone) {
    Models models;
    test::writeFile(models.dir.file("list"), "ok.off\nbad.off\nmissing.off\nok2.off\n");
    test::writeFile(models.dir.file("ok2.off"), std::string(kTriangle));
    std::string full;
    ASSERT_EQ(models.run("--info --json --list list", &full), 1);
    const size_t second = full.find('\n') + 1;
    const size_t third = full.find('\n', second) + 1;
    // Two whole lines, then half of the third.
    test::writeFile(models.dir.file("run.jsonl"), full.substr(0, third + 20));
    std::string out;
    EXPECT_EQ(models.run("--info --json --list list --jsonl run.jsonl --resume", &out), 1);
    EXPECT_EQ(inputsOf(jsonLines(out)), (std::vector<std::string>{"missing.off", "ok2.off"}));
    const std::string kept = test::readFile(models.dir.file("run.jsonl"));
    EXPECT_EQ(kept.substr(0, third), full.substr(0, third));
    EXPECT_EQ(withoutSeconds(kept),
              withoutSeconds(full.substr(0, third + 20) + "\n" + full.substr(third)));

    // A name that is no UTF-8 is written with U+FFFD in its place and still found.
    test::writeFile(models.dir.file("list"), "ok.off\nbad.off\nmissing.off\nok2.off\nm\xff.off\n");
    EXPECT_EQ(models.run("--info --json --list list --jsonl run.jsonl --resume", &out), 1);
    EXPECT_EQ(inputsOf(jsonLines(out)), (std::vector<std::string>{"m\xef\xbf\xbd.off"}));
    test::writeFile(models.dir.file("list"), "ok.off\nbad.off\nmissing.off\nok2.off\nm\xff.off\n");
    EXPECT_EQ(models.run("--info --json --list list --jsonl run.jsonl --resume", &out), 0);
    EXPECT_EQ(out, "");
    const std::string withOdd = test::readFile(models.dir.file("run.jsonl"));
    test::writeFile(models.dir.file("run.jsonl"), kept);
    test::writeFile(models.dir.file("list"), "ok.off\nbad.off\nmissing.off\nok2.off\n");
    EXPECT_EQ(withOdd.substr(0, kept.size()), kept);

    // Nothing left to do: nothing runs, and the file stays as it is.
    EXPECT_EQ(models.run("--info --json --list list --jsonl run.jsonl --resume", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(test::readFile(models.dir.file("run.jsonl")), kept);

    // Without --resume the lines are added again.
    EXPECT_EQ(models.run("--info --list list --jsonl run.jsonl --quiet", &out), 1);
    EXPECT_EQ(withoutSeconds(test::readFile(models.dir.file("run.jsonl"))),
              withoutSeconds(kept + full));
}

// The name of the list's input number i.
std::string listed(size_t i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'm');
    name += ".off";
    return name;
}

std::string shardList(size_t count) {
    std::string list;
    for (size_t i = 0; i < count; ++i) {
        list += listed(i);
        list += '\n';
    }
    return list;
}

// The shards of a list are disjoint and together the whole list, each in list order;
// Slurm's array variables and GNU parallel split it the same way.
TEST(ConvertBatch, ShardsPartitionAList) {
    Models models;
    constexpr size_t kInputs = 11;
    test::writeFile(models.dir.file("list"), shardList(kInputs));
    for (int n : {1, 2, 3, 4, 12}) {
        SCOPED_TRACE(n);
        std::multiset<std::string> all;
        for (int k = 0; k < n; ++k) {
            std::string out;
            models.run(
                "--info --json --list list --shard " + std::to_string(k) + "/" + std::to_string(n),
                &out);
            const std::vector<std::string> inputs = inputsOf(jsonLines(out));
            for (size_t i = 0; i < inputs.size(); ++i) {
                EXPECT_EQ(inputs[i], listed(k + i * n));
            }
            std::string slurm;
            test::runCommand(
                "cd " + models.dir.path + " && SLURM_ARRAY_TASK_ID=" + std::to_string(k + 5) +
                    " SLURM_ARRAY_TASK_MIN=5" + " SLURM_ARRAY_TASK_COUNT=" + std::to_string(n) +
                    " " + kTool + " --info --json --list list 2>/dev/null",
                &slurm);
            EXPECT_EQ(withoutSeconds(slurm), withoutSeconds(out));
            all.insert(inputs.begin(), inputs.end());
        }
        EXPECT_EQ(all.size(), kInputs);
        EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), kInputs);
    }

    if (test::runCommand("parallel --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "GNU parallel is not installed";
    }
    // Three shards at once, all appending to one file: every input once, whole lines.
    std::string out;
    ASSERT_EQ(test::runCommand("cd " + models.dir.path + " && parallel --will-cite -j 3 " + kTool +
                                   " --info --list list --jsonl all.jsonl --shard {}/3 "
                                   "::: 0 1 2 2>/dev/null",
                               &out),
              3);  // parallel counts the runs that failed
    const std::vector<std::string> inputs =
        inputsOf(jsonLines(test::readFile(models.dir.file("all.jsonl"))));
    EXPECT_EQ(std::set<std::string>(inputs.begin(), inputs.end()).size(), kInputs);
    EXPECT_EQ(inputs.size(), kInputs);
}

}  // namespace
}  // namespace facetor
