#pragma once

#include <cstddef>

namespace hl::platform {

/// Gives the whole free pages of the C library's heaps, every thread's arena included, back to
/// the system. The heaps keep what a freed render left in them until the process ends, so a
/// host that embeds the SDK would not get its memory back. It walks every arena: tens of
/// milliseconds on large heaps, so it belongs where much was just freed and nothing waits.
/// A no-op where the C library offers no such call.
void returnFreeHeapPages();

/// Lets blocks of 256 KiB and more come straight from the system and go back to it when freed. The
/// C library otherwise raises that limit to the largest block freed so far, and a render's large
/// buffers then stay at the top of each render thread's arena, where no trim reaches them (more
/// than 200 MB after a few renders). Process-wide; a no-op where the C library has no such
/// setting.
void limitHeapGrowth();

/// Caps the C library's per-thread heaps at `arenas` (at least 1). Each one reserves 64 MiB of
/// address space, and by default a process gets up to eight per processor, one for each thread
/// that allocates: a render of a few threads then reserved gigabytes and failed under the
/// address-space limits that batch schedulers set. Threads beyond the cap share the heaps. A
/// cap the user set in the environment (MALLOC_ARENA_MAX, GLIBC_TUNABLES) is kept. Process-
/// wide and taken once, before the first threads allocate; a no-op where the C library has no
/// such setting.
void limitHeapArenas(int arenas);

/// `arenas`, or fewer when the process runs under an address-space limit (as batch schedulers
/// set): then the heaps' reserves take at most a quarter of it, and at least 1. The system's
/// limit as it is now; `arenas` where there is none or it cannot be read.
int heapArenasWithinAddressLimit(int arenas);

/// Asks for huge pages behind the whole 2 MiB pages of a block of 8 MiB or more, where the system
/// gives them on request: a block filled at once after its allocation (a large mesh's arrays)
/// then takes a few page faults instead of one per 4 KiB page. A no-op for smaller blocks and
/// where the system has no such request.
void preferHugePages(void* block, size_t bytes);

}  // namespace hl::platform
