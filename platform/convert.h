#pragma once
// The standard text-to-integer conversion the colour texts, the editor's boxes
// and the board's numeric replies are read with.
#include <QString>
#include <cstdint>

#include "platform/exception.h"

// Raised when a text is not a whole number; the message names the text.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Leading blanks and tabs, an optional sign, leading zeros and the base prefixes
// "$", "x", "0x" (hexadecimal), "%" (binary) and "&" (octal) are accepted;
// nothing may follow the digits and the value must fit in 32 bits signed.
bool TryStrToInt(const QString &text, int32_t &value);

// As TryStrToInt, raising EConvertError ("\"<text>\" is an invalid integer").
int32_t StrToInt(const QString &text);
