/*
 * Hands every caller the same SystemClock, built on first use.
 */
#include "Services/Core/Clock.h"

namespace tolvar {

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace tolvar
