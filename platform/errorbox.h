#pragma once
// No exception may cross Qt code: every handler entry runs through Guarded,
// which shows a failure in the application's default error box.
#include <exception>
#include <utility>

void ShowDefaultError(const std::exception &e);
void ShowDefaultError();

template <class F>
void Guarded(F &&f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (const std::exception &e) {
        ShowDefaultError(e);
    } catch (...) {
        ShowDefaultError();
    }
}
