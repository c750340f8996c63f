// Runs facetor-snap --out-dir over many models in one process: the pictures match what
// one run per model draws, names keep each model's folder and never reach outside the
// output folder, views turn the model, each outcome is its JSON line (faults injected in
// the worker through the test-only FACETOR_TEST_WORKER_FAULT), and the progress line
// shows on a terminal only, never among the JSON lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch_support.h"
#include "persist/settings.h"
#include "scene/view_state.h"
#include "test_support.h"
#include "zip_fixture.h"

namespace facetor {
namespace {

using Json = nlohmann::json;

const std::string kTool = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-snap";

using test::jsonLines;

constexpr const char* kTriangle = "OFF\n3 1 0\n0 0 0\n2 0 0\n0 1 0.5\n3 0 1 2\n";

struct Models {
    test::TempDir dir;
    Models() {
        ensureFolder("in");
        ensureFolder("in/sub");
        for (const char* name : {"in/a.off", "in/a.OFF.off", "in/sub/a.off", "in/crash.off",
                                 "in/hang.off", "in/alloc.off"}) {
            test::writeFile(dir.file(name), std::string(kTriangle));
        }
        test::writeFile(dir.file("in/bad.off"), "Off\n3 1 0\n");
    }
    void ensureFolder(const std::string& name) const {
        test::runCommand("mkdir -p " + dir.file(name));
    }
    // Runs the tool in the folder "in", with the faults set.
    int run(const std::string& arguments, std::string* out,
            const std::string& errors = " 2>/dev/null") const {
        return test::runCommand("cd " + dir.file("in") +
                                    " && env -u DISPLAY LIBGL_ALWAYS_SOFTWARE=1 "
                                    "FACETOR_TEST_WORKER_FAULT=crash:crash.off,hang:hang.off,"
                                    "alloc:alloc.off " +
                                    kTool + " " + arguments + errors,
                                out);
    }
};

TEST(SnapBatch, PicturesMatchSingleRunsUnderNamesThatStayInside) {
    Models models;
    struct Case {
        std::string input;
        std::string name;  // under the output folder
    };
    const std::vector<Case> cases = {
        {"a.off", "a.off.png"},
        {"a.OFF.off", "a.OFF.off.png"},
        {"sub/a.off", "sub/a.off.png"},
        {"./sub/../a.off", "sub/_/a.off.png"},
        {"../in/sub/a.off", "_/in/sub/a.off.png"},
        {models.dir.file("in/a.off"), models.dir.file("in/a.off").substr(1) + ".png"},
    };
    std::string list;
    for (const Case& c : cases) {
        list += c.input + "\n";
    }
    test::writeFile(models.dir.file("in/list"), list);
    std::string out;
    ASSERT_EQ(models.run("--size 24x16 --out-dir ../out --json --list list", &out), 0);
    const std::vector<Json> lines = jsonLines(out);
    ASSERT_EQ(lines.size(), cases.size());
    std::string single;
    ASSERT_EQ(models.run("--size 24x16 a.off ../single.png", &single), 0);
    const std::string want = test::readFile(models.dir.file("single.png"));
    ASSERT_FALSE(want.empty());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].input);
        EXPECT_EQ(lines[i].value("input", ""), cases[i].input);
        EXPECT_EQ(lines[i].value("status", ""), "ok");
        EXPECT_EQ(lines[i]["outputs"], Json::array({cases[i].name}));
        EXPECT_EQ(lines[i]["blank"], false);
        EXPECT_EQ(lines[i]["format"], "OFF");
        EXPECT_EQ(lines[i]["vertices"], 3);
        EXPECT_EQ(lines[i]["polygons"], 1);
        EXPECT_EQ(lines[i]["world"]["bounds"], Json::parse("[0, 2, 0, 1, 0, 0.5]"));
        EXPECT_EQ(test::readFile(models.dir.file("out/" + cases[i].name)), want);
    }
    // Nothing was written beside the output folder but the single run's picture.
    std::string listing;
    test::runCommand("cd " + models.dir.path + " && ls", &listing);
    EXPECT_EQ(listing, "in\nout\nsingle.png\n");
}

