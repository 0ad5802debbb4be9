#pragma once

#include "core/observable.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

enum class ThemeModeSetting { light, dark, system };

// The stored word of a theme mode ("light", "dark", "system").
QString themeModeWord(ThemeModeSetting mode);

// The translated texts of one language: two tables, `main` and `extra`, key → text.
struct Catalogue
{
    QHash<QString, QString> main;
    QHash<QString, QString> extra;
    bool isEmpty() const { return main.isEmpty() && extra.isEmpty(); }
};

// The process-wide preferences object (language, theme mode, data saver) and the
// translation service. Preferences persist in Prefs under "lang", "theme" and "eco".
// Listeners run once per change, after the field has changed and before the write
// has reached the disk.
class L10n : public QObject
{
    Q_OBJECT
public:
    static L10n &i();

    const QString &lang() const { return m_lang; }
    ThemeModeSetting themeMode() const { return m_themeMode; }
    bool eco() const { return m_eco; }

    // Reads the three preferences; tells no listener.
    QCoro::Task<> load();
    QCoro::Task<> setLocale(QString code);
    QCoro::Task<> setThemeMode(ThemeModeSetting m);
    QCoro::Task<> toggleEco();

    // The text of key: current language main, then extra, then French main, French extra,
    // then the key itself.
    QString t(const QString &key) const;
    // t(key) with "{n}" replaced by n.
    QString tn(const QString &key, qint64 n) const;

    // Relative time of an ISO 8601 timestamp ("il y a 3 min"); empty when it does not parse.
    QString ago(const QString &isoTimestamp) const;
    QString ago(const QString &isoTimestamp, const QDateTime &now) const;

    // The clock ago() reads; tests pin it. An empty function restores the system clock.
    void setClock(std::function<QDateTime()> now);

    // fn() runs once per change while context lives.
    QMetaObject::Connection listen(const QObject *context, std::function<void()> fn) const;

    // The catalogue of a language as loaded from the resources (empty for an unknown one).
    const Catalogue &catalogue(const QString &lang) const;
    // Puts another catalogue in place of a language's (tests, a translator's preview);
    // reloadCatalogues() goes back to the shipped files.
    static void replaceCatalogue(const QString &lang, Catalogue catalogue);
    static void reloadCatalogues();

    // Parses the date-time forms the server sends (ISO 8601, 'T' or space, any fraction,
    // Z or numeric offset; no offset means local time). Invalid when it does not parse.
    static QDateTime parseIso(const QString &text);

private:
    L10n();
    void changed();

    QString m_lang = QStringLiteral("fr");
    ThemeModeSetting m_themeMode = ThemeModeSetting::light;
    bool m_eco = false;
    std::function<QDateTime()> m_now;
    mutable ObservableSignal m_signal;
};

// L10n::i().t(key)
QString t(const QString &key);
// L10n::i().ago(isoTimestamp)
QString ago(const QString &isoTimestamp);
