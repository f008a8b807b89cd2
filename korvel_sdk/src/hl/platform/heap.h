#pragma once

namespace hl::platform {

/// Gives the whole free pages of the C library's heaps, every thread's arena included, back to
/// the system. The heaps keep what a freed render left in them until the process ends, so a
/// host that embeds the SDK would not get its memory back. It walks every arena: tens of
/// milliseconds on large heaps, so it belongs where much was just freed and nothing waits.
/// A no-op where the C library offers no such call.
void returnFreeHeapPages();

}  // namespace hl::platform
