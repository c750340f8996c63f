// The recent-files list "fct_recent.ini": up to ten paths, newest first, stored as the
// count and then each entry's length and text on lines of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace facetor {

inline constexpr const char* kRecentFileName = "fct_recent.ini";
inline constexpr int32_t kMaxRecent = 10;
inline constexpr size_t kMaxRecentPath = 259;

// Only this much of a list file is read. Ten entries take at most 2,753 bytes: the count
// and ten lengths as numbers of up to 11 characters (the width of -2147483648), ten texts
// of 259, every line ended by CR LF. The rest of the 4 KiB is room for the blanks that
// reading a number passes over.
inline constexpr size_t kMaxRecentBytes = 4096;

struct RecentEntry {
    int32_t length = 0;  // as stored; the text's own length for entries added here
    std::string text;    // at most kMaxRecentPath characters
};

struct RecentList {
    std::array<RecentEntry, kMaxRecent> recentFiles;
    int32_t recentCount = 0;
};

// Reads the list from its file text. Counts outside 0..10 are clamped; each text is the
// rest of its line, at most its stored length and 259 characters. Reading stops at the
// first entry whose length is missing; entries not read are empty and not counted.
void parseRecentFiles(std::string_view text, RecentList& list);

std::string formatRecentFiles(const RecentList& list);

// Reads the file's first kMaxRecentBytes into list, creating it holding 0 when it is
// missing. False when it cannot be created, or is there but cannot be read (it is then
// left as it is); errno then says why.
bool loadRecentFiles(RecentList& list, const std::string& path);

// Rewrites the file; on failure the old file stays as it was and errno says why.
bool saveRecentFiles(const RecentList& list, const std::string& path);

// Puts path at the top of the list (dropping the oldest of ten) and rewrites the file.
// A path longer than an entry holds, one holding a line feed and one starting with a
// blank (which the file's layout can't give back) are kept out of the list. Returns
// false when the file could not be written, with errno saying why.
bool addRecentFile(RecentList& list, std::string_view path, const std::string& filePath);

}  // namespace facetor
