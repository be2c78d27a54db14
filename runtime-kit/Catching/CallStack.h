#pragma once

#include <QString>

namespace halvik::CallStack {

// The current thread's call-stack symbols, one per line, joined with "\n".
// Not for signal handlers: it allocates.
QString current();

} // namespace halvik::CallStack
