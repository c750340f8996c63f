// Builds ZIP archives in memory for tests and fuzz seeds: each entry's name and bytes,
// deflated or stored, written by libzip as any packager would.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace facetor::test {

struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = true;
};

// The archive's bytes, or nothing when libzip cannot write it.
inline std::vector<std::byte> zipOf(const std::vector<ZipEntry>& entries) {
    std::vector<std::byte> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (buffer == nullptr) {
        return out;
    }
    zip_source_keep(buffer);
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        zip_source_free(buffer);
        return out;
    }
    for (const ZipEntry& entry : entries) {
        zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(data);
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        return out;
    }
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        out.resize(size > 0 ? static_cast<size_t>(size) : 0);
        const zip_int64_t got = zip_source_read(buffer, out.data(), out.size());
        out.resize(got > 0 ? static_cast<size_t>(got) : 0);
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

// The package relationships that name the model part at target.
inline std::string relationsFor(const std::string& target) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Target=")" +
           target +
           R"(" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>)"
           R"(</Relationships>)";
}

// A package of a model part at 3D/3dmodel.model and any further entries.
inline std::vector<std::byte> packageOf(const std::string& model, std::vector<ZipEntry> more = {}) {
    std::vector<ZipEntry> entries = {{"_rels/.rels", relationsFor("/3D/3dmodel.model")},
                                     {"3D/3dmodel.model", model}};
    for (ZipEntry& entry : more) {
        entries.push_back(std::move(entry));
    }
    return zipOf(entries);
}

}  // namespace facetor::test
