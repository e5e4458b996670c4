#pragma once
#include <QString>

// Where colour values write their trace lines (the debug log implements it).
// A colour only appends to it and never owns it.
class ITraceSink {
public:
    virtual ~ITraceSink() = default;
    virtual void AppendLine(const QString &line) = 0;
};
