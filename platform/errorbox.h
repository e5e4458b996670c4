#pragma once
// No exception may cross Qt code: every handler entry runs through Guarded,
// which shows a failure in the application's default error box. A message
// past 500 characters is shown as its first 300 and last 100, cut with "…".
#include <QString>
#include <exception>
#include <functional>
#include <memory>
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

// For a handler that an outside peer's data runs again and again: each
// failure is handed to `log` whole, and a box is raised only while none of
// this handler's is open, so a stream of bad data cannot nest one modal loop
// inside another without end. The next failure after the box closes raises
// one again.
class TOneErrorBox {
public:
    template <class F>
    void Guarded(F &&f, const std::function<void(const QString &)> &log) noexcept
    {
        try {
            std::forward<F>(f)();
        } catch (const std::exception &e) {
            Failed(&e, log);
        } catch (...) {
            Failed(nullptr, log);
        }
    }

private:
    void Failed(const std::exception *e, const std::function<void(const QString &)> &log) noexcept;
    // shared, so a box still open when its owner goes away clears no freed flag
    std::shared_ptr<bool> open = std::make_shared<bool>(false);
};
