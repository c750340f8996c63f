/*
 * Checks that memory freed by large scene arrays is kept up to a limit, handed to later arrays and
 * given back, by allocating SceneArray objects and loading a model, then reading
 * blockCacheFigures. The limit and the figures are shared by the whole process, so the fixture
 * sets the limit to 0 around each test, and the exact byte and block counts expected here depend
 * on that clean start. Several tests read an array before writing it, which works because its
 * entries are left uninitialised.
 */
#include "scene/block_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "formats/registry.h"
#include "scene/mesh.h"
#include "test_support.h"

namespace facetor {
namespace {

constexpr size_t kMb = size_t{1} << 20;

// Each test starts and ends with the cache off and empty, as a process starts.
class BlockCache : public ::testing::Test {
protected:
    void SetUp() override { setBlockCacheLimit(0); }
    void TearDown() override { setBlockCacheLimit(0); }
};

SceneArray<uint32_t> filledArray(size_t bytes, uint32_t first) {
    SceneArray<uint32_t> array(bytes / sizeof(uint32_t));
    // Each entry is first plus its index, so a block's old contents can be recognised later by
    // holdsPattern with the same first.
    for (size_t i = 0; i < array.size(); ++i) {
        array[i] = first + static_cast<uint32_t>(i);
    }
    return array;
}

bool holdsPattern(const uint32_t* values, size_t count, uint32_t first) {
    for (size_t i = 0; i < count; ++i) {
        if (values[i] != first + static_cast<uint32_t>(i)) {
            return false;
        }
    }
    return true;
}

TEST_F(BlockCache, OffArraysComeFromTheHeapAndNothingIsKept) {
    { SceneArray<uint32_t> array = filledArray(16 * kMb, 1); }
    const BlockCacheFigures figures = blockCacheFigures();
    EXPECT_EQ(figures.keptBytes, 0u);
    EXPECT_EQ(figures.liveBytes, 0u);
    EXPECT_EQ(figures.mappedBlocks, 0u);
    // Null is the answer while the limit is 0, yet the 16 MB array above could still be built and
    // filled.
    EXPECT_EQ(allocateSceneBlock(16 * kMb), nullptr);
}

TEST_F(BlockCache, AFreedArrayIsKeptAndTheNextOneStartsOnItsPages) {
    setBlockCacheLimit(256 * kMb);
    const void* first = nullptr;
    {
        SceneArray<uint32_t> array = filledArray(16 * kMb, 7);
        first = array.data();
        EXPECT_EQ(blockCacheFigures().liveBytes, 16 * kMb);
    }
    // Freeing moves the 16 MB from live to kept; a block is not counted in both.
    EXPECT_EQ(blockCacheFigures().keptBytes, 16 * kMb);
    EXPECT_EQ(blockCacheFigures().liveBytes, 0u);

    // A smaller array takes the kept block, shrunk in place: its entries are left as the
    // freed array wrote them, so its pages were not handed out fresh.
    SceneArray<uint32_t> smaller(12 * kMb / sizeof(uint32_t));
    EXPECT_EQ(static_cast<const void*>(smaller.data()), first);
    EXPECT_TRUE(holdsPattern(smaller.data(), smaller.size(), 7));
    const BlockCacheFigures figures = blockCacheFigures();
    // The whole block left the cache: the 4 MB not needed is not kept as a smaller block. Reuse
    // counts the 12 MB handed out, not the 16 MB that were kept.
    EXPECT_EQ(figures.keptBytes, 0u);
    EXPECT_EQ(figures.reusedBytes, 12 * kMb);
    EXPECT_EQ(figures.mappedBlocks, 1u);
}

TEST_F(BlockCache, ABiggerArrayGrowsAKeptBlockAndKeepsItsPages) {
    setBlockCacheLimit(256 * kMb);
    { SceneArray<uint32_t> array = filledArray(16 * kMb, 3); }
    SceneArray<uint32_t> bigger(40 * kMb / sizeof(uint32_t));
    // The old sixteen megabytes are there at the start; the rest is new and writable.
    EXPECT_TRUE(holdsPattern(bigger.data(), 16 * kMb / sizeof(uint32_t), 3));
    for (size_t i = 16 * kMb / sizeof(uint32_t); i < bigger.size(); ++i) {
        bigger[i] = 1;
    }
    // Only the 16 MB that were already there count as reused, not all 40, and growing does not
    // count as mapping another block.
    EXPECT_EQ(blockCacheFigures().reusedBytes, 16 * kMb);
    EXPECT_EQ(blockCacheFigures().mappedBlocks, 1u);
}

TEST_F(BlockCache, TheBestFittingKeptBlockIsTaken) {
    setBlockCacheLimit(256 * kMb);
    {
        // All three are alive together, so none can reuse another's block and three separate ones
        // are mapped.
        SceneArray<uint8_t> small(10 * kMb);
        SceneArray<uint8_t> middle(20 * kMb);
        SceneArray<uint8_t> large(60 * kMb);
    }
    ASSERT_EQ(blockCacheFigures().keptBytes, 90 * kMb);
    // 15 MB fits the 20 MB block best; 70 MB fits none, so it grows the largest.
    SceneArray<uint8_t> a(15 * kMb);
    // 90 - 20 = 70: the 15 MB array used up the whole 20 MB block.
    EXPECT_EQ(blockCacheFigures().keptBytes, 70 * kMb);
    SceneArray<uint8_t> b(70 * kMb);
    // 70 - 60 = 10: the 60 MB block was grown to 70 MB, leaving the 10 MB one.
    EXPECT_EQ(blockCacheFigures().keptBytes, 10 * kMb);
    EXPECT_EQ(blockCacheFigures().mappedBlocks, 3u);
}

TEST_F(BlockCache, KeptBlocksStayWithinTheLimitAndGoWhenReleased) {
    setBlockCacheLimit(20 * kMb);
    {
        SceneArray<uint8_t> a(16 * kMb);
        SceneArray<uint8_t> b(16 * kMb);
    }
    // Both blocks would make 32 MB, over the limit of 20, so just one is kept.
    EXPECT_EQ(blockCacheFigures().keptBytes, 16 * kMb);
    releaseCachedBlocks();
    EXPECT_EQ(blockCacheFigures().keptBytes, 0u);

    // Arrays below the threshold never come from the cache.
    { SceneArray<uint8_t> small(kMinCachedBlockBytes - 1); }
    EXPECT_EQ(blockCacheFigures().keptBytes, 0u);
    // Still the two from a and b: the small array mapped nothing, and releasing kept blocks does
    // not lower this count.
    EXPECT_EQ(blockCacheFigures().mappedBlocks, 2u);
}

TEST_F(BlockCache, BlocksMadeWhileOnAreFreedAfterItIsTurnedOff) {
    setBlockCacheLimit(64 * kMb);
    // Held by pointer so that it can be freed after the limit has changed.
    auto array = std::make_unique<SceneArray<uint8_t>>(16 * kMb);
    setBlockCacheLimit(0);
    array.reset();
    EXPECT_EQ(blockCacheFigures().liveBytes, 0u);
    EXPECT_EQ(blockCacheFigures().keptBytes, 0u);
}

TEST_F(BlockCache, ThreadsAllocatingAndFreingAtOnceLeaveItConsistent) {
    setBlockCacheLimit(64 * kMb);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t]() {
            for (int round = 0; round < 20; ++round) {
                // Sizes run from 8 to 13 MB, so blocks are both shrunk and grown between threads.
                // Each thread's pattern starts at its own number, so a block given to two threads
                // at once would show up as a mismatch.
                SceneArray<uint32_t> array = filledArray((8 + t + round % 3) * kMb, t);
                ASSERT_TRUE(holdsPattern(array.data(), array.size(), t));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const BlockCacheFigures figures = blockCacheFigures();
    EXPECT_EQ(figures.liveBytes, 0u);
    EXPECT_LE(figures.keptBytes, 64 * kMb);
    EXPECT_GT(figures.reusedBytes, 0u);
}

// A model read into reused blocks is the model read into fresh ones.
TEST_F(BlockCache, AModelLoadedIntoKeptBlocksIsTheSame) {
    test::TempDir dir;
    const std::string path = dir.file("grid.off");
    std::string text = "OFF\n";
    const int side = 1000;  // a million vertices: arrays past the cache's threshold
    text += std::to_string(side * side) + " " + std::to_string((side - 1) * (side - 1)) + " 0\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            text += std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string((x * y) % 7) + "\n";
        }
    }
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x;
            // The corners go round one grid cell: for a = 0 they are 0, 1, 1001 and 1000.
            text += "4 " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
                    std::to_string(a + side + 1) + " " + std::to_string(a + side) + "\n";
        }
    }
    test::writeFile(path, text);
    // Loaded while the limit is still 0, so this copy to compare against owes nothing to the
    // cache.
    const ModelLoad fresh = loadModel(path.c_str());
    ASSERT_TRUE(fresh.ok) << fresh.error;

    setBlockCacheLimit(1024 * kMb);
    { ModelLoad first = loadModel(path.c_str()); }
    // Without kept blocks the second load would have nothing to reuse and the comparison would
    // prove nothing.
    ASSERT_GT(blockCacheFigures().keptBytes, 0u);
    const ModelLoad again = loadModel(path.c_str());
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_GT(blockCacheFigures().reusedBytes, 0u);
    const Scene& a = again.model.scene;
    const Scene& b = fresh.model.scene;
    ASSERT_EQ(a.meshes.size(), b.meshes.size());
    EXPECT_TRUE(a.allVertices == b.allVertices);
    EXPECT_TRUE(a.allPolygons == b.allPolygons);
    EXPECT_TRUE(a.allPolygonSizes == b.allPolygonSizes);
}

}  // namespace
}  // namespace facetor
