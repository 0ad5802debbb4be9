// The preferences store (persistence, damaged and locked files) and the JSON cache on top of
// it (entry format, damaged entries, pruning at start).

#include "data/prefs.h"
#include "data/store.h"
#include "data/wall_clock.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <limits>

namespace {
// Messages that start with "Prefs:" land here instead of the log. init() clears the list so each
// test counts only its own, and the tests expect either none or exactly one.
QStringList s_prefsMessages;
// Holds the handler that was installed before initTestCase(). cleanupTestCase() puts it back, and
// until then unrelated messages are still passed on to it.
QtMessageHandler s_previousHandler = nullptr;

// Splits the message stream by prefix. The store's "Prefs:" lines are kept for assertions;
// everything else goes on to the previous handler, and is dropped only when there was none.
void collectPrefsMessages(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (msg.startsWith(QLatin1String("Prefs:")))
        s_prefsMessages.append(msg);
    else if (s_previousHandler)
        s_previousHandler(type, ctx, msg);
}

// A second, independent connection to the file, as another process would have.
class RawDb
{
public:
    // Each instance registers its own connection under a fresh UUID name, so several RawDb objects
    // and the store's own connection can be open on one file at once. A failed open is not
    // reported here; it shows up later as failing exec(), put() and value() calls.
    explicit RawDb(const QString &path) : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        d.setDatabaseName(path);
        d.open();
    }
    // Closes before removing the named connection; the handles returned by database() are
    // temporaries, so none are left alive at this point.
    ~RawDb()
    {
        database().close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // Passing false looks the connection up without opening it again, so every call reaches the
    // one opened in the constructor.
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }
    bool exec(const QString &sql)
    {
        QSqlQuery q(database());
        return q.exec(sql);
    }
    // Lays down many rows in one transaction (a commit per row would take seconds).
    bool put(const QList<std::pair<QString, QString>> &rows)
    {
        QSqlDatabase d = database();
        d.transaction();
        QSqlQuery q(d);
        // Rows go in with kind 's', the kind the tests later read back through Prefs::getString.
        // An existing key is overwritten rather than rejected.
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO kv (k, kind, v) VALUES (?, 's', ?)"));
        for (const auto &[k, v] : rows) {
            q.addBindValue(k);
            q.addBindValue(v);
            if (!q.exec())
                return false;
        }
        return d.commit();
    }
    QString value(const QString &key)
    {
        QSqlQuery q(database());
        q.prepare(QStringLiteral("SELECT v FROM kv WHERE k = ?"));
        q.addBindValue(key);
        // Both a failed query and a missing row give "<absent>", the same marker str() uses, so
        // both sides of a comparison read alike.
        return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<absent>");
    }

private:
    QString m_name;
};

// Marks "no age". The minimum qint64 cannot be confused with a real age, not even a negative one
// such as -75000 after the clock goes back.
constexpr qint64 kNone = std::numeric_limits<qint64>::min();

QString str(const QString &key)
{
    return Prefs::getString(key).value_or(QStringLiteral("<absent>"));
}

qint64 age(const QString &key)
{
    return Store::ageMs(key).value_or(kNone);
}

// Builds a cache entry in the stored layout: the stamp under "t" and the value under "v". The
// value is placed inside quotes without escaping, so it suits plain texts such as digits;
// entryText(1003, "3") gives {"t":1003,"v":"3"}.
QString entryText(qint64 t, const QString &v)
{
    return QStringLiteral(R"({"t":%1,"v":"%2"})").arg(t).arg(v);
}
} // namespace

// Each test runs on a new temporary directory, starting with the store closed and a wall clock the
// test drives by hand through m_now.
class TestStore : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // The time in milliseconds that WallClock reports while a test runs; tests add to it or
    // subtract from it to make entries look older or newer.
    qint64 m_now = 1'700'000'000'000;

    QString dbPath() const { return m_dir->filePath(QStringLiteral("prefs.sqlite")); }
    // Lists the copies the store made of a damaged file, named "prefs.sqlite.damaged-*", so tests
    // can count them.
    QStringList asideFiles() const
    {
        return QDir(m_dir->path())
            .entryList({QStringLiteral("prefs.sqlite.damaged-*")}, QDir::Files);
    }

