// Companion-file lookup: the spellings a name may have been written in, the folders it
// may be in, and the bounded read of what is found. Every candidate is checked to be a
// regular file (through its links) before it is taken; folders are listed only for the
// case-insensitive match and the search below the nearby folders, within a budget of
// entries so a model in a crowded folder does not stall on a missing picture.
#include "io/companion_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

namespace facetor {
namespace {

// How many folder entries one lookup may list, in all.
constexpr size_t kMaxListedEntries = 20000;

// How far above the model's folder a nearby name may climb, and from how far up the
// folders below are searched for its file name: an export's own folder ("textures/"
// beside "models/") lies below the one above the model, while below two folders up lie
// the folders of other models.
constexpr int kMostLevelsUp = 2;
constexpr int kSearchedBelowFrom = 1;

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const std::string& path, struct stat& info) {
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string folderOf(std::string_view model) {
    const size_t slash = model.rfind('/');
    return slash == std::string_view::npos ? std::string(".")
           : slash == 0                    ? std::string("/")
                                           : std::string(model.substr(0, slash));
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

// Absolute on this system or on the one that wrote it: "/x", "\x", "E:\x", "E:/x".
bool isAbsolute(std::string_view name) {
    return !name.empty() &&
           (name[0] == '/' || name[0] == '\\' ||
            (name.size() >= 2 && name[1] == ':' &&
             ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))));
}

// How many folders above its start a relative '/'-separated name climbs at its highest.
int levelsUp(std::string_view name) {
    int depth = 0;
    int lowest = 0;
    for (size_t at = 0; at <= name.size();) {
        const size_t end = std::min(name.find('/', at), name.size());
        const std::string_view part = name.substr(at, end - at);
        if (part == "..") {
            lowest = std::min(lowest, --depth);
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        at = end + 1;
    }
    return -lowest;
}

// Bounded listing of folders, shared by every step of one lookup.
struct Lister {
    size_t listed = 0;

    // The names in folder, sorted, hidden ones left out; fewer once the budget is spent.
    // With foldersOnly, entries the listing already shows to be no folder (nor a link
    // to one) are left out too, so a search below a crowded folder stats few of them.
    std::vector<std::string> list(const std::string& folder, bool foldersOnly = false) {
        std::vector<std::string> names;
        struct CloseFolder {
            void operator()(DIR* d) const { closedir(d); }
        };
        const std::unique_ptr<DIR, CloseFolder> dir(opendir(folder.c_str()));
        if (!dir) {
            return names;
        }
        while (listed < kMaxListedEntries) {
            const dirent* entry = readdir(dir.get());
            if (entry == nullptr) {
                break;
            }
            ++listed;
            const bool maybeFolder =
                entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
            if (entry->d_name[0] != '.' && (maybeFolder || !foldersOnly)) {
                names.emplace_back(entry->d_name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // folder/name when it is a regular file, else the first regular file in folder whose
    // name differs from it only in case; empty when there is neither.
    std::string fileIn(const std::string& folder, std::string_view name) {
        if (name.empty() || name == "." || name == "..") {
            return {};
        }
        std::string exact = joined(folder, name);
        if (isRegularFile(exact)) {
            return exact;
        }
        const std::string wanted(name);
        for (const std::string& entry : list(folder)) {
            if (strcasecmp(entry.c_str(), wanted.c_str()) == 0) {
                std::string path = joined(folder, entry);
                if (isRegularFile(path)) {
                    return path;
                }
            }
        }
        return {};
    }
};

// The spellings a name may have been written in, most literal first, each once.
std::vector<std::string> spellings(std::string_view name) {
    std::vector<std::string> out;
    auto add = [&](std::string s) {
        if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) {
            out.push_back(std::move(s));
        }
    };
    const std::string unescaped = unescapedName(name);
    add(std::string(name));
    add(unescaped);
    add(percentDecoded(unescaped));
    const size_t plain = out.size();
    for (size_t i = 0; i < plain; ++i) {
        std::string slashed = out[i];
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        add(std::move(slashed));
    }
    return out;
}

CompanionFile missing(std::string_view name, const char* where) {
    CompanionFile file;
    file.error = std::string(name.substr(0, 200)) + where;
    return file;
}

CompanionFile foundAt(std::string path) {
    CompanionFile file;
    file.path = std::move(path);
    return file;
}

CompanionFile findConfined(std::string_view model, std::string_view name) {
    std::string resolved;
    switch (placeFile(model, percentDecoded(name), resolved)) {
        case Placement::Outside:
            return missing(name, " is not a file in the model's folder");
        case Placement::Missing:
            return missing(name, " was not found beside the model");
        case Placement::Inside:
            break;
    }
    if (!isRegularFile(resolved)) {
        return missing(name, " is not a regular file");
    }
    return foundAt(resolved);
}

CompanionFile findNearby(std::string_view model, std::string_view name) {
    const std::string folder = folderOf(model);
    Lister lister;
    const std::vector<std::string> names = spellings(name);

    // The name as written, relative to the model's folder.
    for (const std::string& spelling : names) {
        if (isAbsolute(spelling) || spelling.find("://") != std::string::npos ||
            spelling.find('\0') != std::string::npos || levelsUp(spelling) > kMostLevelsUp) {
            continue;
        }
        const size_t slash = spelling.rfind('/');
        const std::string where = slash == std::string::npos
                                      ? folder
                                      : joined(folder, std::string_view(spelling).substr(0, slash));
        std::string path = lister.fileIn(where, slash == std::string::npos
                                                    ? std::string_view(spelling)
                                                    : std::string_view(spelling).substr(slash + 1));
        if (!path.empty()) {
            return foundAt(std::move(path));
        }
    }

    // Its file name alone, beside the model and up to two folders above it, then in the
    // folders up to two levels below the model's folder and the one above it.
    const std::string decoded = percentDecoded(unescapedName(name));
    const size_t cut = decoded.find_last_of("/\\");
    const std::string base = cut == std::string::npos ? decoded : decoded.substr(cut + 1);
    if (base.empty() || base.find('\0') != std::string::npos) {
        return missing(name, " was not found beside the model");
    }
    std::vector<std::string> roots{folder};
    for (int up = 1; up <= kMostLevelsUp; ++up) {
        roots.push_back(roots.back() == "/" ? std::string("/") : joined(roots.back(), ".."));
    }
    std::set<std::pair<dev_t, ino_t>> seen;
    auto visit = [&](const std::string& dir) {
        struct stat info {};
        return isFolder(dir, info) && seen.insert({info.st_dev, info.st_ino}).second;
    };
    std::vector<std::string> frontier;
    for (size_t up = 0; up < roots.size(); ++up) {
        if (!visit(roots[up])) {
            continue;
        }
        std::string path = lister.fileIn(roots[up], base);
        if (!path.empty()) {
            return foundAt(std::move(path));
        }
        if (up <= kSearchedBelowFrom) {
            frontier.push_back(roots[up]);
        }
    }
    for (int level = 1; level <= 2; ++level) {
        std::vector<std::string> next;
        for (const std::string& dir : frontier) {
            for (const std::string& entry : lister.list(dir, true)) {
                const std::string below = joined(dir, entry);
                if (!visit(below)) {
                    continue;
                }
                std::string path = lister.fileIn(below, base);
                if (!path.empty()) {
                    return foundAt(std::move(path));
                }
                next.push_back(below);
            }
        }
        frontier = std::move(next);
    }
    return missing(name, " was not found beside the model");
}

}  // namespace

std::string percentDecoded(std::string_view uri) {
    std::string out;
    for (size_t i = 0; i < uri.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            out += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

std::string unescapedName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size() &&
            (name[i + 1] == ' ' || name[i + 1] == '\t' || name[i + 1] == '\\')) {
            ++i;
        }
        out += name[i];
    }
    return out;
}

std::vector<std::string> splitEscapedNames(std::string_view list) {
    std::vector<std::string> names;
    size_t start = std::string_view::npos;
    for (size_t i = 0; i <= list.size(); ++i) {
        const bool blank = i == list.size() || list[i] == ' ' || list[i] == '\t' ||
                           list[i] == '\r' || list[i] == '\n';
        if (!blank) {
            if (start == std::string_view::npos) {
                start = i;
            }
            // An escaped character never ends the name.
            if (list[i] == '\\' && i + 1 < list.size() &&
                (list[i + 1] == ' ' || list[i + 1] == '\t' || list[i + 1] == '\\')) {
                ++i;
            }
            continue;
        }
        if (start != std::string_view::npos) {
            names.push_back(unescapedName(list.substr(start, i - start)));
            start = std::string_view::npos;
        }
    }
    return names;
}

Placement placeFile(std::string_view model, const std::string& name, std::string& resolved) {
    // Only files named relative to the model: no other scheme, no absolute path.
    if (name.empty() || name[0] == '/' || name.find("://") != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return Placement::Outside;
    }
    if (levelsUp(name) > 0) {
        return Placement::Outside;
    }
    const std::string folder = folderOf(model);
    using Path = std::unique_ptr<char, decltype(&std::free)>;
    const Path root(realpath(folder.c_str(), nullptr), &std::free);
    const Path target(realpath(joined(folder, name).c_str(), nullptr), &std::free);
    if (!root || !target) {
        return Placement::Missing;
    }
    std::string inside = root.get();
    if (inside.back() != '/') {
        inside += '/';
    }
    resolved = target.get();
    return resolved.size() > inside.size() && resolved.compare(0, inside.size(), inside) == 0
               ? Placement::Inside
               : Placement::Outside;
}

CompanionFile findCompanion(std::string_view modelPath, std::string_view name, CompanionRule rule) {
    if (name.empty()) {
        return missing("a file with no name", " cannot be looked for");
    }
    return rule == CompanionRule::Confined ? findConfined(modelPath, name)
                                           : findNearby(modelPath, name);
}

std::optional<FileBytes> readCompanion(const std::string& path, size_t most) {
    // O_NONBLOCK: a FIFO put in the file's place since the lookup opens at once.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<FileBytes> bytes;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<uint64_t>(info.st_size) <= most) {
        bytes = readOpenFileBytes(fd, static_cast<size_t>(info.st_size));
    }
    close(fd);
    return bytes;
}

}  // namespace facetor
