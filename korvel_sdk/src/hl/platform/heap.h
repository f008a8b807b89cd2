#pragma once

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

}  // namespace hl::platform
