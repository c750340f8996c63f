// The dialogs' requests as the shell makes them: the names the save dialogs suggest, the
// export dialog's own title and the colour the colour dialog opens at.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/dialog_hints.h"
#include "platform/memory_platform.h"
#include "shell/dialogs.h"
#include "shell/shell.h"

namespace facetor {
namespace {

// Every test gets a new fixture and so its own shell, while the recorded requests and the dialog
// hints are reached through global accessors and outlive it. SetUp clears both, or a request or
// title left by one test would show up in the next.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory::reset();
        dialogHints() = DialogHints{};
    }
    Shell shell;
};

TEST_F(DialogsTest, SaveDialogsSuggestTheModelsOwnStem) {
    struct Case {
        const char* path;
        bool loaded;
        const char* off;
        const char* bmp;
    };
    // Only the last extension gives way, so scan.v2.obj suggests scan.v2.off, and a name without
    // one gains it. A path counts only while a model is loaded, and ".." yields no stem, so both
    // fall back to untitled.
    const Case cases[] = {
        {"/models/cube.off", true, "cube.off", "cube.bmp"},
        {"/models/Bunny.PLY", true, "Bunny.off", "Bunny.bmp"},
        {"relative/scan.v2.obj", true, "scan.v2.off", "scan.v2.bmp"},
        {"/models/box", true, "box.off", "box.bmp"},
        {"/models/with blank.stl", true, "with blank.off", "with blank.bmp"},
        {"/models/cube.off", false, "untitled.off", "untitled.bmp"},  // closed
        {"", false, "untitled.off", "untitled.bmp"},
        {"/models/..", true, "untitled.off", "untitled.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Clears the requests of the case before, so that entry 0 is this case's save dialog and
        // entry 1 its export dialog.
        memory::reset();
        shell.view.currentPath = c.path;
        shell.view.modelLoaded = c.loaded;
        EXPECT_FALSE(chooseModelToSave(shell).has_value());
        EXPECT_FALSE(chooseExportImage(shell).has_value());
        const auto& asked = memory::state().fileDialogs;
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].presetName, c.off);
        EXPECT_EQ(asked[1].presetName, c.bmp);
        EXPECT_TRUE(asked[0].save);
        EXPECT_TRUE(asked[1].save);
    }
}

TEST_F(DialogsTest, ExportDialogIsTitledExportImageAndTheOthersKeepTheirs) {
    shell.view.currentPath = "/models/cube.off";
    shell.view.modelLoaded = true;
    chooseExportImage(shell);
    EXPECT_EQ(dialogHints().fileTitle, kExportImageTitle);
    // The next dialogs take their title from their kind again.
    chooseModelToSave(shell);
    EXPECT_EQ(dialogHints().fileTitle, "");
    // Sets the title again first; otherwise the empty title left by the save dialog would let the
    // open dialog pass without clearing anything.
    chooseExportImage(shell);
    chooseModelToOpen(shell);
    EXPECT_EQ(dialogHints().fileTitle, "");
}

TEST_F(DialogsTest, ColourDialogOpensAtTheColourItChanges) {
    struct Case {
        std::array<float, 3> current;
        std::array<uint8_t, 3> start;
    };
    // Each component is scaled by 255 and lands on the nearest byte: 0.501961 gives 128 and 0.2
    // gives 51.
    const Case cases[] = {
        {{1.0f, 1.0f, 1.0f}, {255, 255, 255}},
        {{0.0f, 0.501961f, 1.0f}, {0, 128, 255}},
        {{0.2f, 0.4f, 0.6f}, {51, 102, 153}},
        {{0.0f, 0.0f, 0.0f}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::array<float, 3> color = c.current;
        memory::state().colorAnswers.push_back(std::nullopt);  // cancelled
        EXPECT_FALSE(pickColor(color, kForegroundColorTitle));
        EXPECT_EQ(dialogHints().colorStart, c.start);
        EXPECT_EQ(color, c.current);
    }
    // Confirmed unchanged, the colour comes back as it went in, byte for byte.
    std::array<float, 3> color = {0.2f, 0.4f, 0.6f};
    // The answer is queued before the call that takes it. 51 / 255 is 0.2 again, so the round trip
    // loses nothing beyond float precision.
    memory::state().colorAnswers.push_back(std::array<uint8_t, 3>{51, 102, 153});
    ASSERT_TRUE(pickColor(color, kBackgroundColorTitle));
    EXPECT_EQ(dialogHints().colorStart, (std::array<uint8_t, 3>{51, 102, 153}));
    EXPECT_FLOAT_EQ(color[0], 0.2f);
    EXPECT_FLOAT_EQ(color[1], 0.4f);
    EXPECT_FLOAT_EQ(color[2], 0.6f);
}

}  // namespace
}  // namespace facetor