// One worker draws model after model while they come out ok, and a new one follows a
// failure: every picture is still the one a run of that model alone draws.
TEST(SnapBatch, EachPictureIsTheOneARunOfItsModelAloneDraws) {
    Models models;
    const std::string square =
        "solid q\n"
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 3 0 0\nvertex 3 3 1\n"
        "endloop\nendfacet\n"
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 3 3 1\nvertex 0 3 0\n"
        "endloop\nendfacet\nendsolid q\n";
    test::writeFile(models.dir.file("in/sq.stl"), square);
    const std::vector<std::string> order = {"a.off",  "sq.stl",    "a.off", "bad.off",
                                            "sq.stl", "crash.off", "a.off", "sq.stl"};
    std::string list;
    for (const std::string& input : order) {
        list += input + "\n";
    }
    test::writeFile(models.dir.file("in/list"), list);
    std::string out;
    ASSERT_EQ(models.run("--size 24 --mode shaded --out-dir ../out --name '{view}/{stem}-" +
                             std::string("{view}.png' --views 2 --json --list list"),
                         &out),
              1);
    const std::vector<Json> lines = jsonLines(out);
    ASSERT_EQ(lines.size(), order.size());
    std::map<std::string, std::vector<Json>> outputs;
    for (size_t i = 0; i < order.size(); ++i) {
        if (lines[i].value("status", "") == "ok") {
            outputs[order[i]].push_back(lines[i]["outputs"]);
        }
    }
    ASSERT_EQ(outputs["a.off"].size(), 3u);
    ASSERT_EQ(outputs["sq.stl"].size(), 3u);
    for (const char* model : {"a.off", "sq.stl"}) {
        SCOPED_TRACE(model);
        const std::string stem = std::string(model).substr(0, std::string(model).find('.'));
        ASSERT_EQ(models.run(std::string("--size 24 --mode shaded --views 2 --out-dir ../alone "
                                         "--name '{stem}-{view}.png' ") +
                                 model,
                             &out),
                  0);
        for (int v = 0; v < 2; ++v) {
            const std::string name = stem + "-" + std::to_string(v) + ".png";
            EXPECT_EQ(test::readFile(models.dir.file("out/" + std::to_string(v) + "/" + name)),
                      test::readFile(models.dir.file("alone/" + name)))
                << name;
        }
    }
}

TEST(SnapBatch, ViewsTurnTheModelAndTemplatesNameThem) {
    Models models;
    std::string out;
    ASSERT_EQ(models.run("--size 20 --views 4 --out-dir ../out --json a.off sub/a.off", &out), 0);
    const std::vector<Json> lines = jsonLines(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["outputs"],
              Json::parse(R"(["a.off-0.png","a.off-1.png","a.off-2.png","a.off-3.png"])"));
    std::set<std::string> pictures;
    for (int v = 0; v < 4; ++v) {
        pictures.insert(test::readFile(models.dir.file("out/a.off-" + std::to_string(v) + ".png")));
    }
    EXPECT_EQ(pictures.size(), 4u);
    // The first view is the model unturned.
    ASSERT_EQ(models.run("--size 20 a.off ../single.png", &out), 0);
    EXPECT_EQ(test::readFile(models.dir.file("out/a.off-0.png")),
              test::readFile(models.dir.file("single.png")));

    ASSERT_EQ(models.run("--size 12x10 --views 2 --out-dir ../t --json --name "
                         "'flat/{stem}_{view}.bmp' sub/a.off",
                         &out),
              0);
    EXPECT_EQ(jsonLines(out)[0]["outputs"], Json::parse(R"(["flat/a_0.bmp","flat/a_1.bmp"])"));
    const std::string bmp = test::readFile(models.dir.file("t/flat/a_1.bmp"));
    EXPECT_EQ(bmp.substr(0, 2), "BM");
}

TEST(SnapBatch, EachOutcomeIsItsLineAndAloneItsExitStatus) {
    Models models;
    struct Case {
        const char* input;
        const char* status;
        const char* message;
        int exitCode;
    };
    const Case cases[] = {
        {"a.off", "ok", "", 0},
        {"none.off", "missing", "File, none.off, cannot be opened.", 3},
        {"bad.off", "refused", "File, bad.off, is not a valid OFF file.", 4},
        {"crash.off", "crashed", "the worker ended by signal", 6},
        {"hang.off", "timeout", "took longer than 1", 7},
    };
    std::string all;
    for (const Case& c : cases) {
        all += std::string(" ") + c.input;
    }
    std::string out;
    EXPECT_EQ(models.run("--size 8 --out-dir ../out --json --timeout 1" + all, &out), 1);
    const std::vector<Json> lines = jsonLines(out);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.input);
        EXPECT_EQ(lines[i].value("input", ""), c.input);
        EXPECT_EQ(lines[i].value("status", ""), c.status);
        EXPECT_EQ(lines[i].value("ok", c.exitCode != 0), c.exitCode == 0);
        EXPECT_EQ(lines[i].value("message", "?").rfind(c.message, 0), 0u);
        EXPECT_EQ(lines[i].contains("outputs"), c.exitCode == 0);
        EXPECT_EQ(lines[i].contains("blank"), c.exitCode == 0);
        EXPECT_TRUE(lines[i]["seconds"].is_number());
        EXPECT_EQ(test::fileExists(models.dir.file(std::string("out/") + c.input + ".png")),
                  c.exitCode == 0);
        std::string alone;
        EXPECT_EQ(
            models.run(std::string("--size 8 --out-dir ../one --timeout 1 ") + c.input, &alone),
            c.exitCode);
    }
}

