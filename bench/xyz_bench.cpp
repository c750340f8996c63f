// Plain point files: a cloud of 5,000,000 coloured points (x y z, an intensity and
// r g b, as scanners write them) loaded through loadModel, which reads a big file in
// chunks without holding it, against the floor of reading the file and counting its
// lines; and its peak memory against the scene it makes.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "formats/registry.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

constexpr int kPoints = 5000000;

void writeCloud(const std::string& path) {
    if (fileSize(path) > 0) {
        return;
    }
    measureChild(
        [&]() {
            FILE* file = std::fopen(path.c_str(), "wb");
            if (file == nullptr) {
                return 1;
            }
            std::string buffer;
            char digits[32];
            auto number = [&](double v, int decimals) {
                auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v,
                                               std::chars_format::fixed, decimals);
                (void)ec;
                buffer.append(digits, end);
            };
            std::fprintf(file, "%d\n", kPoints);
            for (int i = 0; i < kPoints; ++i) {
                const double t = i * 0.001;
                number(636000.0 + 100.0 * std::cos(t), 6);
                buffer += ' ';
                number(849000.0 + 100.0 * std::sin(t * 1.1), 6);
                buffer += ' ';
                number(420.0 + 0.00001 * i, 6);
                buffer += ' ';
                buffer += std::to_string(i % 4096 - 2048);
                for (int k = 0; k < 3; ++k) {
                    buffer += ' ';
                    buffer += std::to_string((i * (k + 3)) % 256);
                }
                buffer += '\n';
                if (buffer.size() > (1 << 20)) {
                    std::fwrite(buffer.data(), 1, buffer.size(), file);
                    buffer.clear();
                }
            }
            std::fwrite(buffer.data(), 1, buffer.size(), file);
            std::fclose(file);
            return 0;
        },
        1);
}

}  // namespace

int main() {
    const std::string path = benchDataDir() + "/cloud.pts";
    writeCloud(path);
    const double sizeMb = fileMb(path);
    printHeader("PTS load: 5,000,000 points with intensity and colour, " +
                std::to_string(static_cast<int>(sizeMb)) + " MB");
    const MeasuredRun floor = measureFloor(path);
    const MeasuredRun ours = measureChild([&]() {
        const ModelLoad load = loadModel(path.c_str());
        if (!load.ok || load.model.scene.meshes.size() != 1 ||
            load.model.scene.meshes[0].vertexCount != kPoints) {
            return 1;
        }
        reportValue(meshesMb(load.model.scene));
        return 0;
    });
    printRun("floor (read file, count lines)", floor);
    printRun("loadModel", ours);
    printFloorTarget("loadModel", ours, floor);
    // The chunks are read through reused buffers: memory follows the scene, not the file.
    printLimit("loadModel peak memory (1.2 x scene + 64 MB)", ours.peakMb, 1.2 * ours.value + 64.0);
    return 0;
}
