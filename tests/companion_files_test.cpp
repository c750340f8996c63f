// Companion-file lookup over a folder tree made in a temporary folder: beside the
// model, below it, one and two folders up and below those for an OBJ or 3DS file but
// not for a glTF, which never leaves its folder (not by "..", an absolute name or a
// symbolic link); the spellings exporters write; what is not a regular file; the
// bounded read.
#include "io/companion_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "test_support.h"

namespace facetor {
namespace {

// Resolves links and ".." to one absolute spelling, so that two ways of naming a file compare
// equal. The C library allocates the result, hence the deleter that calls free. A path that does
// not resolve gives an empty string.
std::string realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// tmp/a/pack/models holds the model; tmp/three.png lies three folders above it and
// tmp/a/other/deep/far.png two levels below the folder two above it.
struct Tree {
    test::TempDir tmp;
    std::string models;

    // Checks use EXPECT because the ASSERT forms return from the function, which a constructor
    // does not allow.
    Tree() {
        const std::string a = tmp.file("a");
        const std::string pack = a + "/pack";
        models = pack + "/models";
        // Parents come before their children, since mkdir makes one level at a time. The folder
        // dir.png has a picture's name but must never be taken for a picture.
        for (const std::string& dir :
             {a, pack, models, models + "/sub", models + "/dir.png", pack + "/textures",
              pack + "/textures/medres", a + "/other", a + "/other/deep"}) {
            EXPECT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
        }
        for (const std::string& file :
             {models + "/beside.png", models + "/sub/below.png", models + "/my file.mtl",
              models + "/cesium logo.png", models + "/TEXTURE.JPG", models + "/table.png",
              pack + "/cube.png", pack + "/textures/medres/Galileo.jpg", a + "/up2.png",
              a + "/other/deep/far.png", tmp.file("three.png")}) {
            test::writeFile(file, "picture");
        }
        // Opening a fifo for reading can wait for a writer, so a lookup or read that took it for a
        // file could hang.
        EXPECT_EQ(mkfifo((models + "/fifo.png").c_str(), 0644), 0);
        // Link targets are relative to the link's own folder: out.png leads to pack/cube.png,
        // above the model, and in.png to models/sub/below.png, within it. The glTF rule has to
        // refuse the first and accept the second.
        EXPECT_EQ(symlink("../cube.png", (models + "/out.png").c_str()), 0);
        EXPECT_EQ(symlink("sub/below.png", (models + "/in.png").c_str()), 0);
    }

