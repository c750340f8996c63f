// Fuzz target: the readings of a big file through a source against the one-thread
// reading of the same bytes in memory. The first four bytes pick the format, the chunk
// size (a few bytes, which also makes the readers' slices and windows small), the
// threads and the threshold for reading in chunks; the rest is the text, of at most a
// few kilobytes. It is written to a file in memory and read as an open file, and as a
// memory source, on that plan: both must give what the one-thread reading gives, the
// same scene bit for bit or the same message.
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz_support.h"

namespace facetor::fuzz {
namespace {

// A file of this process's own that lives in memory only, holding bytes and nothing
// else; opened once and reused for every input.
int fileHolding(std::string_view bytes) {
    static const int fd = memfd_create("streamed", MFD_CLOEXEC);
    require(fd >= 0, "a file in memory is made");
    require(ftruncate(fd, 0) == 0, "the file in memory is emptied");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        require(wrote > 0, "the file in memory is written");
        done += static_cast<size_t>(wrote);
    }
    return fd;
}

}  // namespace
}  // namespace facetor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace facetor;
    if (size < fuzz::kStreamedPlanBytes ||
        size - fuzz::kStreamedPlanBytes > fuzz::kChunkedMaxTextBytes) {
        return 0;
    }
    const fuzz::StreamedReader& reader =
        fuzz::kStreamedReaders[data[0] % std::size(fuzz::kStreamedReaders)];
    const ChunkPlan plan = fuzz::streamedPlan(data);
    const std::string_view text =
        fuzz::asText(data + fuzz::kStreamedPlanBytes, size - fuzz::kStreamedPlanBytes);

    // Each memory reading gets its own copy of exactly the text's size, so
    // AddressSanitizer sees a one-byte over-read by either. The copies are made as the
    // program makes a file's bytes, never at a null address even when empty: the memory
    // forms are only ever handed such buffers.
    const Bytes bytes(reinterpret_cast<const std::byte*>(text.data()), text.size());
    const FileBytes forOne = copyFileBytes(bytes);
    const FileBytes forSource = copyFileBytes(bytes);
    const LoadResult single = reader.parseOne(forOne, reader.path);

    const TextSource file{nullptr, fuzz::fileHolding(text), text.size(), 0};
    const LoadResult fromFile = reader.parseSource(file, reader.path, plan);
    fuzz::requireSame(fromFile, single, "file source and one-thread readings");

    const LoadResult fromMemory =
        reader.parseSource(memorySource(forSource.span()), reader.path, plan);
    fuzz::requireSame(fromMemory, single, "memory source and one-thread readings");
    return 0;
}
