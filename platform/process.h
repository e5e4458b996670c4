#pragma once
#include <QString>
#include <QStringList>

#include "platform/exception.h"

class EOSError : public Exception {
public:
    using Exception::Exception;
};

// Starts the file directly (no shell), with the null device as its standard
// input, and waits for it to end, however long. Raises EOSError, naming the
// file and the system's error number, when it cannot be started, and when it
// ends with exit status 127; otherwise returns its exit status.
int ExecuteProcess(const QString &path, const QStringList &arguments);

// Sleeps the calling thread; no events are handled meanwhile.
void Delay(int milliseconds);

// Runs the window events that are waiting, once.
void ProcessMessages();
