#pragma once
// The tool's own exceptions. A message names what failed, often with a text
// from a board, a file or a server, which may hold a NUL or any character:
// it travels as the QString it was made from, so its box shows it whole.
// what() gives it as UTF-8, for code that knows only std::exception; as a C
// string, that form ends at a NUL.
#include <QString>
#include <exception>
#include <stdexcept>

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString &message) : std::runtime_error(message.toStdString()), message(message) {}
    const QString &Message() const noexcept { return message; }

private:
    QString message;
};

// Ours whole; any other's what() read as UTF-8.
inline QString ExceptionMessage(const std::exception &e)
{
    if (const auto *ours = dynamic_cast<const Exception *>(&e))
        return ours->Message();
    return QString::fromUtf8(e.what());
}
