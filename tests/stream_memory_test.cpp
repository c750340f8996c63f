// The heap a load holds at its peak: a big text file read by a reader that streams takes
// the scene's arrays and a few reused slices, never a buffer of the file's size. Every
// heap block of this test program is counted by the allocation functions below, which
// stand in for the C library's (not in a sanitizer build, whose own allocator must
// stay).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/registry.h"
#include "glb_fixture.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define FACETOR_COUNTS_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Kept apart from the line above because a compiler without __has_feature could not parse a call
// of it in the same condition.
#define FACETOR_COUNTS_HEAP 0
#endif
#endif
#ifndef FACETOR_COUNTS_HEAP
// Reached only when neither test above found the sanitizer, so a plain build counts and the tests
// run.
#define FACETOR_COUNTS_HEAP 1
#endif

namespace {

// Bytes in the blocks now held. Threads of a load allocate at once, so the counters are atomic,
// and their constant initial values are in place before malloc is first called, well ahead of
// main.
std::atomic<size_t> liveBytes{0};
// The highest liveBytes seen since loadOnFourThreads last set it back.
std::atomic<size_t> peakBytes{0};

}  // namespace

#if FACETOR_COUNTS_HEAP
namespace {

// Adds the block's usable size, not the size asked for, because noteFreed can ask for that same
// number again and no table of sizes is needed. Nothing here may allocate, or malloc would call
// itself without end.
void noteAllocated(void* p) {
    if (p == nullptr) {
        return;
    }
    // fetch_add gives the total from before the addition, so the size is added once more to get
    // the new one.
    const size_t live = liveBytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = peakBytes.load();
    // A failed exchange loads the current peak into `peak`, and the condition is tested again.
    // With live 120 and peak 100, if another thread stores 130 first, the exchange fails, peak
    // becomes 130 and the loop ends without lowering it.
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
}

// Must run while the block is still held, since malloc_usable_size reads the block's own
// bookkeeping.
void noteFreed(void* p) {
    if (p != nullptr) {
        liveBytes.fetch_sub(malloc_usable_size(p));
    }
}

}  // namespace

extern "C" {
// The C library's own entry points. The replacements below forward to them, as calling malloc or
// free by name would lead back into this file.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    noteAllocated(p);
    return p;
}
void* calloc(size_t count, size_t n) {
    void* p = __libc_calloc(count, n);
    noteAllocated(p);
    return p;
}
void* realloc(void* old, size_t n) {
    // Subtracted first, because after the call the old block may be gone and its size can't be
    // asked for.
    noteFreed(old);
    void* p = __libc_realloc(old, n);
    // A failed call with n above 0 leaves the old block in place, so its size is added back. With
    // n of 0 a null result means the old block was freed, and noteAllocated ignores the null.
    noteAllocated(p != nullptr || n == 0 ? p : old);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    noteAllocated(p);
    return p;
}
void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    noteAllocated(p);
    return p;
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    if (p == nullptr) {
        // The error is the return value, as POSIX has it, and *out stays untouched.
        return ENOMEM;
    }
    noteAllocated(p);
    *out = p;
    return 0;
}
void free(void* p) {
    // Counted before the release, for the reason given at noteFreed.
    noteFreed(p);
    __libc_free(p);
}
}
#endif

