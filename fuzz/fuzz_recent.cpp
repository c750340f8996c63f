// Fuzz target: the recent-files list. The input is a list file's text, then (after a NUL
// byte) paths to open, separated by NUL bytes. The list read holds at most ten entries of
// at most 259 characters and entries past the count are empty; each path is added, saved
// to a real file and loaded back, and the list loaded is the list in memory. A path that
// can't be an entry (too long, holding a line feed, starting with a blank) leaves list
// and file unchanged.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "persist/recent.h"

namespace {

using facetor::RecentList;
using facetor::fuzz::require;

std::vector<std::string> texts(const RecentList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.recentCount; ++i) {
        out.push_back(list.recentFiles[i].text);
    }
    return out;
}

void requireWellFormed(const RecentList& list) {
    require(list.recentCount >= 0 && list.recentCount <= facetor::kMaxRecent, "count 0..10");
    for (int32_t i = 0; i < facetor::kMaxRecent; ++i) {
        const facetor::RecentEntry& entry = list.recentFiles[i];
        require(entry.text.size() <= facetor::kMaxRecentPath, "text fits an entry");
        require(entry.text.find('\n') == std::string::npos, "text is one line");
        if (i >= list.recentCount) {
            require(entry.text.empty() && entry.length == 0, "unused entries are empty");
        }
    }
}

// Texts that a save and a load give back as they are: the reading passes over blanks at
// the start of an entry's line, and a carriage return at its end can't be told from a
// CR LF line end.
bool survivesASave(const std::string& t) {
    return t.empty() || (!std::isspace(static_cast<unsigned char>(t.front())) && t.back() != '\r');
}

void requireSameTexts(const RecentList& saved, const RecentList& back) {
    require(back.recentCount == saved.recentCount, "count survives a save");
    for (int32_t i = 0; i < saved.recentCount; ++i) {
        const std::string& t = saved.recentFiles[i].text;
        if (survivesASave(t)) {
            require(back.recentFiles[i].text == t, "texts survive a save");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = facetor::fuzz::asText(data, size);
    const size_t nul = input.find('\0');
    const std::string_view text = input.substr(0, nul);
    RecentList list;
    facetor::parseRecentFiles(text, list);
    requireWellFormed(list);
    RecentList back;
    facetor::parseRecentFiles(facetor::formatRecentFiles(list), back);
    requireSameTexts(list, back);
    if (nul == std::string_view::npos) {
        return 0;
    }

    const std::string file = facetor::fuzz::scratchFile("fct_recent.ini");
    std::remove(file.c_str());
    require(facetor::saveRecentFiles(list, file), "the list saves");
    input.remove_prefix(nul + 1);
    for (int added = 0; added < 6; ++added) {
        const size_t next = input.find('\0');
        const std::string path(input.substr(0, next));
        const std::vector<std::string> before = texts(list);
        const std::string fileBefore = facetor::fuzz::readWhole(file);
        require(facetor::addRecentFile(list, path, file), "the list saves after an add");
        requireWellFormed(list);
        if (path.size() > facetor::kMaxRecentPath || path.find('\n') != std::string::npos ||
            (!path.empty() && std::isspace(static_cast<unsigned char>(path[0])))) {
            require(texts(list) == before, "a path that can't be an entry leaves the list");
            require(facetor::fuzz::readWhole(file) == fileBefore,
                    "a path that can't be an entry leaves the file");
        } else {
            require(list.recentFiles[0].text == path, "the path is entry 0");
            require(list.recentFiles[0].length == static_cast<int32_t>(path.size()),
                    "its length is its size");
            const size_t kept = std::min<size_t>(before.size(), facetor::kMaxRecent - 1);
            for (size_t i = 0; i < kept; ++i) {
                require(list.recentFiles[i + 1].text == before[i], "the others move down");
            }
            require(list.recentCount == static_cast<int32_t>(kept + 1), "count grows to ten");
        }
        RecentList loaded;
        require(facetor::loadRecentFiles(loaded, file), "the list file loads");
        requireWellFormed(loaded);
        requireSameTexts(list, loaded);
        if (next == std::string_view::npos) {
            break;
        }
        input.remove_prefix(next + 1);
    }
    return 0;
}
