#pragma once

#include <QString>

// One line per event on standard output, with a time stamp. Callers never pass tokens,
// passwords or query strings: the log is meant to be pasted into bug reports.
namespace Log {

void line(const QString &text);
void error(const QString &text); // standard error

// Silences the output (tools that only print a value, such as --print-anon-key).
void setEnabled(bool enabled);

} // namespace Log
