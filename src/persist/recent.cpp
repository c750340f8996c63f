#include "persist/recent.h"

#include <algorithm>
#include <cstdint>

#include "io/atomic_file.h"
#include "io/debug_log.h"
#include "io/text_scan.h"
#include "persist/config_file.h"

namespace facetor {

void parseRecentFiles(std::string_view text, RecentList& list) {
    list = RecentList{};
    TextScan scan(text.data(), text.data() + text.size());
    int32_t count = 0;
    if (!scan.readInt(count)) {
        return;
    }
    count = std::clamp(count, 0, kMaxRecent);
    int32_t read = 0;
    for (; read < count; ++read) {
        RecentEntry& entry = list.recentFiles[read];
        if (!scan.readInt(entry.length)) {
            entry = RecentEntry{};
            break;
        }
        // The line break after the length, and blanks at the start of the text's line.
        scan.skipSpace();
        const size_t limit =
            std::min(static_cast<size_t>(std::max(entry.length, 0)), kMaxRecentPath);
        const char* start = scan.position();
        const char* p = start;
        while (p < scan.end() && static_cast<size_t>(p - start) < limit && *p != '\n') {
            ++p;
        }
        entry.text.assign(start, p);
        // A text shorter than its stored length ends at its line break, which is not
        // part of the path (nor the carriage return of a CR LF line end before it).
        const bool endsAtLineBreak = entry.text.size() < limit && p < scan.end() && *p == '\n';
        if (endsAtLineBreak && !entry.text.empty() && entry.text.back() == '\r') {
            entry.text.pop_back();
        }
        scan.setPosition(p);
    }
    list.recentCount = read;
}

std::string formatRecentFiles(const RecentList& list) {
    std::string out = std::to_string(list.recentCount) + "\n";
    for (int32_t i = 0; i < list.recentCount; ++i) {
        out += std::to_string(list.recentFiles[i].length);
        out += '\n';
        out += list.recentFiles[i].text;
        out += '\n';
    }
    return out;
}

bool loadRecentFiles(RecentList& list, const std::string& path) {
    list = RecentList{};
    std::string text;
    switch (readConfigFile(path, kMaxRecentBytes, text)) {
        case ConfigRead::Missing:
            return writeFileAtomically(path.c_str(), "0\n");
        case ConfigRead::Unreadable:
            return false;
        case ConfigRead::Read:
            break;
    }
    parseRecentFiles(text, list);
    return true;
}

bool saveRecentFiles(const RecentList& list, const std::string& path) {
    return writeFileAtomically(path.c_str(), formatRecentFiles(list));
}

bool addRecentFile(RecentList& list, std::string_view path, const std::string& filePath) {
    if (path.size() > kMaxRecentPath) {
        return true;
    }
    // Each entry's text is one line of the file: a line feed inside a name would read
    // back as the end of the entry and shift everything after it. Reading an entry also
    // passes over blanks at the start of its line, so a name starting with one would lose
    // them (and one of blanks alone the line after it).
    if (path.find('\n') != std::string_view::npos) {
        debugLog("a path holding a line feed is not kept in the recent-files list\n");
        return true;
    }
    if (!path.empty() && TextScan::isSpace(path.front())) {
        debugLog("a path starting with a blank is not kept in the recent-files list\n");
        return true;
    }
    const int32_t kept = std::min(list.recentCount, kMaxRecent - 1);
    for (int32_t k = kept; k > 0; --k) {
        list.recentFiles[k] = std::move(list.recentFiles[k - 1]);
    }
    list.recentFiles[0].text.assign(path);
    list.recentFiles[0].length = static_cast<int32_t>(path.size());
    list.recentCount = kept + 1;
    return saveRecentFiles(list, filePath);
}

}  // namespace facetor
