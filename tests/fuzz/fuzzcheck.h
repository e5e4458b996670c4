#pragma once
// A property that must hold for every input: a failure is a crash, so the
// fuzzer keeps the input that broke it.
#include <cstdlib>

inline void Check(bool holds)
{
    if (!holds)
        std::abort();
}
