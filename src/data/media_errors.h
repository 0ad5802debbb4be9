#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// What went wrong with a picture, from picking it to storing it. errText() turns each into
// one sentence; the order is part of the contract.
enum class MediaProblem { type, size, read, offline, denied, missing };

inline QString mediaProblemName(MediaProblem problem)
{
    switch (problem) {
    case MediaProblem::type:
        return QStringLiteral("type");
    case MediaProblem::size:
        return QStringLiteral("size");
    case MediaProblem::read:
        return QStringLiteral("read");
    case MediaProblem::offline:
        return QStringLiteral("offline");
    case MediaProblem::denied:
        return QStringLiteral("denied");
    case MediaProblem::missing:
        return QStringLiteral("missing");
    }
    return QString();
}

// The one failure of the picture pipeline. Pictures are never queued, so every failure
// reaches the page at once.
class MediaException : public std::exception
{
public:
    explicit MediaException(MediaProblem problem)
        : problem(problem),
          m_what(QStringLiteral("MediaException(%1)").arg(mediaProblemName(problem)).toUtf8())
    {}

    // "MediaException(<problem>)"
    const char *what() const noexcept override { return m_what.constData(); }

    MediaProblem problem;

private:
    QByteArray m_what;
};
