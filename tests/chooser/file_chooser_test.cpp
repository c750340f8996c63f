// The four file dialogs on the real toolkit chooser, under a private X server: each of
// their filters lists exactly the folder's files that match it. The toolkit's own
// chooser is used (the desktop's may or may not be there); its file list is read from
// its widgets while the dialog runs, then the dialog is cancelled.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace facetor {
namespace {

using Listing = std::map<std::string, std::set<std::string>>;  // filter label: files

// Searches depth first: the widget is tested before its children, and the first match in child
// order wins. as_group() is null for a plain widget, so a branch ends there. The result is null
// when nothing of type T lies below; the widget passed in must not be null.
template <typename T>
T* findChild(Fl_Widget* widget) {
    if (auto* found = dynamic_cast<T*>(widget)) {
        return found;
    }
    if (auto* group = widget->as_group()) {
        for (int i = 0; i < group->children(); ++i) {
            if (T* found = findChild<T>(group->child(i))) {
                return found;
            }
        }
    }
    return nullptr;
}

// Walks the tree as findChild does but also compares the text. A button with another label gives
// null at once, and the caller's loop goes on to the next child. The null test comes first because
// strcmp needs a real string.
Fl_Button* findButton(Fl_Widget* widget, const char* label) {
    if (auto* button = dynamic_cast<Fl_Button*>(widget)) {
        return button->label() != nullptr && std::strcmp(button->label(), label) == 0 ? button
                                                                                      : nullptr;
    }
    if (auto* group = widget->as_group()) {
        for (int i = 0; i < group->children(); ++i) {
            if (Fl_Button* found = findButton(group->child(i), label)) {
                return found;
            }
        }
    }
    return nullptr;
}

// Filled by readChooser, which gets it as the untyped data of a timer, so it must live until the
// dialog has closed.
struct Reading {
    Listing listing;
    std::vector<std::string> order;  // the labels as the choice lists them
    std::string first;               // the label chosen when the chooser opens
    std::string title;
    // Set only once a chooser was found and cancelled, which tells a real reading from a dialog
    // function that returned nothing by itself.
    bool done = false;
};

// Once the chooser is on the screen: every filter of its "Show" choice in turn (but
// the one that asks for a pattern to type), with the files it lists, then Cancel.
void readChooser(void* data) {
    auto* reading = static_cast<Reading*>(data);
    // The dialog function keeps its window to itself, so the chooser is recognised by its parts: a
    // shown window that has a file browser, a choice and a Cancel button.
    for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
        auto* files = findChild<Fl_File_Browser>(w);
        auto* filters = findChild<Fl_Choice>(w);
        Fl_Button* cancel = findButton(w, fl_cancel);
        if (files == nullptr || filters == nullptr || cancel == nullptr || !w->shown()) {
            continue;
        }
        reading->title = w->label() != nullptr ? w->label() : "";
        // Read before the loop below, whose value(i) calls change the selected filter.
        if (filters->text() != nullptr) {
            reading->first = filters->text();
        }
        // size() counts the terminating entry of the menu too: three filters give 4, and i runs
        // from 0 to 2.
        for (int i = 0; i < filters->size() - 1; ++i) {
            const char* label = filters->text(i);
            // Running the callback of the custom entry would open a prompt that nobody answers
            // here.
            if (label == nullptr || std::strcmp(label, Fl_File_Chooser::custom_filter_label) == 0) {
                continue;
            }
            reading->order.emplace_back(label);
            // value(i) only moves the selection. It is the callback that makes the chooser filter
            // the folder again, so the browser's lines must be read after it.
            filters->value(i);
            filters->do_callback();
            // The entry is made even when no file matches, so a filter that lists nothing still
            // appears, with an empty set. A label met twice shares one set here but stands twice
            // in order.
            std::set<std::string>& listed = reading->listing[label];
            // Browser lines are numbered from 1.
            for (int line = 1; line <= files->size(); ++line) {
                const std::string name = files->text(line);
                // The browser ends a folder's name with a slash, so sub.obj/ is dropped although
                // its name fits *.obj.
                if (!name.empty() && name.back() != '/') {
                    listed.insert(name);
                }
            }
        }
        // Cancelling closes the dialog and lets the waiting dialog function return. Leaving
        // without a new timeout stops the polling.
        cancel->do_callback();
        reading->done = true;
        return;
    }
    // No chooser is up yet, so look again in a twentieth of a second.
    Fl::repeat_timeout(0.05, readChooser, data);
}

