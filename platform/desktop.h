#pragma once
// Opening a file or a web address with the system's default application.
// Tests install a recorder instead, so nothing starts.
#include <QString>
#include <functional>

// Asks the system to open the file and returns at once.
void OpenDocument(const QString &path);
// Asks the system to open the web address, as written, and returns at once.
void OpenURL(const QString &url);
// Installs a recorder of what would be opened (the file's path or the
// address); an empty function puts the system back.
void SetDesktopOpener(std::function<void(const QString &)> opener);
