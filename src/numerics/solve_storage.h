// Blocks of uninitialised storage for the exact solve's large arrays: obtained without the zero-filling a
// std::vector does, so that a pass that writes every value is the block's first touch (on every thread of the
// team, not on the caller alone), and only what must start at zero is cleared. Knows nothing of grids.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace numerics {

// Raw storage. A block of a megabyte and more is mapped from the system on its own (its pages are zero, it is
// given back whole on release, and transparent huge pages are asked for it, one fault and one TLB entry for
// 2 MB instead of 512), a smaller one comes from the heap (its bytes unset); so does every block in a
// sanitizer's build, whose checks watch only the heap. Throws std::bad_alloc when the storage cannot be had.
struct RawBlock {
    void* data = nullptr;
    std::size_t bytes = 0;
    bool mapped = false;  // from the system: every byte zero until written
};
RawBlock obtain_raw_block(std::size_t bytes);
void release_raw_block(RawBlock& block) noexcept;

// Asks for transparent huge pages over the whole 2 MB pages inside `bytes` from `data`, storage of the
// caller's not touched yet (a large array from the heap, say: the system maps those on their own), so that
// its first touch faults 2 MB at a time; a refusal, or a build without mapped blocks, costs speed only.
void ask_for_huge_pages(void* data, std::size_t bytes) noexcept;

// `count` values of a trivially copyable T in one raw block, as obtain() leaves them: unset, or all zero
// when it says so.
template <class T>
class Block {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Block() = default;
    ~Block() { release(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& other) noexcept : raw_(std::exchange(other.raw_, RawBlock{})), size_(std::exchange(other.size_, 0)) {}
    Block& operator=(Block&& other) noexcept {
        if (this != &other) {
            release();
            raw_ = std::exchange(other.raw_, RawBlock{});
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    // Room for `count` values: the block held already when it has room for them (its pages touched before,
    // so that no fault is paid again), else a new one, the block held before given back first. True when every
    // value is zero (a new block straight from the system), false when they are unset.
    bool obtain(std::size_t count) {
        if (raw_.data != nullptr && count <= capacity()) {
            size_ = count;
            return false;
        }
        release();
        raw_ = obtain_raw_block(count * sizeof(T));
        size_ = count;
        return raw_.mapped;
    }
    void release() noexcept {
        release_raw_block(raw_);
        size_ = 0;
    }
    T* data() { return static_cast<T*>(raw_.data); }
    const T* data() const { return static_cast<const T*>(raw_.data); }
    std::size_t size() const { return size_; }
    // the values the block held has room for (0 with none)
    std::size_t capacity() const { return raw_.bytes / sizeof(T); }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t k) { return data()[k]; }
    const T& operator[](std::size_t k) const { return data()[k]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }

private:
    RawBlock raw_;
    std::size_t size_ = 0;
};

}  // namespace numerics
