// Output names under a batch's output folder, from a template.
#include "output_names.h"

#include <sys/stat.h>

#include <cerrno>

namespace facetor {

// The template is expanded first and cleaned second: outputName fills in the fields and passes the
// whole result through safeComponents, and makeFolders then creates the folders that name needs,
// before the file itself is written.
std::string safeComponents(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        // Without a slash the rest goes at once; npos + 1 would wrap to 0, remove nothing and loop
        // for ever.
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        // A leading slash gives an empty part, so "/a//./b" becomes the relative "a/b".
        if (part.empty() || part == ".") {
            continue;
        }
        if (!out.empty()) {
            out += '/';
        }
        out += part == ".." ? std::string_view("_") : part;
    }
    return out;
}

std::optional<std::string> outputName(std::string_view pattern, const std::string& input,
                                      int view) {
    const size_t slash = input.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : input.substr(0, slash);
    const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A dot in first place starts no ending: ".off" is its own stem, while "a.b.off" gives "a.b".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string out;
    while (!pattern.empty()) {
        const size_t open = pattern.find('{');
        out += pattern.substr(0, open);
        if (open == std::string_view::npos) {
            break;
        }
        const size_t close = pattern.find('}', open);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view field = pattern.substr(open + 1, close - open - 1);
        if (field == "dir") {
            out += dir;
        } else if (field == "name") {
            out += name;
        } else if (field == "stem") {
            out += stem;
        } else if (field == "view" && view >= 0) {
            out += std::to_string(view);
        } else {
            return std::nullopt;
        }
        pattern.remove_prefix(close + 1);
    }
    // Cleaning must follow expansion, as text and fields can join into "..": "{stem}./f" for "..x"
    // gives "../f", then "_/f".
    std::string safe = safeComponents(out);
    if (safe.empty()) {
        return std::nullopt;
    }
    return safe;
}

bool makeFolders(const std::string& root, const std::string& relative) {
    // Parents come first, as mkdir makes one level: "a/b/c.png" makes "a", then "a/b", and root
    // must already exist.
    for (size_t at = relative.find('/'); at != std::string::npos; at = relative.find('/', at + 1)) {
        const std::string folder = root + "/" + relative.substr(0, at);
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

}  // namespace facetor
