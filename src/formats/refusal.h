// The one builder of a reader's refusals: "File, PATH, is not a valid FMT file: WHY."
// with where the fault lies when the reader knows it (a line for text formats, a byte
// offset for binary ones), or the bare "File, PATH, is not a valid FMT file." for a
// file that is not of the format at all. A file that is sound but needs something
// facetor does not read is told apart: "File, PATH, needs WHAT, which facetor cannot show."
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scene/mesh.h"

namespace facetor {

// The message text (with the log's line end).
std::string invalidFileText(const char* path, std::string_view format, std::string_view why);
std::string invalidFileTextAtByte(const char* path, std::string_view format, std::string_view why,
                                  size_t offset);
std::string invalidFileTextAtLine(const char* path, std::string_view format, std::string_view why,
                                  size_t line);
// WHY followed by " (WHERE)", for places of other kinds ("at the end of the file").
std::string invalidFileTextWhere(const char* path, std::string_view format, std::string_view why,
                                 const std::string& where);

// "File, PATH, needs WHAT, which facetor cannot show." (with the log's line end), for a
// valid file that relies on a feature no reader implements.
std::string cannotShowFileText(const char* path, std::string_view what);

// "File, PATH, is not a valid FMT file."
LoadResult refuseNotFormat(const char* path, std::string_view format);
// "File, PATH, is not a valid FMT file: WHY."
LoadResult refuse(const char* path, std::string_view format, std::string_view why);
// "File, PATH, is not a valid FMT file: WHY (at byte N)."
LoadResult refuseAtByte(const char* path, std::string_view format, std::string_view why,
                        size_t offset);
// "File, PATH, is not a valid FMT file: WHY (line N)."
LoadResult refuseAtLine(const char* path, std::string_view format, std::string_view why,
                        size_t line);

}  // namespace facetor
