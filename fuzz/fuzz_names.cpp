// Fuzz target: names as the viewer gets them. The input is a dropped text/uri-list; each
// path it decodes is stripped of quotes and dispatched by its name, as an open does.
// Decoding keeps no empty path and no NUL from an escape, and a path written back as a
// file URI decodes to itself; quote stripping only ever shortens; the format a name
// picks, its table row and its label agree.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "formats/registry.h"
#include "fuzz_support.h"
#include "shell/open_model.h"
#include "shell/shell.h"

namespace {

using facetor::fuzz::require;

std::string fileUri(const std::string& path) {
    std::string uri = "file://";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            uri += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", u);
            uri += escape;
        }
    }
    return uri + "\r\n";
}

void dispatch(const std::string& name) {
    std::string path = name;
    facetor::stripQuotes(path);
    require(path.size() <= name.size(), "quotes are only taken away");
    if (!name.empty() && name[0] == '"') {
        require(path.find('"') == std::string::npos, "nothing is left after the closing quote");
        require(name.compare(1, path.size(), path) == 0, "the text inside the quotes is kept");
    } else {
        require(path == name, "a name without a leading quote is kept");
    }
    const facetor::FormatEntry* entry = facetor::formatEntryFor(path);
    const auto format = facetor::formatForPath(path);
    require(format.has_value() == (entry != nullptr), "the table and the name agree");
    if (entry == nullptr) {
        return;
    }
    require(*format == entry->format, "the same format");
    // The name's last three characters, or as many as a longer ending has (".gltf"),
    // name the same row.
    const size_t tail = std::max<size_t>(3, std::string_view(entry->ending).size());
    require(tail <= path.size() &&
                facetor::formatLabel(path.substr(path.size() - tail)) == entry->label,
            "the label is the row's");
    require(entry->parse != nullptr, "the row has a reader");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = facetor::fuzz::asText(data, size);
    const std::vector<std::string> paths = facetor::decodeUriList(text);
    for (const std::string& path : paths) {
        require(!path.empty(), "no empty path");
        if (path[0] == '/' && path.find('\0') == std::string::npos) {
            const std::vector<std::string> again = facetor::decodeUriList(fileUri(path));
            require(again.size() == 1 && again[0] == path, "a path written as a URI comes back");
        }
        dispatch(path);
    }
    // The whole text as one name, as a command line gives it.
    dispatch(std::string(text.substr(0, 4096)));
    return 0;
}
