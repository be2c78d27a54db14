#pragma once

// Handing freed memory back to the system. The allocator keeps the pages
// of freed blocks for reuse, so a window's content, once deleted, still
// counts in the process's resident size until something asks for them
// back; a tray app that lives for days should not stay at the size of its
// largest window.
namespace tolvar::MemoryTrim {

// A moment from now, once however often it is asked meanwhile: the pages
// of freed blocks go back to the system, on a pool thread. Call on the
// main thread; without an application object it does nothing.
void soon();

// At once: every arena's free pages go back. Whether any were released.
bool now();

} // namespace tolvar::MemoryTrim
