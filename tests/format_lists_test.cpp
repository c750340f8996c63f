// Every list of formats a person reads is the format table's: the help texts, the
// manual pages and the Open dialog's filters name each format the table reads, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "formats/registry.h"
#include "shell/dialogs.h"
#include "shell/startup.h"
#include "test_support.h"

namespace facetor {
namespace {

// The source tree's man folder, beside the tests folder that holds the test data.
const std::string kManFolder =
    (std::filesystem::path(FACETOR_TEST_DATA).parent_path().parent_path() / "man/").string();
const std::string kConvert = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-convert";

std::string lower(std::string text) {
    for (char& c : text) {
        // tolower needs a value that fits unsigned char; a negative char passed as it is would be
        // undefined behaviour.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A manual page names an ending as a word of its own: ".off", never inside ".office".
bool namesEnding(const std::string& page, const std::string& ending) {
    const std::string word = "." + ending;
    // The search moves on by one after a rejected hit, as a later one may still stand alone.
    // ".office" fails on the letter after the word and "model.off" on the letter before; ".off,"
    // passes.
    for (size_t at = page.find(word); at != std::string::npos; at = page.find(word, at + 1)) {
        const size_t end = at + word.size();
        const bool before = at == 0 || !std::isalnum(static_cast<unsigned char>(page[at - 1]));
        const bool after =
            end == page.size() || !std::isalnum(static_cast<unsigned char>(page[end]));
        if (before && after) {
            return true;
        }
    }
    return false;
}

TEST(FormatLists, EveryRowOfTheTableIsListedOnceUnderItsFormat) {
    const std::vector<FormatListing> listings = formatListings();
    // Multisets keep repeats, so an ending listed twice differs from one listed once even though
    // the names are the same.
    std::multiset<std::string> listed;
    std::set<ModelFormat> formats;
    for (const FormatListing& l : listings) {
        EXPECT_TRUE(formats.insert(l.format).second) << l.name << " listed twice";
        EXPECT_FALSE(l.endings.empty()) << l.name;
        listed.insert(l.endings.begin(), l.endings.end());
    }
    std::multiset<std::string> rows;
    for (const FormatEntry& row : formatTable()) {
        rows.insert(lower(row.ending));
    }
    EXPECT_EQ(listed, rows);
    const std::string names = formatNamesText();
    // Written out in full, unlike the comparison with the table: a new format or a new order of
    // the names has to be entered here too.
    EXPECT_EQ(names, "OFF, COB, 3DS, MDL, MD2, DXF, LWO, VTK, OBJ, X, STL, PLY, glTF, 3MF or XYZ");
    EXPECT_EQ(chooserPattern({"off"}), "*.off");
    EXPECT_EQ(chooserPattern({"gltf", "glb"}), "*.{gltf,glb}");
}

TEST(FormatLists, HelpTextsNameEveryFormat) {
    std::string convertHelp;
    ASSERT_EQ(test::runCommand(kConvert + " --help", &convertHelp), 0);
    const std::string viewerHelp = helpText();
    // A short name such as X is also found inside DXF, so this loop alone could miss its absence;
    // the search for the whole list below covers it.
    for (const FormatListing& l : formatListings()) {
        EXPECT_NE(viewerHelp.find(l.name), std::string::npos) << l.name;
        EXPECT_NE(convertHelp.find(l.name), std::string::npos) << l.name;
    }
    EXPECT_NE(viewerHelp.find(formatNamesText()), std::string::npos);
    EXPECT_NE(convertHelp.find(formatNamesText()), std::string::npos);
}

TEST(FormatLists, ManualPagesNameEveryEnding) {
    const std::vector<FormatListing> listings = formatListings();
    for (const char* name : {"facetor.1", "facetor-convert.1"}) {
        SCOPED_TRACE(name);
        const std::string page = test::readFile(kManFolder + name);
        ASSERT_FALSE(page.empty());
        for (const FormatListing& l : listings) {
            for (const std::string& ending : l.endings) {
                if (l.format == ModelFormat::X) {
                    // Any name ending in x: the page says so in words.
                    EXPECT_NE(page.find("DirectX"), std::string::npos);
                } else {
                    EXPECT_TRUE(namesEnding(page, ending)) << ending;
                }
            }
        }
    }
    // The viewer's page counts the formats in words.
    const std::map<size_t, std::string> words = {{12, "twelve"},   {13, "thirteen"},
                                                 {14, "fourteen"}, {15, "fifteen"},
                                                 {16, "sixteen"},  {17, "seventeen"}};
    // The map must hold the count before at() is asked for it, or at() would throw. With the 15
    // formats of the names text the page has to say "reads fifteen formats"; a count outside 12 to
    // 17 needs a new entry in the map.
    ASSERT_TRUE(words.count(listings.size()));
    EXPECT_NE(test::readFile(kManFolder + "facetor.1")
                  .find("reads " + words.at(listings.size()) + " formats"),
              std::string::npos);
}

TEST(FormatLists, OpenDialogOffersAllModelsThenEachFormatOnce) {
    const std::span<const FileFilter> filters = openModelFilters();
    const std::vector<FormatListing> listings = formatListings();
    // One more than the formats, for All Models in front; the count keeps out a filter that
    // belongs to no format.
    ASSERT_EQ(filters.size(), listings.size() + 1);
    EXPECT_STREQ(filters[0].description, "All Models");
    // A set, as an ending shared by two formats needs to be looked for just once.
    std::set<std::string> every;
    for (const FormatListing& l : listings) {
        every.insert(l.endings.begin(), l.endings.end());
    }
    const std::string all = filters[0].pattern;
    for (const std::string& ending : every) {
        // An ending counts only with a comma or brace on both sides: between others, first or last
        // in the braces. Without them "x" would be found inside "dxf".
        EXPECT_TRUE(all.find("," + ending + ",") != std::string::npos ||
                    all.find("{" + ending + ",") != std::string::npos ||
                    all.find("," + ending + "}") != std::string::npos)
            << ending << " missing from " << all;
    }
    std::map<std::string, std::string> shown;  // description: pattern
    for (const FileFilter& f : filters.subspan(1)) {
        const std::string description = f.description;
        EXPECT_EQ(description.find('('), std::string::npos) << "a pattern in " << description;
        EXPECT_NE(std::string(f.pattern), "*.*");
        EXPECT_NE(std::string(f.pattern), "*");
        // emplace reports false for a description already there, so two filters cannot share one.
        EXPECT_TRUE(shown.emplace(description, f.pattern).second) << description;
    }
    for (const FormatListing& l : listings) {
        ASSERT_TRUE(shown.count(l.description)) << l.description;
        // The assertion above has to come first: operator[] would add an empty pattern for a
        // missing description and blur what was wrong.
        EXPECT_EQ(shown[l.description], chooserPattern(l.endings));
    }
    // Fixed patterns, compared without chooserPattern, so that a mistake in it cannot agree with
    // itself.
    EXPECT_EQ(shown["DirectX"], "*.x");
    EXPECT_EQ(shown["glTF"], "*.{gltf,glb}");
}

}  // namespace
}  // namespace facetor
