/*
 * Puts together the sentences with which readers turn a file down, and wraps them as failed loads.
 * Texts that call a file invalid grow from one shared opening, to which a reason and an optional
 * place are added. The refuse functions with a format hand the finished text to the one-argument
 * refuse. No state is kept between calls.
 */
#include "formats/refusal.h"

namespace facetor {

namespace {

// Leaves off the full stop and line end, so a caller can close the sentence or go on with a
// reason. path must not be null, since append reads it up to its terminator.
std::string head(const char* path, std::string_view format) {
    std::string text = "File, ";
    text.append(path).append(", is not a valid ").append(format).append(" file");
    return text;
}

std::string withWhere(const char* path, std::string_view format, std::string_view why,
                      const std::string& where) {
    std::string text = head(path, format);
    text.append(": ").append(why);
    if (!where.empty()) {
        text.append(" (").append(where).append(")");
    }
    return text + ".\n";
}

}  // namespace

std::string invalidFileText(const char* path, std::string_view format, std::string_view why) {
    return withWhere(path, format, why, {});
}

std::string invalidFileTextAtByte(const char* path, std::string_view format, std::string_view why,
                                  size_t offset) {
    return withWhere(path, format, why, "at byte " + std::to_string(offset));
}

std::string invalidFileTextAtLine(const char* path, std::string_view format, std::string_view why,
                                  size_t line) {
    return withWhere(path, format, why, "line " + std::to_string(line));
}

std::string invalidFileTextWhere(const char* path, std::string_view format, std::string_view why,
                                 const std::string& where) {
    return withWhere(path, format, why, where);
}

std::string cannotShowFileText(const char* path, std::string_view what) {
    std::string text = "File, ";
    text.append(path).append(", needs ").append(what).append(", which facetor cannot show.\n");
    return text;
}

LoadResult refuseNotFormat(const char* path, std::string_view format) {
    // Uses head directly, because withWhere would put a colon even before an empty reason.
    return refuse(head(path, format) + ".\n");
}

LoadResult refuse(const char* path, std::string_view format, std::string_view why) {
    // One argument picks the overload that takes finished text, so this does not call itself.
    return refuse(invalidFileText(path, format, why));
}

LoadResult refuseAtByte(const char* path, std::string_view format, std::string_view why,
                        size_t offset) {
    return refuse(invalidFileTextAtByte(path, format, why, offset));
}

LoadResult refuseAtLine(const char* path, std::string_view format, std::string_view why,
                        size_t line) {
    return refuse(invalidFileTextAtLine(path, format, why, line));
}

}  // namespace facetor
