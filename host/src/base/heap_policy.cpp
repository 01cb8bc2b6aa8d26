#include "base/heap_policy.hpp"

#include <malloc.h>

namespace marlix {

void keep_freed_memory_for_reuse() {
    // A fixed threshold also stops glibc raising it on its own, so the choice is the same from the first call.
    (void)::mallopt(M_MMAP_THRESHOLD, 8 << 20);
    (void)::mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

}  // namespace marlix