    // Only joins the name to the folder. No model file is ever made, so the lookups must work from
    // its path alone.
    std::string model(const char* name) const { return models + "/" + name; }
};

struct Case {
    const char* name;
    const char* want;  // relative to the model's folder; empty when nothing is found
};

// Looks up each name for the given model and checks the file found, or the refusal. The ASSERT on
// a wanted file returns from here, so the cases after a failed one are not run.
void expectLookups(const Tree& tree, const char* model, CompanionRule rule,
                   std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompanionFile got = findCompanion(tree.model(model), c.name, rule);
        // A refusal has to leave the path empty and name the wanted file in its error, as the user
        // would need to see it.
        if (*c.want == '\0') {
            EXPECT_FALSE(got.found()) << got.path;
            EXPECT_TRUE(got.path.empty());
            EXPECT_NE(got.error.find(c.name), std::string::npos) << got.error;
            continue;
        }
        ASSERT_TRUE(got.found()) << got.error;
        // Both sides are resolved, so the test asks which file was found and not how its path is
        // spelled: in.png may come back as the link and still equals sub/below.png.
        EXPECT_EQ(realPath(got.path), realPath(tree.models + "/" + c.want));
    }
}

// The lenient rule. Foreign absolute names, with either slash, fall back to their last part:
// E:\models\table.png finds table.png beside the model. Galileo.jpg is found two levels below the
// folder above the model, while far.png, equally deep below the folder two up, is not.
TEST(FindCompanion, NearbyNamesOfAnObjOr3dsFile) {
    const Tree tree;
    expectLookups(tree, "model.obj", CompanionRule::Nearby,
                  {
                      {"beside.png", "beside.png"},
                      {"./beside.png", "beside.png"},
                      {"sub/below.png", "sub/below.png"},
                      {"sub\\below.png", "sub/below.png"},
                      {"../cube.png", "../cube.png"},
                      {"cube.png", "../cube.png"},
                      {"../../up2.png", "../../up2.png"},
                      {"up2.png", "../../up2.png"},
                      {"Galileo.jpg", "../textures/medres/Galileo.jpg"},
                      {"..\\textures\\medres\\Galileo.jpg", "../textures/medres/Galileo.jpg"},
                      {"E:\\models\\table.png", "table.png"},
                      {"E:/models/table.png", "table.png"},
                      {"/no/such/folder/beside.png", "beside.png"},
                      {"C:\\Documents and Settings\\me\\cesium logo.png", "cesium logo.png"},
                      {"my\\ file.mtl", "my file.mtl"},
                      {"my file.mtl", "my file.mtl"},
                      {"cesium%20logo.png", "cesium logo.png"},
                      {"texture.jpg", "TEXTURE.JPG"},
                      {"SUB/BELOW.PNG", "sub/below.png"},  // by its file name, below
                      {"in.png", "sub/below.png"},
                      {"../../../three.png", ""},  // three folders up is too far
                      {"three.png", ""},
                      // Below two folders up lie other models' folders, not this one's.
                      {"far.png", ""},
                      {"dir.png", ""},
                      {"fifo.png", ""},
                      {"missing.png", ""},
                  });
}

TEST(FindCompanion, AGltfNameStaysInTheModelsFolder) {
    const Tree tree;
    expectLookups(tree, "scene.gltf", CompanionRule::Confined,
                  {
                      {"beside.png", "beside.png"},
                      {"sub/below.png", "sub/below.png"},
                      {"sub/../beside.png", "beside.png"},
                      {"cesium%20logo.png", "cesium logo.png"},
                      {"in.png", "sub/below.png"},
                      {"../cube.png", ""},
                      {"sub/../../cube.png", ""},
                      {"../models/beside.png", ""},  // out and back in is still out
                      {"%2e%2e/cube.png", ""},
                      {"cube.png", ""},
                      {"out.png", ""},  // a link to a file above the folder
                      {"/no/such/folder/beside.png", ""},
                      {"http://example.invalid/beside.png", ""},
                      {"texture.jpg", ""},
                      {"dir.png", ""},
                      {"fifo.png", ""},
                      {"missing.png", ""},
                  });
    // The two refusals read differently: one for a name that leads out of the folder, one for a
    // name that is allowed but has no file.
    const CompanionFile outside =
        findCompanion(tree.model("scene.gltf"), "../cube.png", CompanionRule::Confined);
    EXPECT_EQ(outside.error, "../cube.png is not a file in the model's folder");
    const CompanionFile missing =
        findCompanion(tree.model("scene.gltf"), "missing.png", CompanionRule::Confined);
    EXPECT_EQ(missing.error, "missing.png was not found beside the model");
}

TEST(FindCompanion, AModelNamedWithoutAFolderLooksInTheCurrentOne) {
    const Tree tree;
    // Taken as an absolute path before the change of folder; a plain "." would afterwards mean the
    // new one.
    const std::string before = realPath(".");
    ASSERT_EQ(chdir(tree.models.c_str()), 0);
    const CompanionFile nearby = findCompanion("model.obj", "cube.png", CompanionRule::Nearby);
    const CompanionFile confined =
        findCompanion("scene.gltf", "beside.png", CompanionRule::Confined);
    // The current folder belongs to the whole process, so it is restored before the checks on the
    // results, any of which may end the test early.
    ASSERT_EQ(chdir(before.c_str()), 0);
    ASSERT_TRUE(nearby.found()) << nearby.error;
    // A nearby result is relative to the folder that was current during the lookup, so that folder
    // is put in front again. The confined one is expected absolute and fully resolved.
    EXPECT_EQ(realPath(tree.models + "/" + nearby.path), realPath(tree.models + "/../cube.png"));
    ASSERT_TRUE(confined.found()) << confined.error;
    EXPECT_EQ(confined.path, realPath(tree.models + "/beside.png"));
}

// Each name goes through both functions separately. Unescaping drops a backslash before a blank or
// another backslash but keeps those of a Windows path and one at the end. Decoding turns %41 into
// A and both %4a and %4A into J, and leaves a percent sign without two hex digits as it is.
TEST(CompanionNames, EscapesAndPercentEncoding) {
    struct Case {
        const char* in;
        const char* unescaped;
        const char* decoded;
    };
    const Case cases[] = {
        {"my\\ file.mtl", "my file.mtl", "my\\ file.mtl"},
        {"a\\\\b", "a\\b", "a\\\\b"},
        {"E:\\models\\t.png", "E:\\models\\t.png", "E:\\models\\t.png"},
        {"trailing\\", "trailing\\", "trailing\\"},
        {"cesium%20logo.png", "cesium%20logo.png", "cesium logo.png"},
        {"%41%4a%4A", "%41%4a%4A", "AJJ"},
        {"%4", "%4", "%4"},
        {"%zz%", "%zz%", "%zz%"},
        {"100%", "100%", "100%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unescapedName(c.in), c.unescaped) << c.in;
        EXPECT_EQ(percentDecoded(c.in), c.decoded) << c.in;
    }
}

// Tabs and carriage returns separate names as blanks do, so a line with a Windows ending leaves no
// stray character on the last name. Runs of blanks, and blanks at either end, give no empty names.
TEST(CompanionNames, ListsSplitAtBlanksThatAreNotEscaped) {
    struct Case {
        const char* list;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"invalid-file-without-spaces.mtl invalid\\ file\\ with\\ spaces.mtl  "
         "mtl\\ filename\\ with\\ whitespace\\ issue46.mtl",
         {"invalid-file-without-spaces.mtl", "invalid file with spaces.mtl",
          "mtl filename with whitespace issue46.mtl"}},
        {"a.mtl\tb.mtl\r", {"a.mtl", "b.mtl"}},
        {"  one.mtl  ", {"one.mtl"}},
        {"", {}},
        {" \t ", {}},
        {"a\\\\ b", {"a\\", "b"}},  // an escaped backslash does not escape the blank
        {"end\\", {"end\\"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitEscapedNames(c.list), c.names) << c.list;
    }
}

// The bound is inclusive: the 7 bytes of "picture" are read with a bound of 7. With 6 there is no
// result at all, not a shortened one.
TEST(ReadCompanion, OnlyRegularFilesWithinTheBound) {
    const Tree tree;
    const std::string file = tree.model("beside.png");  // "picture", 7 bytes
    const std::optional<FileBytes> whole = readCompanion(file, 7);
    // Must hold before whole is dereferenced below.
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole->data()), whole->size()), "picture");
    EXPECT_FALSE(readCompanion(file, 6));
    EXPECT_FALSE(readCompanion(tree.model("dir.png"), kMaxPictureFileBytes));
    EXPECT_FALSE(readCompanion(tree.model("missing.png"), kMaxPictureFileBytes));
    // Starts true, so the last check passes only if the lambda ran and readCompanion came back
    // with nothing.
    bool fifoRead = true;
    EXPECT_TRUE(test::returnsWithoutWaiting(tree.model("waiting.png"), [&] {
        fifoRead = readCompanion(tree.model("waiting.png"), kMaxPictureFileBytes).has_value();
    }));
    EXPECT_FALSE(fifoRead);
}

}  // namespace
}  // namespace facetor
