// Peak memory and time of a big model's load: loadModel on 16,000,000-triangle OBJ, OFF,
// VTK, STL (binary and text) and PLY (binary and ASCII) files and a 20,000,000-point
// binary PLY, which reads a file of a streaming reader through reused slices, against the
// file read whole and then parsed, and against a 4-thread read of the file into a fresh
// buffer. The peak is measured against the scene's own bytes plus 64 MiB, the time on
// four cores against one and a half times that read; one core against the whole-file
// reading; binary STL and PLY on eight cores against three times faster than one.
// Arguments, when given, name the formats to run (e.g. "STL").

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/off.h"
#include "formats/readers.h"
#include "formats/registry.h"
#include "streamed_load.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

// The OFF and VTK forms of the OBJ torus, written in a child so the parent stays small.
void writeOffAndVtk(const std::string& obj, const std::string& off, const std::string& vtk) {
    if (fileSize(off) > 0 && fileSize(vtk) > 0) {
        return;
    }
    measureChild(
        [&]() {
            const ModelLoad load = loadModel(obj.c_str());
            if (!load.ok) {
                return 1;
            }
            const Scene& scene = load.model.scene;
            if (!writeOff(scene, off.c_str())) {
                return 1;
            }
            const Mesh& mesh = scene.meshes[0];
            const auto vertices = scene.vertices(mesh);
            const auto polygons = scene.polygons(mesh);
            FILE* out = std::fopen(vtk.c_str(), "wb");
            if (out == nullptr) {
                return 1;
            }
            std::fprintf(out, "# vtk DataFile Version 3.0\ntorus\nASCII\nDATASET POLYDATA\n");
            std::fprintf(out, "POINTS %zu float\n", vertices.size() / 3);
            for (size_t i = 0; i + 2 < vertices.size(); i += 3) {
                std::fprintf(out, "%f %f %f\n", static_cast<double>(vertices[i]),
                             static_cast<double>(vertices[i + 1]),
                             static_cast<double>(vertices[i + 2]));
            }
            std::fprintf(out, "POLYGONS %zu %zu\n", polygons.size() / 3, polygons.size() / 3 * 4);
            for (size_t i = 0; i + 2 < polygons.size(); i += 3) {
                std::fprintf(out, "3 %d %d %d\n", polygons[i], polygons[i + 1], polygons[i + 2]);
            }
            return std::fclose(out) == 0 ? 0 : 1;
        },
        1);
}

// The OBJ torus as binary and text STL, written in a child so the parent stays small.
void writeStls(int32_t vertices, const std::string& binary, const std::string& text) {
    if (fileSize(binary) > 0 && fileSize(text) > 0) {
        return;
    }
    measureChild(
        [&]() {
            const GridMesh m = generateGridMesh(vertices);
            FILE* bin = std::fopen(binary.c_str(), "wb");
            FILE* txt = std::fopen(text.c_str(), "wb");
            if (bin == nullptr || txt == nullptr) {
                return 1;
            }
            char header[80] = "binary torus";
            std::fwrite(header, 1, sizeof header, bin);
            const auto count = static_cast<uint32_t>(m.triangles.size() / 3);
            std::fwrite(&count, 4, 1, bin);
            std::fprintf(txt, "solid torus\n");
            for (size_t t = 0; t < m.triangles.size(); t += 3) {
                unsigned char facet[50] = {};
                const float normal[3] = {0, 0, 1};
                std::memcpy(facet, normal, 12);
                std::fprintf(txt, "  facet normal 0 0 1\n    outer loop\n");
                for (size_t k = 0; k < 3; ++k) {
                    const float* v = &m.vertices[3 * static_cast<size_t>(m.triangles[t + k])];
                    std::memcpy(facet + 12 + 12 * k, v, 12);
                    std::fprintf(txt, "      vertex %.7g %.7g %.7g\n", static_cast<double>(v[0]),
                                 static_cast<double>(v[1]), static_cast<double>(v[2]));
                }
                std::fprintf(txt, "    endloop\n  endfacet\n");
                std::fwrite(facet, 1, sizeof facet, bin);
            }
            std::fprintf(txt, "endsolid torus\n");
            const bool written = std::fclose(bin) == 0;
            return std::fclose(txt) == 0 && written ? 0 : 1;
        },
        1);
}