// A model whose pictures are all there is passed over, its pictures left as they are; one
// that lacks any of them is drawn again, and without the option every model is.
TEST(SnapBatch, SkipExistingPassesOverModelsWhosePicturesAreThere) {
    Models models;
    const std::string run = "--size 8 --views 2 --out-dir ../out --json a.off sub/a.off";
    std::string out;
    ASSERT_EQ(models.run(run, &out), 0);
    const std::string drawn = test::readFile(models.dir.file("out/a.off-0.png"));
    ASSERT_FALSE(drawn.empty());
    test::writeFile(models.dir.file("out/a.off-0.png"), "kept");
    test::writeFile(models.dir.file("out/a.off-1.png"), "kept");
    test::writeFile(models.dir.file("out/sub/a.off-0.png"), "kept");
    ASSERT_EQ(std::remove(models.dir.file("out/sub/a.off-1.png").c_str()), 0);

    ASSERT_EQ(models.run(run + " --skip-existing", &out), 0);
    const std::vector<Json> lines = jsonLines(out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("input", ""), "sub/a.off");
    EXPECT_EQ(test::readFile(models.dir.file("out/a.off-0.png")), "kept");
    EXPECT_EQ(test::readFile(models.dir.file("out/a.off-1.png")), "kept");
    EXPECT_EQ(test::readFile(models.dir.file("out/sub/a.off-0.png")), drawn);
    EXPECT_TRUE(test::fileExists(models.dir.file("out/sub/a.off-1.png")));

    // Everything there: nothing runs.
    ASSERT_EQ(models.run(run + " --skip-existing", &out), 0);
    EXPECT_EQ(out, "");
    ASSERT_EQ(models.run(run, &out), 0);
    EXPECT_EQ(jsonLines(out).size(), 2u);
    EXPECT_EQ(test::readFile(models.dir.file("out/a.off-0.png")), drawn);
}

// "blank" says when a picture holds nothing but background: a triangle of no area with
// the axes and boxes hidden, against the same view of a real triangle.
TEST(SnapBatch, BlankPicturesAreSaid) {
    Models models;
    ViewState view;
    applyDefaultSettings(view);
    view.showAxes = false;
    view.showBoundingBox = false;
    view.showCenterOfMass = false;
    ASSERT_TRUE(saveSettings(view, models.dir.file("in/bare.ini")));
    test::writeFile(models.dir.file("in/flat.off"), "OFF\n3 1 0\n0 0 0\n1 0 0\n2 0 0\n3 0 1 2\n");
    struct Case {
        const char* options;
        const char* input;
        bool blank;
    };
    const Case cases[] = {
        {"--settings bare.ini", "flat.off", true},
        {"--settings bare.ini", "a.off", false},
        {"", "flat.off", false},  // the axes are there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.input);
        std::string out;
        ASSERT_EQ(models.run(
                      std::string("--size 16 --out-dir ../out --json ") + c.options + " " + c.input,
                      &out),
                  0);
        const std::vector<Json> lines = jsonLines(out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["blank"], c.blank);
    }
}

// MODEL OUTPUT under a limit is drawn in a worker: past the limit it ends with that
// limit's status and leaves no picture; within it, it draws what an unlimited run draws.
TEST(SnapBatch, LimitsOnOneModelEndWithTheirStatusAndNoPicture) {
    Models models;
    std::string big(kTriangle);
    big += std::string((size_t{1} << 20) + 1 - big.size(), ' ');
    test::writeFile(models.dir.file("in/big.off"), big);
    std::string out;
    ASSERT_EQ(models.run("--size 16 a.off ../plain.png", &out), 0);
    struct Case {
        const char* limits;
        const char* input;
        int exitCode;
    };
    const Case cases[] = {
        {"--timeout 30 --max-size 1", "a.off", 0},
        {"--timeout 1", "hang.off", 7},
        {"--max-size 1", "big.off", 5},
        {"--max-memory 300", "alloc.off", 5},
        {"--timeout 30", "crash.off", 6},
        {"--timeout 30", "bad.off", 4},
        {"--timeout 30", "none.off", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.limits) + " " + c.input);
        if (kAddressSanitizer && std::strstr(c.limits, "--max-memory") != nullptr) {
            continue;  // no address limit fits the sanitizer's shadow
        }
        const std::string picture = models.dir.file("capped.png");
        std::remove(picture.c_str());
        EXPECT_EQ(
            models.run(std::string("--size 16 ") + c.limits + " " + c.input + " ../capped.png",
                       &out),
            c.exitCode);
        EXPECT_EQ(test::fileExists(picture), c.exitCode == 0);
        if (c.exitCode == 0) {
            EXPECT_EQ(test::readFile(picture), test::readFile(models.dir.file("plain.png")));
        }
    }
    // Nothing but the pictures asked for, and no temporary file, is left beside them.
    std::string listing;
    test::runCommand("cd " + models.dir.path + " && ls", &listing);
    EXPECT_EQ(listing, "in\nplain.png\n");
    std::string errors;
    models.run("--timeout 1 hang.off ../capped.png 2>&1 >/dev/null", &errors, "");
    EXPECT_NE(errors.find("hang.off: took longer than 1"), std::string::npos) << errors;
}

