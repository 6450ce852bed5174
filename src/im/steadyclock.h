// Milliseconds of the steady clock: for time limits, never for dates.
#pragma once

#include <QtGlobal>

#include <chrono>

inline qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
