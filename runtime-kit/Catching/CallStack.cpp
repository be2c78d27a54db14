#include "Catching/CallStack.h"

#include <QStringList>
#include <cstdlib>
#include <execinfo.h>

namespace halvik::CallStack {

QString current()
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return QString();
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(QString::fromLocal8Bit(symbols[i]));
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

} // namespace halvik::CallStack