// A 3MF package that cannot be drawn but carries its own picture gives that picture to a
// PNG name, its line ok with the reader's message; a BMP name gets none.
TEST(SnapBatch, APackageThatCannotBeDrawnGivesItsOwnPicture) {
    Models models;
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "the package's picture";
    test::writeFile(models.dir.file("in/own.3mf"),
                    test::packageOf("no model here", {{"Metadata/thumbnail.png", png}}));
    std::string out;
    ASSERT_EQ(models.run("--out-dir ../out --json own.3mf", &out), 0);
    std::vector<Json> lines = jsonLines(out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("status", ""), "ok");
    EXPECT_EQ(lines[0].value("message", "").rfind("File, own.3mf, is not a valid 3MF file", 0), 0u);
    EXPECT_EQ(lines[0]["outputs"], Json::array({"own.3mf.png"}));
    EXPECT_EQ(test::readFile(models.dir.file("out/own.3mf.png")), png);

    EXPECT_EQ(models.run("--out-dir ../bmp --json --name '{stem}.bmp' own.3mf", &out), 4);
    lines = jsonLines(out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("status", ""), "refused");
    EXPECT_FALSE(test::fileExists(models.dir.file("bmp/own.bmp")));
}

TEST(SnapBatch, BadBatchArgumentsAreUsageErrors) {
    Models models;
    for (const char* arguments :
         {"--out-dir ../o --views 0 a.off", "--out-dir ../o --views 361 a.off",
          "--out-dir ../o --name '{x}.png' a.off", "--out-dir ../o --name '{dir' a.off",
          "--list list a.off ../x.png", "--views 2 a.off ../x.png", "--json a.off ../x.png",
          "--out-dir ../o --list absent"}) {
        SCOPED_TRACE(arguments);
        std::string out;
        EXPECT_EQ(models.run(arguments, &out), 2);
    }
    std::string listing;
    test::runCommand("cd " + models.dir.path + " && ls", &listing);
    EXPECT_EQ(listing, "in\n");
}

// On a terminal the run shows its progress on standard error, redrawn in place, with the
// workers' messages above it; piped,
// or with --quiet, it shows none; the JSON lines never hold it.
TEST(SnapBatch, ProgressShowsOnATerminalOnly) {
    if (test::runCommand("script --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    Models models;
    test::writeFile(models.dir.file("in/list"), "a.off\nsub/a.off\nbad.off\n");
    const std::string run = "--size 8 --out-dir ../out --list list --json --jsonl ../all.jsonl";
    // script gives the tool a terminal for standard error only; the lines go to a file.
    std::string terminal;
    test::runCommand("cd " + models.dir.file("in") +
                         " && script -qec 'env -u DISPLAY LIBGL_ALWAYS_SOFTWARE=1 " + kTool + " " +
                         run + " > ../lines' /dev/null",
                     &terminal);
    EXPECT_NE(terminal.find("\r3/3 done, "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(", 1 failed, "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\r1/3 done, "), std::string::npos) << terminal;
    // A worker's message takes a line of its own, the progress line cleared before it.
    EXPECT_NE(terminal.find("\x1b[KFile, bad.off, is not a valid OFF file.\r\n"), std::string::npos)
        << terminal;
    const std::string lines = test::readFile(models.dir.file("lines"));
    EXPECT_EQ(jsonLines(lines).size(), 3u);
    EXPECT_EQ(lines.find("done"), std::string::npos);

    test::runCommand("cd " + models.dir.file("in") +
                         " && script -qec 'env -u DISPLAY LIBGL_ALWAYS_SOFTWARE=1 " + kTool + " " +
                         run + " --quiet > ../lines' /dev/null",
                     &terminal);
    EXPECT_EQ(terminal.find("done"), std::string::npos) << terminal;
    std::string errors;
    models.run(run + " 2>&1 >/dev/null", &errors, "");
    EXPECT_EQ(errors.find("done"), std::string::npos) << errors;
}

}  // namespace
}  // namespace facetor
