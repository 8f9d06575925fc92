// Block storage for the grid stages: one flat block of `count` elements, or an empty pointer when it
// cannot be obtained. Never throws and never aborts, so the caller can report the failure and stop.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "geometry/test_seams.h"

namespace geometry {

// The elements are left as the allocator gives them (the stages that follow give every one a value).
// A count of 0 still yields a valid, non-empty pointer to a zero-length block, so an empty block is
// never mistaken for a failure.
template <class T>
std::unique_ptr<T[]> obtain_block(std::size_t count) {
    if (test_seams::refuse_this_storage_request()) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace geometry