// PLY files of a grid of `vertices` vertices (twice as many triangles), binary and ASCII,
// and a binary cloud of `points` points of x, y, z alone, written in a child.
void writePlys(int vertices, int points, const std::string& binary, const std::string& text,
               const std::string& cloud) {
    if (fileSize(binary) > 0 && fileSize(text) > 0 && fileSize(cloud) > 0) {
        return;
    }
    measureChild(
        [&]() {
            const int side = 2000;
            const int rows = vertices / side;
            const int triangles = 2 * (side - 1) * (rows - 1);
            FILE* bin = std::fopen(binary.c_str(), "wb");
            FILE* txt = std::fopen(text.c_str(), "wb");
            FILE* pts = std::fopen(cloud.c_str(), "wb");
            if (bin == nullptr || txt == nullptr || pts == nullptr) {
                return 1;
            }
            for (FILE* f : {bin, txt}) {
                std::fprintf(f,
                             "ply\nformat %s 1.0\nelement vertex %d\nproperty float x\n"
                             "property float y\nproperty float z\nelement face %d\n"
                             "property list uchar int vertex_indices\nend_header\n",
                             f == bin ? "binary_little_endian" : "ascii", side * rows, triangles);
            }
            std::fprintf(pts,
                         "ply\nformat binary_little_endian 1.0\nelement vertex %d\n"
                         "property float x\nproperty float y\nproperty float z\nend_header\n",
                         points);
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < side; ++c) {
                    const float v[3] = {static_cast<float>(c) * 0.25f,
                                        static_cast<float>(r) * 0.25f,
                                        static_cast<float>((r * 7 + c * 3) % 11) * 0.125f};
                    std::fwrite(v, 4, 3, bin);
                    std::fprintf(txt, "%g %g %g\n", static_cast<double>(v[0]),
                                 static_cast<double>(v[1]), static_cast<double>(v[2]));
                }
            }
            for (int r = 0; r + 1 < rows; ++r) {
                for (int c = 0; c + 1 < side; ++c) {
                    const int a = r * side + c;
                    const int quad[2][3] = {{a, a + 1, a + side}, {a + 1, a + side + 1, a + side}};
                    for (const auto& t : quad) {
                        const unsigned char three = 3;
                        std::fwrite(&three, 1, 1, bin);
                        std::fwrite(t, 4, 3, bin);
                        std::fprintf(txt, "3 %d %d %d\n", t[0], t[1], t[2]);
                    }
                }
            }
            for (int i = 0; i < points; ++i) {
                const float v[3] = {static_cast<float>(i % 4096), static_cast<float>(i / 4096),
                                    static_cast<float>(i % 13)};
                std::fwrite(v, 4, 3, pts);
            }
            const bool written = std::fclose(bin) == 0 && std::fclose(pts) == 0;
            return std::fclose(txt) == 0 && written ? 0 : 1;
        },
        1);
}

// Whether the arguments, if any, name the format.
bool chosen(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strstr(name, argv[i]) != nullptr) {
            return true;
        }
    }
    return argc < 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string base = benchDataDir() + "/stream16m";
    if (chosen(argc, argv, "OBJ OFF VTK")) {
        writeGridObj(base + ".obj", 8000000);
    }
    if (chosen(argc, argv, "OFF VTK")) {
        writeOffAndVtk(base + ".obj", base + ".off", base + ".vtk");
    }
    if (chosen(argc, argv, "binary STL text STL")) {
        writeStls(8000000, base + "_binary.stl", base + "_text.stl");
    }
    if (chosen(argc, argv, "binary PLY ASCII PLY point PLY")) {
        writePlys(8000000, 20000000, base + "_binary.ply", base + "_ascii.ply",
                  base + "_points.ply");
    }
    const std::vector<int> cpus = allowedCpus();
    struct Format {
        const char* name;
        const char* ending;
        Parse parse;
    };
    for (const Format& format :
         {Format{"OBJ", ".obj", parseObj}, Format{"OFF", ".off", parseOff},
          Format{"VTK", ".vtk", parseVtk}, Format{"binary STL", "_binary.stl", parseStl},
          Format{"text STL", "_text.stl", parseStl}, Format{"binary PLY", "_binary.ply", parsePly},
          Format{"ASCII PLY", "_ascii.ply", parsePly},
          Format{"20M-point binary PLY", "_points.ply", parsePly}}) {
        if (!chosen(argc, argv, format.name)) {
            continue;
        }
        const std::string path = base + format.ending;
        printHeader((std::strstr(format.name, "point") != nullptr ? std::string()
                                                                  : std::string("16M-triangle ")) +
                    format.name + " (" + std::to_string(static_cast<int>(fileMb(path))) + " MB)");
        const MeasuredRun streamed1 = printStreamedLoads(path, format.parse, cpus);
        if (std::strcmp(format.name, "binary STL") == 0 ||
            std::strcmp(format.name, "binary PLY") == 0) {
            const MeasuredRun streamed8 = measureLoad(path, format.parse, cpus, 8, true);
            printRun("loadModel, 8 cores", streamed8);
            printTimeLimit("8-core time against a third of 1-core", streamed8.seconds,
                           streamed1.seconds / 3.0);
        }
    }
    return 0;
}
