// A load that follows others, as in the viewer (Open after Open, a reload when the file
// changes, the next file): the new model is read while the one before is still shown,
// and that one is freed when the new one is in. With the block cache on (as the viewer
// runs), the third load of the same 16,000,000-triangle OBJ starts on the pages the first
// one freed; with it off, every page it touches is fresh. The figure is the third load's
// time, best of five children each.
#include <chrono>
#include <cstdio>
#include <optional>

#include "bench_support.h"
#include "formats/registry.h"
#include "scene/block_cache.h"

using namespace facetor;
using namespace facetor::bench;

namespace {

MeasuredRun thirdLoad(const std::string& path, bool cacheOn) {
    return measureChild(
        [&]() {
            if (cacheOn) {
                setBlockCacheLimit(size_t{4} << 30);
            }
            std::optional<ModelLoad> shown = loadModel(path.c_str());
            std::optional<ModelLoad> next = loadModel(path.c_str());
            shown = std::move(next);  // the first is freed once the second is in
            next.reset();
            const auto start = std::chrono::steady_clock::now();
            next = loadModel(path.c_str());
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            reportValue(took.count());
            return shown->ok && next->ok ? 0 : 1;
        },
        5);
}

}  // namespace

int main() {
    const std::string obj = writeGridObj(benchDataDir() + "/reuse_model16.obj", 8000000);
    printHeader("a load after two others, 16,000,000-triangle OBJ: freed blocks kept or not");
    const MeasuredRun off = thirdLoad(obj, false);
    const MeasuredRun on = thirdLoad(obj, true);
    if (off.status != 0 || on.status != 0) {
        std::printf("  the OBJ reader refuses the model; no figures\n");
        return 1;
    }
    std::printf("  third load, fresh pages   %8.3f s   peak %7.1f MB\n", off.value, off.peakMb);
    std::printf("  third load, kept blocks   %8.3f s   peak %7.1f MB\n", on.value, on.peakMb);
    printRatio("fresh pages / kept blocks", off.value, on.value);
    return 0;
}
