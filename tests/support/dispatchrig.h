#pragma once
// The reply dispatcher's tests: a board that answers only what a test
// scripts, the window identified on it, and unasked lines sent to it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "formharness.h"

// The early-firmware question, with the build line for %1.
extern const char *const EarlyQuestion;

QString PortPath(const FormHarness &h);

// Answers the first "V?" with the given line and every later one with `later`.
void AnswerFirstQuery(FakeBoard &board, const QByteArray &first, const QByteArray &later = {},
                      std::function<void()> onLater = {});

// Starts the window against a board that answers only "V?", and lets the
// identification's three queries go out. Automatic previews are switched off
// so that the wire shows only what the dispatcher causes.
bool StartIdentified(FormHarness &h, const QByteArray &version = "V=1.9.16");

// Sends unasked lines and waits until the window has dealt with them.
bool SendAndSettle(FormHarness &h, const QByteArray &bytes);

bool AnyStartsWith(const QStringList &lines, const QString &prefix);
