#pragma once
// Opening a web address with the system's default browser. Tests install a
// recorder so no browser starts.
#include <QString>
#include <functional>

void OpenURL(const QString &url);
// Replaces the opener; an empty function puts the system's one back.
void SetURLOpener(std::function<void(const QString &)> opener);
