// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace platform {

void KeepHeapForListings() {
    constexpr std::size_t kStep = 64u << 20;
    mallopt(M_TOP_PAD, static_cast<int>(kStep));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kStep));
    // The allocator's largest threshold: blocks below it come from the heap
    // and stay there once freed.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(32u << 20));
    // A listing's helper thread takes its memory from this heap too: an
    // arena of its own would be new memory, faulted in page by page.
    mallopt(M_ARENA_MAX, 1);
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    // The first small block that does not fit makes the heap grow by the
    // step: the step is then advised for huge pages in one call.
    std::vector<void*> blocks;
    for (int i = 0; i < 64 && reinterpret_cast<std::uintptr_t>(::sbrk(0)) == before; ++i)
        blocks.push_back(std::malloc(64 * 1024));
    for (void* b : blocks) std::free(b);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    constexpr std::uintptr_t kHuge = 2u << 20;
    const std::uintptr_t from = (before + kHuge - 1) / kHuge * kHuge, to = after / kHuge * kHuge;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace platform
