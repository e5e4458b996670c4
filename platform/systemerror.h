#pragma once
// The system's own words for an error number, as the file and web layers
// show them in their messages.
#include <QString>

QString SystemError(int error);