private Q_SLOTS:
    void initTestCase() { s_previousHandler = qInstallMessageHandler(collectPrefsMessages); }
    void cleanupTestCase() { qInstallMessageHandler(s_previousHandler); }

    // Runs before every test: a fresh directory, an empty message list, the clock back at its
    // start value and the normal busy timeout, which the locked-file test lowers to 50 ms.
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        s_prefsMessages.clear();
        m_now = 1'700'000'000'000;
        // The lambda captures this, so cleanup() clears the source again before the next test.
        WallClock::setSource([this] { return m_now; });
        Prefs::setBusyTimeoutMs(5000);
    }
    // Closes the store first, so its file is no longer held when the temporary directory is
    // deleted.
    void cleanup()
    {
        Prefs::close();
        WallClock::setSource({});
        delete m_dir;
        m_dir = nullptr;
    }

    // ---- Prefs ----

    void prefsPersistAcrossReopen()
    {
        QVERIFY(Prefs::open(dbPath()));
        QVERIFY(Prefs::setString(QStringLiteral("lang"), QStringLiteral("en")));
        QVERIFY(Prefs::setBool(QStringLiteral("eco"), true));
        QVERIFY(Prefs::setString(QStringLiteral("theme"), QStringLiteral("dark")));
        QVERIFY(Prefs::setString(QStringLiteral("theme"), QStringLiteral("light")));
        QVERIFY(Prefs::setString(QStringLiteral("c:a"), QStringLiteral("é ✓ \"x\"")));
        // Written here, then removed below by removeAll() together with a key that never existed;
        // that call still returns true.
        QVERIFY(Prefs::setString(QStringLiteral("c:b"), QString()));
        QVERIFY(Prefs::setString(QStringLiteral("empty"), QString()));
        QVERIFY(Prefs::setString(QStringLiteral("gone"), QStringLiteral("1")));
        QVERIFY(Prefs::remove(QStringLiteral("gone")));
        QVERIFY(Prefs::removeAll({QStringLiteral("c:b"), QStringLiteral("never-there")}));
        Prefs::close();
        // After close() reads find nothing, so the checks below really come from the file and not
        // from memory.
        QVERIFY(!Prefs::getString(QStringLiteral("lang")));

        QVERIFY(Prefs::open(dbPath()));
        QCOMPARE(str(QStringLiteral("lang")), QStringLiteral("en"));
        QCOMPARE(Prefs::getBool(QStringLiteral("eco")).value_or(false), true);
        QCOMPARE(str(QStringLiteral("theme")), QStringLiteral("light"));
        QCOMPARE(str(QStringLiteral("c:a")), QStringLiteral("é ✓ \"x\""));
        // An empty text is kept as a present value, distinct from a key that is absent.
        QCOMPARE(Prefs::getString(QStringLiteral("empty")), std::optional(QString()));
        QVERIFY(!Prefs::contains(QStringLiteral("gone")));
        QVERIFY(!Prefs::contains(QStringLiteral("c:b")));
        // A boolean is not a text and the other way round.
        QVERIFY(!Prefs::getString(QStringLiteral("eco")));
        QVERIFY(!Prefs::getBool(QStringLiteral("lang")));
        // Sorted here because the order of keys() is not part of what is checked.
        QStringList keys = Prefs::keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"c:a", "eco", "empty", "lang", "theme"}));
        QVERIFY(s_prefsMessages.isEmpty());
    }

    // "Committed before the call returns": another connection sees the value at once.
    void prefsWriteIsCommittedOnReturn()
    {
        QVERIFY(Prefs::open(dbPath()));
        RawDb other(dbPath());
        QVERIFY(Prefs::setString(QStringLiteral("outbox"), QStringLiteral("[1]")));
        QCOMPARE(other.value(QStringLiteral("outbox")), QStringLiteral("[1]"));
        QVERIFY(Prefs::remove(QStringLiteral("outbox")));
        QCOMPARE(other.value(QStringLiteral("outbox")), QStringLiteral("<absent>"));
        QSqlQuery mode(other.database());
        QVERIFY(mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next());
        QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
    }

    void prefsDamagedFileMovedAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("damaged page") << "page";
        QTest::newRow("foreign table shape") << "schema";
        QTest::newRow("bad header") << "bad-header";
    }
    // Each row damages the file in its own way before the store opens it. The test then checks
    // that the damaged bytes are kept aside unchanged and that the store starts empty.
    void prefsDamagedFileMovedAside()
    {
        QFETCH(QString, damage);
        if (damage == QLatin1String("garbage")) {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 8192 bytes of one letter, with no database header at all.
            f.write(QByteArray(8192, 'z'));
        } else if (damage == QLatin1String("bad-header")) {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The 16-byte header string is right, but every byte after it is set to all ones, so
            // the header fields cannot be valid.
            f.write(QByteArray("SQLite format 3\0", 16) + QByteArray(80, '\xff'));
        } else if (damage == QLatin1String("schema")) {
            // A readable database whose kv table has columns other than the ones the store uses.
            RawDb raw(dbPath());
            QVERIFY(raw.exec(QStringLiteral("CREATE TABLE kv (name TEXT, payload BLOB)")));
        } else {
            // The page case first lets the store create a proper file, then fills it through
            // another connection.
            QVERIFY(Prefs::open(dbPath()));
            Prefs::close();
            RawDb raw(dbPath());
            QList<std::pair<QString, QString>> rows;
            // 300 rows of 200 characters make the file span more than three 4096-byte pages, as
            // the size check below confirms.
            for (int i = 0; i < 300; ++i)
                rows.append({QStringLiteral("c:%1").arg(i), QString(200, QLatin1Char('x'))});
            QVERIFY(raw.put(rows));
            // Moves the WAL content into the main file and empties the WAL, so the bytes damaged
            // below are the ones a reader will actually load.
            QVERIFY(raw.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 3 * 4096);
            f.seek(4096); // the header of page 2
            f.write(QByteArray(64, '\x7f'));
        }
        // The file is read whole before the store opens it, so the copy moved aside can be
        // compared byte for byte.
        QFile original(dbPath());
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        original.close();

        // Opening still succeeds: the store moves the file aside and starts a fresh, empty one.
        QVERIFY(Prefs::open(dbPath()));
        QVERIFY(Prefs::isOpen());
        QVERIFY(Prefs::keys().isEmpty());
        QCOMPARE(s_prefsMessages.size(), 1);
        QVERIFY(s_prefsMessages.first().contains(QLatin1String("unreadable")));
        const QStringList aside = asideFiles();
        QCOMPARE(aside.size(), 1);
        QFile kept(m_dir->filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), before);

        // The fresh store works and persists.
        QVERIFY(Prefs::setString(QStringLiteral("lang"), QStringLiteral("fr")));
        Prefs::close();
        QVERIFY(Prefs::open(dbPath()));
        QCOMPARE(str(QStringLiteral("lang")), QStringLiteral("fr"));
        // Reopening the fresh file adds no second message.
        QCOMPARE(s_prefsMessages.size(), 1);
    }

    // A healthy store held by another process is not mistaken for a damaged one.
    void prefsLockedFileIsLeftAlone()
    {
        QVERIFY(Prefs::open(dbPath()));
        QVERIFY(Prefs::setString(QStringLiteral("outbox"), QStringLiteral("[\"keep\"]")));
        Prefs::close();
        // A short busy timeout makes the open below give up quickly instead of waiting the 5000 ms
        // set in init().
        Prefs::setBusyTimeoutMs(50);
        {
            RawDb holder(dbPath());
            // Exclusive locking mode plus an exclusive transaction with a write keeps the file
            // locked until COMMIT.
            QVERIFY(holder.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
            QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(holder.exec(QStringLiteral("UPDATE kv SET v = v")));

            // The open fails and logs a "locked" message. Unlike the damaged cases, nothing is
            // moved aside.
            QVERIFY(!Prefs::open(dbPath()));
            QCOMPARE(s_prefsMessages.size(), 1);
            QVERIFY(s_prefsMessages.first().contains(QLatin1String("locked")));
            QVERIFY(asideFiles().isEmpty());
            // The session goes on in memory.
            QVERIFY(!Prefs::setString(QStringLiteral("lang"), QStringLiteral("en")));
            // The write just above returned false because nothing reached the file, yet the value
            // is kept for reads in this session.
            QCOMPARE(str(QStringLiteral("lang")), QStringLiteral("en"));
            QVERIFY(holder.exec(QStringLiteral("COMMIT")));
        }
        // Ends the in-memory session so the next open reads the file again.
        Prefs::close();
        QVERIFY(Prefs::open(dbPath()));
        QCOMPARE(str(QStringLiteral("outbox")), QStringLiteral("[\"keep\"]"));
    }

    // ---- Store ----

    void roundTripAndAge()
    {
        // init, setJson and remove each go through zvtest::wait before the test looks at their
        // results.
        zvtest::wait(Store::init(dbPath()));
        const QJsonArray list{QJsonObject{{"id", 1}, {"title", "Bonjour"}}};
        zvtest::wait(Store::setJson(QStringLiteral("questions:::new:20"), list));
        // The entry is stored under the key with "c:" in front, as compact JSON with the current
        // wall clock in "t".
        QCOMPARE(str(QStringLiteral("c:questions:::new:20")),
                 QStringLiteral(R"({"t":1700000000000,"v":[{"id":1,"title":"Bonjour"}]})"));
        QCOMPARE(Store::getJson(QStringLiteral("questions:::new:20")), QJsonValue(list));
        // Age is now minus the stored stamp: 0 at once, 125000 after the clock moves forward by
        // 125000, and -75000 after it moves back by 200000. A negative age is returned as is.
        QCOMPARE(age(QStringLiteral("questions:::new:20")), qint64(0));
        m_now += 125'000;
        QCOMPARE(age(QStringLiteral("questions:::new:20")), qint64(125'000));
        m_now -= 200'000; // the clock went back
        QCOMPARE(age(QStringLiteral("questions:::new:20")), qint64(-75'000));

        // Replacing restamps; removing forgets.
        zvtest::wait(Store::setJson(QStringLiteral("questions:::new:20"), QJsonObject{{"a", 2}}));
        // The clock now reads 1'699'999'925'000. The replaced entry takes that stamp, so its age
        // is 0 again.
        QCOMPARE(Store::getJson(QStringLiteral("questions:::new:20")),
                 QJsonValue(QJsonObject{{"a", 2}}));
        QCOMPARE(age(QStringLiteral("questions:::new:20")), qint64(0));
        // A same-length text written behind the cache's back is seen at once.
        QVERIFY(Prefs::setString(QStringLiteral("c:questions:::new:20"),
                                 QStringLiteral(R"({"t":1700000000000,"v":{"a":3}})")));
        // The old and new texts have the same length (a 13-digit stamp and a one-digit value), so
        // the change cannot be told from the length.
        QCOMPARE(Store::getJson(QStringLiteral("questions:::new:20")),
                 QJsonValue(QJsonObject{{"a", 3}}));
        zvtest::wait(Store::remove(QStringLiteral("questions:::new:20")));
        // A removed entry reads as a null value and has no age.
        QVERIFY(Store::getJson(QStringLiteral("questions:::new:20")).isNull());
        QCOMPARE(age(QStringLiteral("questions:::new:20")), kNone);

        // What was written is on disk.
        zvtest::wait(Store::setJson(QStringLiteral("stats"), QJsonObject{{"members", 12}}));
        // Closing and running init() again reads the entry back from the file.
        Prefs::close();
        zvtest::wait(Store::init(dbPath()));
        QCOMPARE(Store::getJson(QStringLiteral("stats")), QJsonValue(QJsonObject{{"members", 12}}));
    }

    void damagedEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonValue>("value"); // what getJson returns
        // Ages are compared through value_or(-1), so -1 stands for "no age".
        QTest::addColumn<qint64>("age");       // -1 for none
        const qint64 none = -1;
        // Texts that are not a JSON object give neither a value nor an age.
        QTest::newRow("not json") << "{oops" << QJsonValue() << none;
        QTest::newRow("a list") << "[1,2]" << QJsonValue() << none;
        QTest::newRow("a number") << "42" << QJsonValue() << none;
        // An object with a numeric "t" has an age even without a usable "v": 1700000000000 -
        // 1699999990000 = 10000.
        QTest::newRow("no v") << R"({"t":1699999990000})" << QJsonValue() << qint64(10000);
        QTest::newRow("v null") << R"({"t":1699999990000,"v":null})" << QJsonValue()
                                << qint64(10000);
        // Without an integral numeric "t" the value is still returned, but there is no age.
        QTest::newRow("no t") << R"({"v":[1]})" << QJsonValue(QJsonArray{1}) << none;
        QTest::newRow("t text") << R"({"t":"1699999990000","v":1})" << QJsonValue(1) << none;
        QTest::newRow("t fractional") << R"({"t":1699999990000.5,"v":1})" << QJsonValue(1) << none;
        QTest::newRow("v scalar") << R"({"t":1700000000000,"v":"x"})" << QJsonValue("x")
                                  << qint64(0);
    }
    void damagedEntries()
    {
        QFETCH(QString, text);
        QFETCH(QJsonValue, value);
        QFETCH(qint64, age);
        zvtest::wait(Store::init(dbPath()));
        // Written straight into the preferences under the "c:" prefix, bypassing setJson().
        Prefs::setString(QStringLiteral("c:k"), text);
        QCOMPARE(Store::getJson(QStringLiteral("k")), value);
        QCOMPARE(Store::ageMs(QStringLiteral("k")).value_or(-1), age);
    }

    // Pruning happens when the store opens: entries are laid down first, then init() runs.
    void pruneAtStart_data()
    {
        QTest::addColumn<int>("count");   // cache entries, stored at t = 1000 + i
        QTest::addColumn<int>("damaged"); // of which the last ones (the newest) are unreadable
        QTest::addColumn<int>("expected");
        // 160 entries are left alone. From 161 on, the store prunes down to 130, keeping the
        // newest.
        QTest::newRow("160: untouched") << 160 << 0 << 160;
        QTest::newRow("161: the 31 oldest go") << 161 << 0 << 130;
        QTest::newRow("400") << 400 << 0 << 130;
        // With 170 entries of which 5 are unreadable, the unreadable ones go before any readable
        // one, and 130 still remain.
        QTest::newRow("damaged go first") << 170 << 5 << 130;
        // 160 entries, damaged ones included, do not pass the limit, so even the unreadable
        // entries stay.
        QTest::newRow("160 with damaged: untouched") << 160 << 3 << 160;
    }
    void pruneAtStart()
    {
        QFETCH(int, count);
        QFETCH(int, damaged);
        QFETCH(int, expected);
        // Keys without the exact "c:" prefix must never be pruned. "cx" and "C:upper" check that
        // the prefix is matched exactly and with its case.
        const QStringList others{"lang", "theme", "outbox", "update_shown", "cx", "C:upper"};
        // Opening once creates the file and its kv table, which RawDb then fills.
        QVERIFY(Prefs::open(dbPath()));
        Prefs::close();
        QList<std::pair<QString, QString>> rows;
        for (int i = 0; i < count; ++i) {
            // Written in shuffled order: the stored time decides, not the insertion order.
            const int j = (i * 7919) % count;
            // The damaged entries are the ones with the highest j, which would otherwise be the
            // newest.
            const bool broken = j >= count - damaged;
            // Odd j gets text that is not JSON and even j gets an object without "t"; both are
            // unreadable. Readable entries are stamped 1000 + j, so a larger j is newer.
            rows.append({QStringLiteral("c:%1").arg(j),
                         broken ? (j % 2 ? QStringLiteral("not json") : QStringLiteral("{\"v\":1}"))
                                : entryText(1000 + j, QString::number(j))});
        }
        for (const QString &k : others)
            rows.append({k, QStringLiteral("keep")});
        // Written through a separate connection before init(), so the pruning checked below is the
        // one init() does at start.
        QVERIFY(RawDb(dbPath()).put(rows));

        zvtest::wait(Store::init(dbPath()));
        QStringList cached;
        for (const QString &k : Prefs::keys()) {
            if (k.startsWith(QLatin1String("c:")))
                cached.append(k);
        }
        QCOMPARE(cached.size(), expected);
        // Every key outside the cache keeps its value.
        for (const QString &k : others)
            QCOMPARE(Prefs::getString(k), QStringLiteral("keep"));
        if (expected < count) {
            // The survivors are exactly the newest readable ones.
            for (int j = 0; j < count; ++j) {
                const bool readable = j < count - damaged;
                // The survivors are one band of j just below the damaged ones. With 170 entries, 5
                // damaged and 130 kept, that band runs from j = 35 to j = 164.
                const bool newest = j >= count - damaged - expected;
                QCOMPARE(Prefs::contains(QStringLiteral("c:%1").arg(j)), readable && newest);
            }
        }
        // The deletions reached the disk.
        Prefs::close();
        // Reopening reads the file again, so the count below proves the deletions were written.
        QVERIFY(Prefs::open(dbPath()));
        const QStringList reopened = Prefs::keys();
        QCOMPARE(
            int(std::count_if(reopened.cbegin(), reopened.cend(),
                              [](const QString &k) { return k.startsWith(QLatin1String("c:")); })),
            expected);
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