// Runs one dialog from opening to Cancel. The call to choose blocks in the toolkit's event loop,
// so the timer has to be set before it; readChooser then runs inside that loop. A cancelled dialog
// must yield no path. Pass keep to get the order, first label and title as well.
Listing listingOf(std::optional<std::string> (*choose)(const Shell&), const Shell& shell,
                  Reading* keep = nullptr) {
    Reading reading;
    Fl::add_timeout(0.05, readChooser, &reading);
    const std::optional<std::string> chosen = choose(shell);
    EXPECT_TRUE(reading.done);
    EXPECT_FALSE(chosen.has_value());
    if (keep != nullptr) {
        *keep = reading;
    }
    return reading.listing;
}

// The labels as the chooser shows them: the description, a blank, the pattern.
std::string shown(const std::string& description, const char* pattern) {
    // For example, "STL" and "*.stl" give "STL (*.stl)".
    return description + " (" + pattern + ")";
}

// Gives each test a folder of sample files and a shell whose current model lies in it.
class FileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        root = std::filesystem::temp_directory_path() /
               ("facetor-chooser-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "home");
        // A folder with a model's extension, which must not turn up among the files.
        std::filesystem::create_directories(root / "models" / "sub.obj");
        // The toolkit keeps its chooser's preferences under the home folder.
        setenv("HOME", (root / "home").c_str(), 1);
        // M.STL and s.PTS check that filters ignore case; README has no extension, so only All
        // Files can list it. The contents do not matter, as the filters go by name.
        for (const char* name :
             {"a.obj", "b.obj", "c.3ds", "d.cob",  "e.dxf",   "f.lwo",    "g.md2",   "h.mdl",
              "i.off", "j.vtk", "k.x",   "l.stl",  "M.STL",   "n.ply",    "o.gltf",  "p.glb",
              "q.3mf", "r.xyz", "s.PTS", "README", "sky.bmp", "shot.bmp", "pic.png", "notes.txt"}) {
            std::ofstream(root / "models" / name) << "x\n";
        }
        // A GTK dialog has no FLTK widgets for readChooser to search.
        Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
        shell.view.modelLoaded = true;
        // The expected listings are those of this folder, and nothing else in the shell set up
        // here names it.
        shell.view.currentPath = (root / "models" / "a.obj").string();
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    Shell shell;
};