namespace facetor {
namespace {

// Counts capacity, not size, because reserved room takes heap too: 1000 elements of 4 bytes
// reserved give 4000, however few are in use. sizeof does not evaluate array[0], so an empty array
// is fine.
template <typename T>
size_t bytesOf(const T& array) {
    return array.capacity() * sizeof(array[0]);
}

// The bytes of the scene's own arrays.
size_t sceneBytesOf(const Scene& scene) {
    return bytesOf(scene.allVertices) + bytesOf(scene.allPolygons) +
           bytesOf(scene.allPolygonSizes) + bytesOf(scene.allVertexColors);
}

// Loads path on four threads; growth is how far the heap's peak rose above where it was.
ModelLoad loadOnFourThreads(const std::string& path, size_t& growth) {
    // A fixed thread count keeps the memory for slices from depending on the machine. It is set
    // before the first reading, so what setenv allocates is not part of growth.
    setenv("FACETOR_THREADS", "4", 1);
    const size_t before = liveBytes.load();
    // Drops the peak left by earlier work, such as building the file's text. From here it can only
    // rise, so the subtraction below can't wrap.
    peakBytes.store(before);
    ModelLoad load = loadModel(path.c_str());
    growth = peakBytes.load() - before;
    unsetenv("FACETOR_THREADS");
    return load;
}

// Big texts of plain vertex and triangle lines.
std::string bigObj(int vertices) {
    std::string text;
    text.reserve(static_cast<size_t>(vertices) * 50);
    for (int i = 0; i < vertices; ++i) {
        text += "v " + std::to_string(i % 1000) + ".125 " + std::to_string(i / 1000) + ".5 " +
                std::to_string(i % 7) + "\n";
        if (i >= 2) {
            text += "f " + std::to_string(i - 1) + " " + std::to_string(i) + " " +
                    std::to_string(i + 1) + "\n";
        }
    }
    return text;
}

// Indices start at 0 here, so the first triangle is "3 0 1 2". The header promises vertices - 2
// triangles, which the second loop writes by starting at 2; the count must be at least 2.
std::string bigOff(int vertices) {
    std::string text =
        "OFF\n" + std::to_string(vertices) + " " + std::to_string(vertices - 2) + " 0\n";
    text.reserve(static_cast<size_t>(vertices) * 50);
    for (int i = 0; i < vertices; ++i) {
        text += std::to_string(i % 1000) + ".125 " + std::to_string(i / 1000) + ".5 " +
                std::to_string(i % 7) + "\n";
    }
    for (int i = 2; i < vertices; ++i) {
        text += "3 " + std::to_string(i - 2) + " " + std::to_string(i - 1) + " " +
                std::to_string(i) + "\n";
    }
    return text;
}

std::string bigVtk(int vertices) {
    std::string text = "# vtk DataFile Version 3.0\nbig\nASCII\nDATASET POLYDATA\nPOINTS " +
                       std::to_string(vertices) + " float\n";
    text.reserve(static_cast<size_t>(vertices) * 50);
    for (int i = 0; i < vertices; ++i) {
        text += std::to_string(i % 1000) + ".125 " + std::to_string(i / 1000) + ".5 " +
                std::to_string(i % 7) + "\n";
    }
    // The second number counts the integers in the list, four a triangle: its size and three
    // indices. A million vertices give 999998 polygons and 3999992 integers.
    text += "POLYGONS " + std::to_string(vertices - 2) + " " + std::to_string(4 * (vertices - 2)) +
            "\n";
    for (int i = 2; i < vertices; ++i) {
        text += "3 " + std::to_string(i - 2) + " " + std::to_string(i - 1) + " " +
                std::to_string(i) + "\n";
    }
    return text;
}

TEST(StreamMemory, ABigTextLoadHoldsTheSceneAndNoCopyOfTheFile) {
    // Without the counting functions both counters stay at 0, and the bound on growth would pass
    // without measuring anything.
    if (!FACETOR_COUNTS_HEAP) {
        GTEST_SKIP() << "the sanitizer's allocator stays in place";
    }
    // How many copies of the file a load may hold beside the scene: none when streamed,
    // one when a name's reader finds nothing and the content's reads the file whole.
    struct Case {
        const char* name;
        std::string (*text)(int);
        size_t fileCopies;
    };
    // The last case puts OBJ text under a DXF name, the one case here that is allowed a copy of
    // the file.
    for (const Case& c : {Case{"big.obj", bigObj, 0}, Case{"big.off", bigOff, 0},
                          Case{"big.vtk", bigVtk, 0}, Case{"obj-inside.dxf", bigObj, 1}}) {
        test::TempDir dir;
        const std::string path = dir.file(c.name);
        size_t fileBytes = 0;
        {
            // The text lives only in this block, so it is released before the load and just its
            // size is kept for the bound.
            const std::string text = c.text(1000000);
            fileBytes = text.size();
            test::writeFile(path, text);
        }
        size_t growth = 0;
        const ModelLoad load = loadOnFourThreads(path, growth);
        ASSERT_TRUE(load.ok) << load.error;
        const Scene& scene = load.model.scene;
        // Three coordinates a vertex. A load that dropped vertices would hold less and could meet
        // the bound for the wrong reason.
        ASSERT_EQ(scene.allVertices.size(), size_t{3} * 1000000) << c.name;
        const size_t sceneBytes = sceneBytesOf(scene);
        // The slices of four threads take a few megabytes; the file is over 30.
        ASSERT_GT(fileBytes, size_t{30} << 20) << c.name;
        // The quarter is room for slices and small blocks. For a file of 32 MiB it is 8 MiB, so
        // one unexpected copy of the file would go over the bound.
        EXPECT_LT(growth, sceneBytes + c.fileCopies * fileBytes + fileBytes / 4)
            << c.name << ": file " << fileBytes << ", scene " << sceneBytes << ", peak " << growth;
    }
}

// A binary STL of `facets` facets and a text STL of one solid as big.
std::string bigBinaryStl(int facets) {
    // The header's 80 bytes are 'b', so the file does not start with "solid" as a text STL does.
    // With the count's 4 bytes and 50 a facet, 1500000 facets make 75000084 bytes.
    std::string bytes(80, 'b');
    // Writes the low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
    auto put32 = [&bytes](uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            bytes += static_cast<char>(v >> (8 * k) & 0xff);
        }
    };
    put32(static_cast<uint32_t>(facets));
    for (int i = 0; i < facets; ++i) {
        // Twelve floats a facet: the normal, then three corners. Facet 1002 gets 2.0 up to 7.5 in
        // steps of a half.
        for (int k = 0; k < 12; ++k) {
            float value = static_cast<float>(i % 1000) + static_cast<float>(k) * 0.5f;
            uint32_t word = 0;
            // Copies the float's bits into an integer for put32, which a cast would convert by
            // value.
            std::memcpy(&word, &value, sizeof word);
            put32(word);
        }
        // The two attribute bytes that end a facet's 50.
        bytes.append(2, '\0');
    }
    return bytes;
}

std::string bigTextStl(int facets) {
    std::string text = "solid big\n";
    // A facet with three-digit x and y takes 124 bytes, so 160 leaves room and the text is not
    // moved while it grows.
    text.reserve(static_cast<size_t>(facets) * 160);
    for (int i = 0; i < facets; ++i) {
        text += "facet normal 0 0 1\n outer loop\n";
        for (int k = 0; k < 3; ++k) {
            // The corners of a facet differ only in z, so its triangle has no area. The vertex
            // count checked below relies on the load keeping such triangles.
            text += "  vertex " + std::to_string(i % 1000) + ".125 " + std::to_string(i / 1000) +
                    ".5 " + std::to_string(k) + "\n";
        }
        text += " endloop\nendfacet\n";
    }
    return text + "endsolid big\n";
}

TEST(StreamMemory, ABigStlLoadHoldsTheSceneAndNoCopyOfTheFile) {
    if (!FACETOR_COUNTS_HEAP) {
        GTEST_SKIP() << "the sanitizer's allocator stays in place";
    }
    struct Case {
        const char* name;
        std::string (*contents)(int);
        int facets;
    };
    // The facet counts differ because a text facet takes more bytes than a binary one; both files
    // must pass the 60 MiB check.
    for (const Case& c :
         {Case{"binary.stl", bigBinaryStl, 1500000}, Case{"text.stl", bigTextStl, 550000}}) {
        test::TempDir dir;
        const std::string path = dir.file(c.name);
        size_t fileBytes = 0;
        {
            const std::string contents = c.contents(c.facets);
            fileBytes = contents.size();
            test::writeFile(path, contents);
        }
        size_t growth = 0;
        const ModelLoad load = loadOnFourThreads(path, growth);
        ASSERT_TRUE(load.ok) << load.error;
        const Scene& scene = load.model.scene;
        // Nine values a facet, since STL corners are not shared: 1500000 facets give 13500000.
        ASSERT_EQ(scene.allVertices.size(), size_t{9} * static_cast<size_t>(c.facets)) << c.name;
        const size_t sceneBytes = sceneBytesOf(scene);
        // Four threads' slices take about 16 megabytes; the file is over 60.
        ASSERT_GT(fileBytes, size_t{60} << 20) << c.name;
        // A third of more than 60 MiB is over 20, enough for the slices' 16, where a quarter could
        // be only 15.
        EXPECT_LT(growth, sceneBytes + fileBytes / 3)
            << c.name << ": file " << fileBytes << ", scene " << sceneBytes << ", peak " << growth;
    }
}

// A GLB of a strip of triangles over `vertices` vertices, 32-bit indices after the
// positions: packed floats, or interleaved with a colour each (16 bytes a vertex).
std::vector<std::byte> bigGlb(uint32_t vertices, bool interleaved) {
    test::ByteWriter bin;
    const size_t stride = interleaved ? 16 : 12;
    for (uint32_t i = 0; i < vertices; ++i) {
        bin.f32le(static_cast<float>(i % 1000)).f32le(static_cast<float>(i / 1000)).f32le(0.5f);
        if (interleaved) {
            // The first channel is the low byte of i, so it starts over after 255.
            bin.u8(static_cast<uint8_t>(i)).u8(9).u8(200).u8(255);
        }
    }
    // Where the positions end and the indices begin: 12000000 for a million packed vertices,
    // 16000000 interleaved.
    const size_t indexAt = bin.size();
    for (uint32_t i = 0; i + 2 < vertices; ++i) {
        bin.u32le(i).u32le(i + 1).u32le(i + 2);
    }
    // Matches the loop above for two vertices or more; below that the unsigned subtraction would
    // wrap.
    const uint32_t corners = 3 * (vertices - 2);
    const std::string count = std::to_string(vertices);
    // Built after the binary part because it states that part's lengths. The colour accessor is
    // written in both forms, but the primitive names it only when interleaved, where the colour
    // follows the position's 12 bytes.
    std::string json =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":)" + std::to_string(bin.size()) +
        R"(}],"bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(indexAt) +
        R"(,"byteStride":)" + std::to_string(stride) + R"(},{"buffer":0,"byteOffset":)" +
        std::to_string(indexAt) + R"(,"byteLength":)" + std::to_string(4 * size_t{corners}) +
        R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":)" + count +
        R"(,"type":"VEC3"},{"bufferView":1,"componentType":5125,"count":)" +
        std::to_string(corners) +
        R"(,"type":"SCALAR"},{"bufferView":0,"byteOffset":12,"componentType":5121,)" +
        R"("normalized":true,"count":)" + count +
        R"(,"type":"VEC4"}],"meshes":[{"primitives":[{"attributes":{"POSITION":0)" +
        (interleaved ? R"(,"COLOR_0":2)" : "") + R"(},"indices":1}]}]})";
    return test::glbOf(std::move(json), bin.bytes);
}

TEST(StreamMemory, ABigGlbLoadHoldsTheSceneAndNoCopyOfItsBinaryChunk) {
    if (!FACETOR_COUNTS_HEAP) {
        GTEST_SKIP() << "the sanitizer's allocator stays in place";
    }
    constexpr uint32_t kVertices = 1000000;
    for (const bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved ? "interleaved with colours" : "packed");
        test::TempDir dir;
        const std::string path = dir.file("big.glb");
        size_t fileBytes = 0;
        {
            const std::vector<std::byte> glb = bigGlb(kVertices, interleaved);
            fileBytes = glb.size();
            test::writeFile(path, glb);
        }
        size_t growth = 0;
        const ModelLoad load = loadOnFourThreads(path, growth);
        ASSERT_TRUE(load.ok) << load.error;
        const Scene& scene = load.model.scene;
        ASSERT_EQ(scene.allVertices.size(), size_t{3} * kVertices);
        // Three values a vertex although the file has four: the scene's colours carry no alpha.
        // The packed form must give none.
        ASSERT_EQ(scene.allVertexColors.size(), interleaved ? size_t{3} * kVertices : 0);
        const size_t sceneBytes = sceneBytesOf(scene);
        // The packed form is the smaller, with 12000000 bytes of positions and 11999976 of
        // indices, about 22.9 MiB.
        ASSERT_GT(fileBytes, size_t{20} << 20);
        EXPECT_LT(growth, sceneBytes + fileBytes / 4)
            << "file " << fileBytes << ", scene " << sceneBytes << ", peak " << growth;
    }
}

