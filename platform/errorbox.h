#pragma once
// No exception may cross Qt code: every handler entry runs through Guarded,
// which shows a failure in the application's default error box. A message
// past 500 characters is shown as its first 300 and last 100, cut with "…".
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
