#pragma once
// Opening a file with the system's default application. Tests record the
// request instead.
#include <QString>
#include <functional>

// Asks the system to open the file and returns at once.
void OpenDocument(const QString &path);
// Installs a recorder; an empty function puts the system back.
void SetDocumentOpener(std::function<void(const QString &)> opener);
