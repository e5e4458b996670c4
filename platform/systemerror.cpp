/*
 * Returns the C library's text for the error number, decoded from the local 8-bit encoding.
 */
#include "platform/systemerror.h"

#include <cstring>

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
