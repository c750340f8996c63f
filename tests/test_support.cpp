#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace facetor::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "facetor-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path = made != nullptr ? made : "";
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path.empty()) {
        std::filesystem::remove_all(path, ignored);
    }
}

void writeFile(const std::string& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

void writeFile(const std::string& path, std::span<const std::byte> contents) {
    writeFile(path,
              std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

LoadResult parseQuietly(ParseBytes parse, std::span<const std::byte> bytes, const char* path,
                        std::string* log) {
    testing::internal::CaptureStderr();
    LoadResult r = parse(bytes, path);
    const std::string out = testing::internal::GetCapturedStderr();
    if (log != nullptr) {
        *log = out;
    }
    return r;
}

Mesh onlyMesh(const LoadResult& r) {
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.meshes.size(), 1u);
    return r.meshes.empty() ? Mesh{} : r.meshes[0];
}

std::vector<int32_t> indicesOf(const Mesh& mesh, int32_t i) {
    const auto p = mesh.polygon(i);
    return {p.begin(), p.end()};
}

std::vector<std::vector<int32_t>> polygonsOf(const Mesh& mesh) {
    std::vector<std::vector<int32_t>> out;
    for (int32_t i = 0; i < mesh.polygonCount; ++i) {
        out.push_back(indicesOf(mesh, i));
    }
    return out;
}

void forEachPrefix(std::span<const std::byte> whole,
                   const std::function<void(std::span<const std::byte>)>& check, size_t shortest,
                   size_t longest) {
    for (size_t n = shortest; n <= std::min(longest, whole.size()); ++n) {
        SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
        std::unique_ptr<std::byte[]> copy(new std::byte[n]);
        if (n > 0) {
            std::memcpy(copy.get(), whole.data(), n);
        }
        check({copy.get(), n});
    }
}

int runCommand(const std::string& command, std::string* outText) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        text.append(chunk, got);
    }
    const int status = pclose(pipe);
    if (outText != nullptr) {
        *outText = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace facetor::test
