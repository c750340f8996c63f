// Finding and reading the files a model names beside itself: a glTF's buffers and
// images, an OBJ's .mtl files and textures, a 3DS file's textures. Names are taken as
// exporters write them (escaped blanks, percent-encoding, Windows paths); only regular
// files are taken, and a glTF's names never reach outside the model's folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_bytes.h"

namespace facetor {

// "%XX" escapes replaced by their bytes; a '%' not followed by two hex digits stays.
std::string percentDecoded(std::string_view uri);

// A name with its backslash escapes undone: "my\ file.mtl" is "my file.mtl". A backslash
// before anything but a blank or a backslash stays, as a Windows path's separator.
std::string unescapedName(std::string_view name);

// The names of a list such as an OBJ's mtllib line: split at blanks that are not escaped
// by a backslash, each with its escapes undone ("a\ b.mtl c.mtl" is "a b.mtl", "c.mtl").
std::vector<std::string> splitEscapedNames(std::string_view list);

// Where a file named relative to a model lies, once its decoded name is taken relative to
// the model's folder and every ".", ".." and symbolic link in it is followed to the real
// path (which `resolved` is set to). Only a file in that folder or below it is Inside; a
// name whose ".." climbs above the folder is Outside even should it come back down, as is
// an absolute name or one with a scheme ("http://").
enum class Placement { Inside, Outside, Missing };
Placement placeFile(std::string_view model, const std::string& name, std::string& resolved);

// How far from the model a name may lead.
enum class CompanionRule {
    // A glTF's images and buffers: the percent-decoded name in the model's folder or
    // below it (placeFile's Inside), nothing else.
    Confined,
    // An OBJ's .mtl files and textures, a 3DS file's textures: the name as written,
    // unescaped, percent-decoded or with '\' as '/', relative to the model's folder and
    // reaching at most two folders above it; then, and for an absolute name, its file
    // name alone beside the model, one and two folders up, and in the folders at most
    // two levels below the model's folder and the one above it ("../textures/medres/").
    // A file name that differs only in case is taken where no exact one is found.
    Nearby,
};

// The path a companion file is read from, or why there is none (the text a caller shows
// in its status line, naming the file as the model does). Exactly one is set.
struct CompanionFile {
    std::string path;
    std::string error;

    bool found() const { return error.empty(); }
};

// Looks for the regular file `name` (as the model writes it) that the model at
// modelPath names. A directory, FIFO or device of that name is passed over.
CompanionFile findCompanion(std::string_view modelPath, std::string_view name, CompanionRule rule);

// The first `most` bytes at most of the regular file at path (kMaxPictureFileBytes for a
// picture), or nothing when it cannot be opened, is not a regular file, or is longer
// than `most` (a bigger file is no picture the decoder would take, and a cut .mtl would
// read as another one).
std::optional<FileBytes> readCompanion(const std::string& path, size_t most);

}  // namespace facetor
