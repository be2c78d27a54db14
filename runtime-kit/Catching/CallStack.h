#pragma once

#include <QString>
#include <vector>

namespace halvik::CallStack {

// The raw return addresses of the current thread's stack, innermost first.
using Frames = std::vector<void *>;

// Takes the addresses only: cheap, no symbol look-up.
Frames capture();

// The symbol lines of the first `limit` frames (all when negative), one per
// line, joined with "\n". Each address is looked up once per process and
// its line kept, so a stack seen before costs no look-up.
QString symbolise(const Frames &frames, int limit = -1);

// The current thread's call-stack symbols, one per line, joined with "\n".
// Not for signal handlers: it allocates.
QString current();

} // namespace halvik::CallStack
