// How the host's allocator hands memory back to the system.
//
// Contract:
// - keep_freed_memory_for_reuse() is called once, first thing in main, before any thread starts.
// - Blocks under 8 MiB come from the heap rather than a mapping of their own, and up to 32 MiB freed at the top
//   of a heap stays with the process. A command on a page of a megabyte or two (its argument, the parsed tree,
//   the file read back) then reuses memory the previous command freed instead of having every page of it
//   mapped, faulted in and zeroed again, which costs more than the copy itself on a busy machine.
// - Nothing else changes: what is allocated and freed, and when, is the code's own.
#pragma once

namespace marlix {

void keep_freed_memory_for_reuse();

}  // namespace marlix
