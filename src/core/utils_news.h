#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

// Rules of the news feed: which links a post may carry, whether an author's verification
// holds, and the author embedded in a row.

// The sites moderators accept links to in news posts. A link's host must be one of these or
// a sub-domain of one. This list is the one place to change what the composer accepts.
inline constexpr std::array<std::string_view, 52> kNewsLinkDomains = {
    // code hosting, packages and developer communities
    "github.com", "gitlab.com", "bitbucket.org", "codeberg.org", "dev.to", "hashnode.com",
    "medium.com", "freecodecamp.org", "npmjs.com", "pypi.org",
    // questions and answers
    "stackoverflow.com", "stackexchange.com", "serverfault.com", "superuser.com",
    // documentation of languages, frameworks and cloud vendors
    "developer.mozilla.org", "python.org", "rust-lang.org", "go.dev", "kotlinlang.org",
    "typescriptlang.org", "php.net", "dart.dev", "flutter.dev", "react.dev", "angular.dev",
    "vuejs.org", "nodejs.org", "djangoproject.com", "laravel.com", "developer.android.com",
    "learn.microsoft.com", "cloud.google.com", "docs.aws.amazon.com", "kubernetes.io",
    // tech news, African outlets first
    "techcabal.com", "techpoint.africa", "disrupt-africa.com", "techcentral.co.za",
    "weetracker.com", "techcrunch.com", "theverge.com", "arstechnica.com", "infoq.com",
    "news.ycombinator.com",
    // research and datasets
    "arxiv.org", "kaggle.com", "huggingface.co", "zenodo.org", "dl.acm.org",
    // video and its short links
    "youtube.com", "youtu.be",
    // professional network
    "linkedin.com",
};

// An https link of at most 500 characters, without blanks, <, >, " or ' in its path, whose
// host is an allowed domain or a sub-domain of one.
bool newsLinkOk(const QString &url);

// Whether a verification that lasts until the given date-time still holds at `now`.
bool isVerified(const QString &until,
                const QDateTime &now = QDateTime::currentDateTimeUtc());

// The embedded author of a news row as its own object; none when it is not an object.
std::optional<QJsonObject> authorOf(const QJsonObject &row);
