/*
 * Writes time-stamped lines to standard output or standard error, flushing each one at once; one
 * process-wide flag silences both streams.
 */
#include "core/log.h"

#include <QDateTime>

#include <cstdio>

namespace {
bool g_enabled = true;

void emitTo(FILE *stream, const QString &text)
{
    if (!g_enabled)
        return;
    // Local wall-clock time, without a date.
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
    const QByteArray bytes = text.toUtf8();
    std::fprintf(stream, "%s %s\n", stamp.constData(), bytes.constData());
    std::fflush(stream);
}
} // namespace

namespace Log {

void line(const QString &text)
{
    emitTo(stdout, text);
}

void error(const QString &text)
{
    emitTo(stderr, text);
}

void setEnabled(bool enabled)
{
    g_enabled = enabled;
}

} // namespace Log
