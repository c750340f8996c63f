// Text formats: readObj against assimp and tinyobjloader, readVtk against the floor, and
// readDxf on a drawing of 2,000,000 3DFACE entities against assimp, all on the same
// generated model of about 1,000,000 vertices and 2,000,000 triangles.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/readers.h"

#ifdef FACETOR_HAVE_TINYOBJ
#include <tiny_obj_loader.h>
#endif

using namespace facetor;
using namespace facetor::bench;

namespace {

// Measures how fast and in how much memory three text model formats load, and prints the figures
// beside their marks. main first has the model files written to the bench data directory, where a
// later run finds and reuses them, then times one format after another. Each bench takes a floor
// run or another library's run as its yardstick, and does its loads in child processes so that one
// load's memory doesn't count towards the next. A load passes only with the expected number of
// triangles or meshes, so the file writers and the two constants here must agree.
constexpr int32_t kVertices = 1000000;
// The exact count that the loads are checked against. The files themselves hold as many triangles
// as the generator returns for kVertices, so a change to one constant needs a matching change to
// the other.
constexpr size_t kTriangles = 2000000;

// Buffered text output with numbers written by to_chars.
struct TextOut {
    // Owned by this object and closed in its destructor. It is null when fopen failed; output is
    // then dropped.
    FILE* file;
    std::string buffer;

    explicit TextOut(const std::string& path) : file(fopen(path.c_str(), "wb")) {}
    ~TextOut() {
        // Up to 1 MiB of text is still in the buffer here, so it has to be written before the file
        // is closed.
        flush();
        if (file != nullptr) {
            fclose(file);
        }
    }
    void flush() {
        if (file != nullptr) {
            fwrite(buffer.data(), 1, buffer.size(), file);
        }
        // Cleared even without a file, so that the buffer doesn't grow through a whole model when
        // nothing can be written.
        buffer.clear();
    }
    TextOut& text(std::string_view s) {
        buffer.append(s);
        // The check comes after the append, so the buffer may pass 1 MiB by the length of one
        // piece before it is written out.
        if (buffer.size() > (1 << 20)) {
            flush();
        }
        return *this;
    }
    TextOut& number(float v) {
        // Room for a sign, the point, six decimals and up to 24 digits before the point, far more
        // than model coordinates need.
        char digits[32];
        // to_chars ignores the locale, so the decimal separator is a point everywhere, and it
        // writes no closing NUL; the length comes from end. 0.5 becomes "0.500000", eight
        // characters.
        auto [end, ec] =
            std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 6);
        (void)ec;
        return text({digits, static_cast<size_t>(end - digits)});
    }
    TextOut& number(int32_t v) {
        // The longest value, -2147483648, takes 11 characters.
        char digits[16];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
        (void)ec;
        return text({digits, static_cast<size_t>(end - digits)});
    }
};

