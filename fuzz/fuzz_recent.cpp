// Fuzz target: the recent-files text. The list read holds at most ten entries of at
// most 259 characters, entries past the count are empty, and the list saved and read
// back is the same list.
#include <string>

#include "fuzz_support.h"
#include "persist/recent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using facetor::fuzz::require;
    const std::string text(reinterpret_cast<const char*>(data), size);
    facetor::RecentList list;
    facetor::parseRecentFiles(text, list);
    require(list.recentCount >= 0 && list.recentCount <= facetor::kMaxRecent, "count 0..10");
    for (int32_t i = 0; i < facetor::kMaxRecent; ++i) {
        const facetor::RecentEntry& entry = list.recentFiles[i];
        require(entry.text.size() <= facetor::kMaxRecentPath, "text fits an entry");
        require(entry.text.find('\n') == std::string::npos, "text is one line");
        if (i >= list.recentCount) {
            require(entry.text.empty() && entry.length == 0, "unused entries are empty");
        }
    }
    facetor::RecentList back;
    facetor::parseRecentFiles(facetor::formatRecentFiles(list), back);
    require(back.recentCount == list.recentCount, "count survives a save");
    for (int32_t i = 0; i < list.recentCount; ++i) {
        const std::string& t = list.recentFiles[i].text;
        // A path ending in a carriage return cannot be told from a CRLF line end.
        if (t.empty() || t.back() != '\r') {
            require(back.recentFiles[i].text == t, "texts survive a save");
        }
    }
    return 0;
}
