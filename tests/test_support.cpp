/*
 * Helpers for tests that load models: scratch files, comparable copies of what a parser read, and
 * FIFOs and small file systems for input and output that misbehave. A parser's LoadResult becomes
 * a Read, which keeps the scene and a separate copy of its meshes; the comparing functions work on
 * those copies, and sceneOf turns copies back into a scene. A FifoReader drains a FIFO in a child
 * process and hands over what arrived when finish is called. The mounts of SmallFileSystem need
 * root and live in a mount namespace entered once per process.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "scene/scene_builder.h"

namespace facetor::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "facetor-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a string it may write to.
    char* made = mkdtemp(pattern.data());
    // An empty path marks failure, and the destructor then removes nothing.
    path = made != nullptr ? made : "";
}

TempDir::~TempDir() {
    // With an error code to fill, remove_all reports a failure there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    if (!path.empty()) {
        std::filesystem::remove_all(path, ignored);
    }
}

void writeFile(const std::string& path, std::string_view contents) {
    // The stream closes when the function returns, so the file can be read back straight away.
    std::ofstream out(path, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

void writeFile(const std::string& path, std::span<const std::byte> contents) {
    writeFile(path,
              std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

// A file that can't be opened gives an empty string, the same as an empty file; callers that must
// tell them apart can ask fileExists.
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

// Finds the start by adding the sizes before i, a negative size counting as 0. Sizes 3, 4, 3 put
// polygon 2 at index 7 with 3 entries. i must be below the polygon count and its own size not
// negative. The span points into this mesh, so it must not outlive it.
std::span<const int32_t> MeshCopy::polygon(int32_t i) const {
    size_t start = 0;
    for (int32_t k = 0; k < i; ++k) {
        start += static_cast<size_t>(std::max<int16_t>(polygonSizes[k], 0));
    }
    return {polygons.data() + start, static_cast<size_t>(polygonSizes[i])};
}

// Copies the mesh's ranges out of the scene's shared arrays, so the result stays valid after the
// scene is gone. A mesh without colours gives an empty vertexColors, which sceneOf checks for.
MeshCopy copyOf(const Scene& scene, const Mesh& mesh) {
    MeshCopy copy;
    copy.vertexCount = mesh.vertexCount;
    copy.polygonCount = mesh.polygonCount;
    const auto vertices = scene.vertices(mesh);
    const auto polygons = scene.polygons(mesh);
    const auto sizes = scene.polygonSizes(mesh);
    copy.vertices.assign(vertices.begin(), vertices.end());
    copy.polygons.assign(polygons.begin(), polygons.end());
    copy.polygonSizes.assign(sizes.begin(), sizes.end());
    const auto colors = scene.vertexColors(mesh);
    copy.vertexColors.assign(colors.begin(), colors.end());
    copy.centerOfMass = mesh.centerOfMass;
    copy.bounds = mesh.bounds;
    copy.origin = mesh.origin;
    copy.transform = mesh.transform;
    return copy;
}

Read::Read(LoadResult result)
    : ok(result.ok), error(std::move(result.error)), scene(std::move(result.scene)) {
    // Walks the member scene, not the parameter, whose contents have been moved out by now.
    for (const Mesh& mesh : scene.meshes) {
        meshes.push_back(copyOf(scene, mesh));
    }
}

// Cuts the last byte position out of a message so that messages can be compared without it: "bad
// (at byte 12).\n" returns "bad.\n" and sets *at to 12. A message without one comes back
// unchanged, with *at at SIZE_MAX.
std::string withoutByte(const std::string& error, size_t* at) {
    const size_t open = error.rfind(" (at byte ");
    const size_t close = error.rfind(").\n");
    if (at != nullptr) {
        *at = SIZE_MAX;
    }
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return error;
    }
    if (at != nullptr) {
        *at = std::stoull(error.substr(open + 10, close - open - 10));
    }
    return error.substr(0, open) + error.substr(close + 1);
}

bool wholeMeshes(const Read& r) {
    for (const Mesh& mesh : r.scene.meshes) {
        if (!meshIsWhole(r.scene, mesh)) {
            return false;
        }
    }
    return true;
}

// Fills the meshes one at a time, between beginMesh and endMesh. Vertices and colours are flat
// lists of three values, so 12 values are announced as 4 vertices. The copies' bounds and centre
// of mass are not passed on.
Scene sceneOf(const std::vector<MeshCopy>& meshes, ModelFormat format) {
    SceneBuilder build(SIZE_MAX / 16);
    for (const MeshCopy& m : meshes) {
        EXPECT_TRUE(build.beginMesh());
        std::copy(m.vertices.begin(), m.vertices.end(), build.addVertices(m.vertices.size() / 3));
        std::copy(m.polygons.begin(), m.polygons.end(), build.addIndices(m.polygons.size()));
        std::copy(m.polygonSizes.begin(), m.polygonSizes.end(),
                  build.addPolygonSizes(m.polygonSizes.size()));
        // A mesh without colours makes no call for them at all.
        if (!m.vertexColors.empty()) {
            std::copy(m.vertexColors.begin(), m.vertexColors.end(),
                      build.addColors(m.vertexColors.size() / 3));
        }
        build.mesh().origin = m.origin;
        build.mesh().transform = m.transform;
        build.endMesh();
    }
    Scene scene = build.finish().scene;
    scene.format = format;
    return scene;
}

Read parseQuietly(ParseBytes parse, std::span<const std::byte> bytes, const char* path,
                  std::string* log) {
    // GoogleTest allows one capture of stderr at a time, so `parse` must not start its own, and
    // the capture is ended before anything is returned.
    testing::internal::CaptureStderr();
    LoadResult r = parse(bytes, path);
    const std::string out = testing::internal::GetCapturedStderr();
    if (log != nullptr) {
        *log = out;
    }
    return r;
}

MeshCopy onlyMesh(const Read& r) {
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.meshes.size(), 1u);
    // The checks above don't stop the test, so a reading without meshes gives an empty mesh
    // instead of an access past the end.
    return r.meshes.empty() ? MeshCopy{} : r.meshes[0];
}

std::vector<int32_t> indicesOf(const MeshCopy& mesh, int32_t i) {
    const auto p = mesh.polygon(i);
    return {p.begin(), p.end()};
}

std::vector<std::vector<int32_t>> polygonsOf(const MeshCopy& mesh) {
    std::vector<std::vector<int32_t>> out;
    for (int32_t i = 0; i < mesh.polygonCount; ++i) {
        out.push_back(indicesOf(mesh, i));
    }
    return out;
}

namespace {

// Compares bytes, not values: a NaN equals the same NaN, while 0.0 and -0.0 differ. Empty vectors
// skip memcmp, as their data pointer may be null.
template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <typename T, size_t N>
bool sameBits(const std::array<T, N>& a, const std::array<T, N>& b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

}  // namespace

// The ASSERT lines leave only this function, so the caller runs on after a failure. The mesh
// counts are compared before the loop because it indexes both lists.
void expectSameReading(const Read& got, const Read& want, const std::string& what) {
    ASSERT_EQ(got.ok, want.ok) << what << "\n" << got.error << want.error;
    EXPECT_EQ(got.error, want.error) << what;
    ASSERT_EQ(got.meshes.size(), want.meshes.size()) << what;
    for (size_t i = 0; i < want.meshes.size(); ++i) {
        const MeshCopy& a = got.meshes[i];
        const MeshCopy& b = want.meshes[i];
        EXPECT_EQ(a.vertexCount, b.vertexCount) << what << ", mesh " << i;
        EXPECT_EQ(a.polygonCount, b.polygonCount) << what << ", mesh " << i;
        EXPECT_TRUE(sameBits(a.vertices, b.vertices)) << what << ", mesh " << i;
        EXPECT_TRUE(sameBits(a.polygons, b.polygons)) << what << ", mesh " << i;
        EXPECT_TRUE(sameBits(a.polygonSizes, b.polygonSizes)) << what << ", mesh " << i;
        EXPECT_TRUE(sameBits(a.vertexColors, b.vertexColors)) << what << ", mesh " << i;
        EXPECT_TRUE(sameBits(a.bounds, b.bounds)) << what << ", mesh " << i;
        EXPECT_TRUE(sameBits(a.centerOfMass, b.centerOfMass)) << what << ", mesh " << i;
    }
}

void forEachPrefix(std::span<const std::byte> whole,
                   const std::function<void(std::span<const std::byte>)>& check, size_t shortest,
                   size_t longest) {
    // Both ends are included: for 10 bytes, from 0 with no upper limit, `check` runs 11 times.
    for (size_t n = shortest; n <= std::min(longest, whole.size()); ++n) {
        SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
        // A heap block of exactly n bytes lets an address sanitizer catch a read past the prefix,
        // which inside `whole` would go unnoticed.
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
    // Reads to the end before pclose, since a command with much output would otherwise block on a
    // full pipe or be ended by it.
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        text.append(chunk, got);
    }
    const int status = pclose(pipe);
    if (outText != nullptr) {
        *outText = text;
    }
    // A command ended by a signal gives -1, like one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FifoReader::FifoReader(const std::string& fifoPath) : path(fifoPath), outPath(fifoPath + ".got") {
    int readyPipe[2];
    if (mkfifo(path.c_str(), 0600) != 0 || pipe(readyPipe) != 0) {
        return;
    }
    pid = fork();
    if (pid == 0) {
        // Opened without waiting for a writer; poll then waits for the first data or for
        // a writer that came and went, and plain reads take the rest up to the end.
        const int in = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // One byte tells the constructor whether both files opened, so `ready` is not set before
        // the child can take data.
        const char opened = in >= 0 && out >= 0 ? 1 : 0;
        (void)!write(readyPipe[1], &opened, 1);
        if (opened == 0) {
            // _exit leaves out the exit handlers and buffered output that the child inherited from
            // the test program.
            _exit(1);
        }
        pollfd wait{in, POLLIN, 0};
        while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
        }
        // Clears O_NONBLOCK, so a read waits while a writer pauses instead of failing with EAGAIN.
        fcntl(in, F_SETFL, 0);
        char chunk[65536];
        for (;;) {
            const ssize_t got = read(in, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0 || write(out, chunk, static_cast<size_t>(got)) != got) {
                break;
            }
        }
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of waiting forever.
    close(readyPipe[1]);
    char opened = 0;
    ready = pid > 0 && read(readyPipe[0], &opened, 1) == 1 && opened == 1;
    close(readyPipe[0]);
    // A read end of the parent's own, through which finish can reach this same FIFO even if its
    // name is replaced.
    held = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

FifoReader::~FifoReader() {
    if (held >= 0) {
        close(held);
    }
    if (pid > 0) {
        // Only when finish was not called: the child may be waiting for a writer that never comes.
        // waitpid then clears the ended process away.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string FifoReader::finish() {
    // A writer that comes and goes tells the reader the end has come, also when the
    // FIFO was never written (or was replaced by another file under its name).
    if (held >= 0) {
        const std::string again = "/proc/self/fd/" + std::to_string(held);
        // Opening a FIFO for writing without waiting fails when nobody reads it; `held` is such a
        // reader, so it must stay open until after this line.
        const int writer = open(again.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            close(writer);
        }
        close(held);
        held = -1;
    }
    if (pid > 0) {
        // The child has written its last bytes once it has ended, so the file is read only after
        // this.
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    return readFile(outPath);
}

namespace {

// Mounts made by a test stay inside its own process: a namespace of its own, with the
// mounts it copied kept from passing anything back.
void enterOwnMountNamespace() {
    static const bool entered = unshare(CLONE_NEWNS) == 0 &&
                                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    (void)entered;
}

}  // namespace

SmallFileSystem::SmallFileSystem(const std::string& folder, size_t bytes) : path(folder) {
    // mkdir also fails when the folder exists, so it must be a new one; `mounted` tells the test
    // whether the mount worked.
    if (geteuid() != 0 || mkdir(path.c_str(), 0755) != 0) {
        return;
    }
    enterOwnMountNamespace();
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted) {
        // Detaching works even while a file in it is still open.
        umount2(path.c_str(), MNT_DETACH);
    }
}

bool SmallFileSystem::remountReadOnly() {
    // A remount sets the flags anew, so the two from the first mount are repeated to keep them.
    return mounted && mount(nullptr, path.c_str(), nullptr,
                            MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

// Writes until the file system refuses, so it belongs on one of limited size. The filler file
// stays and keeps the space taken.
void SmallFileSystem::fill(const std::string& fillerPath) {
    const int fd = open(fillerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return;
    }
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    // The last partial block.
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
}

bool returnsWithoutWaiting(const std::string& fifoPath, const std::function<void()>& read) {
    if (mkfifo(fifoPath.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make the FIFO " << fifoPath;
        return false;
    }
    // The async policy forces a thread of its own; a deferred call would never report ready, and
    // the loop below would not end.
    std::future<void> done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        done.get();
        return true;
    }
    // Each writer that comes and goes ends one open or read that waits on the FIFO.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            close(writer);
        }
    }
    done.get();
    return false;
}

// Empty when the test can run, otherwise the reason to give for skipping it.
std::string needsRoot() {
    return geteuid() == 0 ? std::string() : std::string("needs root (mknod, mount)");
}

}  // namespace facetor::test