// The three files, written in a child so the parent stays small for the measurements.
void writeModels(const std::string& obj, const std::string& vtk, const std::string& dxf) {
    // All three files are written again unless each one is there and not empty. Their contents
    // aren't looked at, so after a change to the generator or to a writer below the old files must
    // be deleted for it to take effect.
    if (fileSize(obj) > 0 && fileSize(vtk) > 0 && fileSize(dxf) > 0) {
        return;
    }
    measureChild(
        [&]() {
            const GridMesh grid = generateGridMesh(kVertices);
            // The grid arrays are flat: three floats per vertex and three vertex indices per
            // triangle.
            const size_t vertexCount = grid.vertices.size() / 3;
            const size_t triangleCount = grid.triangles.size() / 3;
            {
                // Each writer lives in its own block, so its file is flushed and closed before the
                // next one opens and before the child returns.
                TextOut out(obj);
                out.text("# generated model\n");
                for (size_t i = 0; i < vertexCount; ++i) {
                    const float* v = &grid.vertices[3 * i];
                    out.text("v ").number(v[0]).text(" ").number(v[1]).text(" ").number(v[2]);
                    out.text("\n");
                }
                for (size_t t = 0; t < triangleCount; ++t) {
                    const int32_t* f = &grid.triangles[3 * t];
                    // OBJ counts vertices from 1 and the grid counts from 0, so triangle 0, 1, 2
                    // is written as "f 1 2 3".
                    out.text("f ").number(f[0] + 1).text(" ").number(f[1] + 1);
                    out.text(" ").number(f[2] + 1).text("\n");
                }
            }
            {
                TextOut out(vtk);
                out.text("# vtk DataFile Version 3.0\ngenerated model\nASCII\nDATASET POLYDATA\n");
                // The cast picks the int32_t overload; a size_t would be ambiguous between it and
                // the float one.
                out.text("POINTS ").number(static_cast<int32_t>(vertexCount)).text(" float\n");
                for (size_t i = 0; i < vertexCount; ++i) {
                    const float* v = &grid.vertices[3 * i];
                    out.number(v[0]).text(" ").number(v[1]).text(" ").number(v[2]).text("\n");
                }
                out.text("POLYGONS ").number(static_cast<int32_t>(triangleCount)).text(" ");
                // The second figure of POLYGONS is the total of integers in the list: a corner
                // count and three indices for each triangle, so 2,000,000 triangles give
                // 8,000,000.
                out.number(static_cast<int32_t>(triangleCount * 4)).text("\n");
                for (size_t t = 0; t < triangleCount; ++t) {
                    const int32_t* f = &grid.triangles[3 * t];
                    // VTK indices start at 0, so they go out unchanged after the corner count.
                    out.text("3 ").number(f[0]).text(" ").number(f[1]).text(" ").number(f[2]);
                    out.text("\n");
                }
            }
            {
                // Triangles as drawing programs write them: the fourth corner repeats the
                // third.
                static const char* const kCodes[4][3] = {{" 10\n", " 20\n", " 30\n"},
                                                         {" 11\n", " 21\n", " 31\n"},
                                                         {" 12\n", " 22\n", " 32\n"},
                                                         {" 13\n", " 23\n", " 33\n"}};
                TextOut out(dxf);
                out.text("  0\nSECTION\n  2\nENTITIES\n");
                for (size_t t = 0; t < triangleCount; ++t) {
                    const int32_t* f = &grid.triangles[3 * t];
                    out.text("  0\n3DFACE\n  8\n0\n");
                    for (int k = 0; k < 4; ++k) {
                        const float* v = &grid.vertices[3 * f[k < 3 ? k : 2]];
                        for (int axis = 0; axis < 3; ++axis) {
                            // The group code names both corner and axis: k = 2 with axis = 1 gives
                            // " 22", the y of the third corner. DXF puts the code and its value on
                            // separate lines.
                            out.text(kCodes[k][axis]).number(v[axis]).text("\n");
                        }
                    }
                }
                out.text("  0\nENDSEC\n  0\nEOF\n");
            }
            return 0;
        },
        1);
}

void benchObj(const std::string& path) {
    const double sizeMb = fileMb(path);
    printHeader("OBJ load: 1,000,000 vertices, 2,000,000 triangles, " +
                std::to_string(static_cast<int>(sizeMb)) + " MB");
    const MeasuredRun floor = measureFloor(path);
    // The expected triangle count goes along, so that a load which drops faces isn't taken for a
    // fast one.
    const MeasuredRun ours = measureSingleMeshLoad(readObj, path, static_cast<int32_t>(kTriangles));
    printRun("floor (read file, count lines)", floor);
    printRun("readObj", ours);
#ifdef FACETOR_HAVE_ASSIMP
    const MeasuredRun assimp = measureChild([&]() { return assimpImport(path); });
    printRun("assimp aiImportFile", assimp);
    // The other library's time comes first and ours second, so 6 s against 2 s is a ratio of 3.
    printRatio("readObj faster than assimp", assimp.seconds, ours.seconds, 3.0);
#endif
#ifdef FACETOR_HAVE_TINYOBJ
    const MeasuredRun tiny = measureChild([&]() {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn;
        std::string err;
        // The faces are triangles already, so no splitting is asked for.
        const bool ok =
            tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr,
                             /*triangulate=*/false);
        return ok && !shapes.empty() ? 0 : 1;
    });
    printRun("tinyobjloader LoadObj", tiny);
    printRatio("readObj faster than tinyobjloader", tiny.seconds, ours.seconds, 1.5);
#endif
    printFloorTarget("readObj", ours, floor);
    printLimit("readObj peak memory (file + 1.2 x mesh + 20 MB)", ours.peakMb,
               sizeMb + 1.2 * ours.value + 20.0);
}

