// The exact solve's raw blocks (see the header): mapped from the system where that is a choice (Linux
// outside the sanitizers), from the heap otherwise.
#include "numerics/solve_storage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#define COILFREQ_MAPPED_BLOCKS 1
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#undef COILFREQ_MAPPED_BLOCKS
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#undef COILFREQ_MAPPED_BLOCKS
#endif
#endif

namespace numerics {
namespace {

#ifdef COILFREQ_MAPPED_BLOCKS
// Blocks from this size on are mapped; below it the heap's own bins serve better.
constexpr std::size_t mapped_from = std::size_t{1} << 20;
constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;

std::size_t page_rounded(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}
#endif

}  // namespace

void ask_for_huge_pages(void* data, std::size_t bytes) noexcept {
#ifdef COILFREQ_MAPPED_BLOCKS
    // Huge pages only over the whole 2 MB pages inside the block, so that no page beyond it becomes
    // resident and the block's resident size stays what it touches. A refusal costs speed only.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge_page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
#endif
}

RawBlock obtain_raw_block(std::size_t bytes) {
    RawBlock block;
    block.bytes = bytes;
#ifdef COILFREQ_MAPPED_BLOCKS
    if (bytes >= mapped_from) {
        // Mapped a huge page longer than needed and trimmed to start on a 2 MB boundary, so that all but the
        // block's last part short of a whole huge page can be huge pages (the system places a mapping on any
        // 4 kB page, which would leave up to 2 MB at each end in small pages, faulted one by one).
        const std::size_t length = page_rounded(bytes);
        void* const mapped =
            mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + huge_page - 1) & ~(huge_page - 1);
        if (aligned > start) munmap(mapped, aligned - start);
        const std::uintptr_t tail = start + length + huge_page - (aligned + length);
        if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
        block.data = reinterpret_cast<void*>(aligned);
        ask_for_huge_pages(block.data, bytes);
        block.mapped = true;
        return block;
    }
#endif
    // aligned to a cache line, which is more than any vector of lanes the solve keeps in a block needs
    constexpr std::size_t line = 64;
    if (bytes > SIZE_MAX - line) throw std::bad_alloc();
    block.data = std::aligned_alloc(line, (std::max<std::size_t>(bytes, 1) + line - 1) / line * line);
    if (block.data == nullptr) throw std::bad_alloc();
    return block;
}

void release_raw_block(RawBlock& block) noexcept {
    if (block.data == nullptr) return;
#ifdef COILFREQ_MAPPED_BLOCKS
    if (block.mapped) {
        munmap(block.data, page_rounded(block.bytes));
        block = RawBlock{};
        return;
    }
#endif
    std::free(block.data);
    block = RawBlock{};
}

}  // namespace numerics
