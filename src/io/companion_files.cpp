// Companion-file lookup and the bounded read of what is found.
#include "io/companion_files.h"

namespace facetor {

std::string percentDecoded(std::string_view uri) {
    return std::string(uri);
}

std::string unescapedName(std::string_view name) {
    return std::string(name);
}

std::vector<std::string> splitEscapedNames(std::string_view list) {
    return {std::string(list)};
}

Placement placeFile(std::string_view, const std::string&, std::string&) {
    return Placement::Missing;
}

CompanionFile findCompanion(std::string_view, std::string_view name, CompanionRule) {
    CompanionFile file;
    file.error = std::string(name) + " was not found";
    return file;
}

std::optional<FileBytes> readCompanion(const std::string&, size_t) {
    return std::nullopt;
}

}  // namespace facetor