void benchVtk(const std::string& path) {
    const double sizeMb = fileMb(path);
    printHeader("VTK load: 1,000,000 points, 2,000,000 triangles, " +
                std::to_string(static_cast<int>(sizeMb)) + " MB");
    const MeasuredRun floor = measureFloor(path);
    const MeasuredRun ours = measureSingleMeshLoad(readVtk, path, static_cast<int32_t>(kTriangles));
    printRun("floor (read file, count lines)", floor);
    printRun("readVtk", ours);
    printFloorTarget("readVtk", ours, floor);
    printLimit("readVtk peak memory (file + 1.2 x mesh + 20 MB)", ours.peakMb,
               sizeMb + 1.2 * ours.value + 20.0);
}

void benchDxf(const std::string& path) {
    const double sizeMb = fileMb(path);
    printHeader("DXF load: 2,000,000 3DFACE entities, " + std::to_string(static_cast<int>(sizeMb)) +
                " MB");
    const MeasuredRun floor = measureFloor(path, 1);
    const MeasuredRun ours = measureChild(
        [&]() {
            LoadResult result = readDxf(path.c_str());
            // Each 3DFACE becomes a mesh of its own, so the check counts meshes and the
            // single-mesh helper used for OBJ and VTK doesn't fit.
            return result.ok && result.scene.meshes.size() == kTriangles ? 0 : 1;
        },
        2);
    printRun("floor (read file, count lines)", floor);
    printRun("readDxf", ours);
    printRatio("readDxf time / floor", ours.seconds, floor.seconds);
#ifdef FACETOR_HAVE_ASSIMP
    const MeasuredRun assimp = measureChild([&]() { return assimpImport(path); }, 1);
    printRun("assimp aiImportFile", assimp);
    printRatio("readDxf faster than assimp", assimp.seconds, ours.seconds, 4.0);
    // This limit is relative to assimp's own peak, so it exists only in builds that have assimp.
    printLimit("readDxf peak memory (a third of assimp's)", ours.peakMb, assimp.peakMb / 3.0);
#endif
}

}  // namespace

// The most compact drawing of 1,000,000 three-corner faces: no layer, no fourth corner,
// one-digit numbers; 54 bytes a face, 54,000,000 bytes in all.
void benchCompactDxf(const std::string& path) {
    constexpr size_t kFaces = 1000000;
    // Written in this process rather than in a child: no grid is built, and the writer holds
    // little more than 1 MiB at a time.
    if (fileSize(path) <= 0) {
        TextOut out(path);
        for (size_t f = 0; f < kFaces; ++f) {
            // a and b stay within 0 to 8, so a + 1 and b + 1 are still one digit: face 80 has a =
            // 8 and b = 8 and reaches 9. The corners repeat every 81 faces, so the mesh count
            // below holds only if equal faces are kept apart.
            const auto a = static_cast<int32_t>(f % 9);
            const auto b = static_cast<int32_t>((f / 9) % 9);
            out.text("0\n3DFACE\n10\n").number(a).text("\n20\n").number(b).text("\n30\n0\n");
            out.text("11\n").number(a + 1).text("\n21\n").number(b).text("\n31\n0\n");
            out.text("12\n").number(a).text("\n22\n").number(b + 1).text("\n32\n0\n");
        }
        out.text("0\nEOF\n");
    }
    printHeader("DXF load: 1,000,000 three-corner 3DFACE entities, compact, " +
                std::to_string(static_cast<int>(fileMb(path))) + " MB");
    const MeasuredRun ours = measureChild(
        [&]() {
            LoadResult result = readDxf(path.c_str());
            // One mesh per face again, here with faces that have no fourth corner and no SECTION
            // line before them.
            return result.ok && result.scene.meshes.size() == kFaces ? 0 : 1;
        },
        2);
    printRun("readDxf", ours);
    printf("  %-52s %s\n", "compact drawing loads", ours.status == 0 ? "ok" : "MISSED");
}

int main() {
    const std::string dir = benchDataDir();
    const std::string obj = dir + "/model.obj";
    const std::string vtk = dir + "/model.vtk";
    const std::string dxf = dir + "/model.dxf";
    // Has to come first, as the benches only read these three files. The compact drawing is made
    // by its own bench.
    writeModels(obj, vtk, dxf);
    benchObj(obj);
    benchVtk(vtk);
    benchDxf(dxf);
    benchCompactDxf(dir + "/compact.dxf");
    // Missed marks show in the printed lines; the exit status doesn't carry them.
    return 0;
}