// A PLY of `vertices` vertices of x, y, z floats and, with faces, as many triangles: in
// binary, byte counts and 32-bit indices.
std::string bigPly(int vertices, bool faces, bool ascii) {
    if (ascii) {
        std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(vertices) +
                           "\nproperty float x\nproperty float y\nproperty float z\n";
        if (faces) {
            text += "element face " + std::to_string(vertices) +
                    "\nproperty list uchar int vertex_indices\n";
        }
        text += "end_header\n";
        text.reserve(static_cast<size_t>(vertices) * 40);
        for (int i = 0; i < vertices; ++i) {
            text += std::to_string(i % 1000) + " " + std::to_string(i / 1000) + " 0.5\n";
        }
        // Without faces the condition fails at once. The remainder wraps the last two triangles to
        // the start, so there are as many faces as vertices: with 5 vertices, face 4 is "3 4 0 1".
        for (int i = 0; faces && i < vertices; ++i) {
            text += "3 " + std::to_string(i) + " " + std::to_string((i + 1) % vertices) + " " +
                    std::to_string((i + 2) % vertices) + "\n";
        }
        return text;
    }
    test::ByteWriter w;
    w.text("ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertices) +
           "\nproperty float x\nproperty float y\nproperty float z\n");
    if (faces) {
        w.text("element face " + std::to_string(vertices) +
               "\nproperty list uchar int vertex_indices\n");
    }
    w.text("end_header\n");
    for (int i = 0; i < vertices; ++i) {
        w.f32le(static_cast<float>(i % 1000)).f32le(static_cast<float>(i / 1000)).f32le(0.5f);
    }
    for (int i = 0; faces && i < vertices; ++i) {
        // A face takes 13 bytes and a vertex 12, so the binary mesh of 2600000 vertices comes to
        // just over 65000000 bytes.
        w.u8(3).i32le(i).i32le((i + 1) % vertices).i32le((i + 2) % vertices);
    }
    // Built from pointer and length, because the binary data contains zero bytes that would end a
    // C string.
    return {reinterpret_cast<const char*>(w.bytes.data()), w.bytes.size()};
}