TEST_F(FileChooserTest, EachFilterListsTheFilesThatMatch) {
    // Everything in the folder but sub.obj: 24 files. The models below are these without README,
    // the three pictures and notes.txt, which leaves 19.
    const std::set<std::string> all = {
        "a.obj", "b.obj", "c.3ds", "d.cob",  "e.dxf",   "f.lwo",    "g.md2",   "h.mdl",
        "i.off", "j.vtk", "k.x",   "l.stl",  "M.STL",   "n.ply",    "o.gltf",  "p.glb",
        "q.3mf", "r.xyz", "s.PTS", "README", "sky.bmp", "shot.bmp", "pic.png", "notes.txt"};
    const std::set<std::string> models = {
        "a.obj", "b.obj", "c.3ds", "d.cob", "e.dxf",  "f.lwo", "g.md2", "h.mdl", "i.off", "j.vtk",
        "k.x",   "l.stl", "M.STL", "n.ply", "o.gltf", "p.glb", "q.3mf", "r.xyz", "s.PTS"};
    // The maps are compared whole, so a missing filter, an extra one or a single stray file fails
    // the test.
    const Listing open = {
        {shown("All Models",
               "*.{3ds,3mf,cob,dxf,glb,gltf,lwo,md2,mdl,obj,off,ply,pts,stl,vtk,x,xyz}"),
         models},
        {shown("3D Manufacturing Format", "*.3mf"), {"q.3mf"}},
        {shown("3D Studio Object", "*.3ds"), {"c.3ds"}},
        {shown("Autodesk's DXF format", "*.dxf"), {"e.dxf"}},
        {shown("DirectX", "*.x"), {"k.x"}},
        {shown("glTF", "*.{gltf,glb}"), {"o.gltf", "p.glb"}},
        {shown("Lightwave", "*.lwo"), {"f.lwo"}},
        {shown("OFF", "*.off"), {"i.off"}},
        {shown("Polygon File Format", "*.ply"), {"n.ply"}},
        {shown("Quake 1 model", "*.mdl"), {"h.mdl"}},
        {shown("Quake 2 model", "*.md2"), {"g.md2"}},
        {shown("STL", "*.stl"), {"l.stl", "M.STL"}},
        {shown("Truespace Object", "*.cob"), {"d.cob"}},
        {shown("Visualization Toolkit", "*.vtk"), {"j.vtk"}},
        {shown("Wavefront", "*.obj"), {"a.obj", "b.obj"}},
        {shown("XYZ and PTS points", "*.{xyz,pts}"), {"r.xyz", "s.PTS"}},
        {Fl_File_Chooser::all_files_label, all},
    };
    // A map sorts its labels, so the order on the screen has to be checked from the reading.
    Reading reading;
    EXPECT_EQ(listingOf(chooseModelToOpen, shell, &reading), open);
    // In the chooser's order, All Models first and chosen at the start, All Files once.
    const std::vector<std::string> order = {
        shown("All Models",
              "*.{3ds,3mf,cob,dxf,glb,gltf,lwo,md2,mdl,obj,off,ply,pts,stl,vtk,x,xyz}"),
        shown("3D Manufacturing Format", "*.3mf"),
        shown("3D Studio Object", "*.3ds"),
        shown("Autodesk's DXF format", "*.dxf"),
        shown("DirectX", "*.x"),
        shown("glTF", "*.{gltf,glb}"),
        shown("Lightwave", "*.lwo"),
        shown("OFF", "*.off"),
        shown("Polygon File Format", "*.ply"),
        shown("Quake 1 model", "*.mdl"),
        shown("Quake 2 model", "*.md2"),
        shown("STL", "*.stl"),
        shown("Truespace Object", "*.cob"),
        shown("Visualization Toolkit", "*.vtk"),
        shown("Wavefront", "*.obj"),
        shown("XYZ and PTS points", "*.{xyz,pts}"),
        Fl_File_Chooser::all_files_label};
    EXPECT_EQ(reading.order, order);
    EXPECT_EQ(reading.first, order[0]);

    const Listing save = {{shown("OFF format", "*.off"), {"i.off"}},
                          {Fl_File_Chooser::all_files_label, all}};
    EXPECT_EQ(listingOf(chooseModelToSave, shell), save);

    const Listing background = {{shown("Windows bitmap", "*.bmp"), {"sky.bmp", "shot.bmp"}},
                                {Fl_File_Chooser::all_files_label, all}};
    EXPECT_EQ(listingOf(chooseBackgroundImage, shell), background);

    const Listing exportImage = {
        {shown("Windows bitmap, 24 bit", "*.bmp"), {"sky.bmp", "shot.bmp"}},
        {shown("PNG picture", "*.png"), {"pic.png"}},
        {Fl_File_Chooser::all_files_label, all}};
    Reading exportReading;
    EXPECT_EQ(listingOf(chooseExportImage, shell, &exportReading), exportImage);
    EXPECT_EQ(exportReading.title, "Export Image");
    // The save dialog runs a second time just for its title; the listing was compared above, but
    // the checks inside listingOf apply again.
    Reading saveReading;
    listingOf(chooseModelToSave, shell, &saveReading);
    EXPECT_EQ(saveReading.title, "Save As");
}

}  // namespace
}  // namespace facetor