TEST(StreamMemory, ABigPlyLoadHoldsTheSceneAndNoCopyOfTheFile) {
    if (!FACETOR_COUNTS_HEAP) {
        GTEST_SKIP() << "the sanitizer's allocator stays in place";
    }
    struct Case {
        const char* name;
        int vertices;
        bool faces;
        bool ascii;
    };
    // The counts differ so that each file passes the 60 MiB check: points need more vertices than
    // a mesh, having no faces to fill the file.
    for (const Case& c :
         {Case{"mesh.ply", 2600000, true, false}, Case{"points.ply", 5500000, false, false},
          Case{"text-mesh.ply", 2000000, true, true},
          Case{"text-points.ply", 5000000, false, true}}) {
        test::TempDir dir;
        const std::string path = dir.file(c.name);
        size_t fileBytes = 0;
        {
            const std::string contents = bigPly(c.vertices, c.faces, c.ascii);
            fileBytes = contents.size();
            test::writeFile(path, contents);
        }
        size_t growth = 0;
        const ModelLoad load = loadOnFourThreads(path, growth);
        ASSERT_TRUE(load.ok) << load.error;
        const Scene& scene = load.model.scene;
        ASSERT_EQ(scene.allVertices.size(), size_t{3} * static_cast<size_t>(c.vertices)) << c.name;
        const size_t sceneBytes = sceneBytesOf(scene);
        // Four threads' slices take about 16 megabytes; the file is over 60.
        ASSERT_GT(fileBytes, size_t{60} << 20) << c.name;
        EXPECT_LT(growth, sceneBytes + fileBytes / 3)
            << c.name << ": file " << fileBytes << ", scene " << sceneBytes << ", peak " << growth;
    }
}

}  // namespace
}  // namespace facetor
