// The picture pipeline on generated images: sizes per kind, crop, no enlarging, flattening,
// EXIF orientation, undecodable input and the pick-time size limit.

#include "data/backend/backend.h"
#include "data/media.h"
#include "platform/credential_store.h"
#include "support/scripted_server.h"
#include "support/wait.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Runs Media's picture pipeline on images generated in memory and checks each resulting JPEG's
// size, content and byte budget per media kind. It also covers EXIF rotation, flattening of
// transparency, lowering of quality, undecodable input, and the limits and failures of picking a
// file. Images are encoded with Qt, passed to Media::prepare or Media::_process, decoded again and
// sampled with a colour tolerance, because JPEG shifts colours. The last slot initialises the
// backend with an empty credential store and checks that uploads are refused before any request
// reaches a scripted server.
QByteArray encode(const QImage &img, const char *format)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    // Quality 95 keeps the input close to the drawn colours before the pipeline re-encodes it.
    img.save(&b, format, 95);
    return out;
}

// 4000×3000 with red and blue bands outside the centred square and green inside it.
QImage bands(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::green);
    QPainter p(&img);
    // edge is the width of each side band. For 4000×3000 it is 500, so x from 500 to 3499 is the
    // green 3000×3000 square. For 300×200 it is 50.
    const int edge = (w - h) / 2;
    p.fillRect(0, 0, edge, h, Qt::red);
    p.fillRect(w - edge, 0, edge, h, Qt::blue);
    return img;
}

// Returns a null image when the bytes can't be decoded.
QImage decode(const QByteArray &bytes)
{
    QImage img;
    img.loadFromData(bytes);
    return img;
}

bool near(QColor a, QColor b)
{
    // Each channel may differ by up to 39, enough to absorb JPEG loss in flat areas.
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40
           && qAbs(a.blue() - b.blue()) < 40;
}

// A JPEG carrying an EXIF orientation tag (Qt writes none, so splice an APP1 segment in).
QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation)
{
    // The TIFF header and its one-entry directory are built by hand, big-endian, with the
    // orientation value written high byte first.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                          // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);  // Orientation, SHORT, 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two length bytes plus the payload, but not the marker.
    const int len = payload.size() + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(len >> 8);
    app1 += char(len & 0xff);
    app1 += payload;
    // Inserted right after the first two bytes, the JPEG start marker, so it precedes the segments
    // Qt wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}
} // namespace

class TestMedia : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Avatars are cropped to a centred square and scaled down to 512. Covers fit within 1280 and
    // posts within 1600 on the longer side, keeping their ratio. A 300×200 avatar becomes a
    // 200×200 crop and is not enlarged.
    void sizesByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("input");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("avatar 4000x3000") << int(MediaKind::avatar) << QSize(4000, 3000) << QSize(512, 512);
        QTest::newRow("cover 4000x3000") << int(MediaKind::cover) << QSize(4000, 3000) << QSize(1280, 960);
        QTest::newRow("post 4000x3000") << int(MediaKind::post) << QSize(4000, 3000) << QSize(1600, 1200);
        QTest::newRow("post portrait") << int(MediaKind::post) << QSize(1000, 4000) << QSize(400, 1600);
        QTest::newRow("avatar small not enlarged") << int(MediaKind::avatar) << QSize(300, 200) << QSize(200, 200);
        QTest::newRow("cover small not enlarged") << int(MediaKind::cover) << QSize(300, 200) << QSize(300, 200);
    }
    void sizesByKind()
    {
        QFETCH(int, kind);
        QFETCH(QSize, input);
        QFETCH(QSize, expected);
        // The input is always JPEG here. The output must start with the JPEG marker and fit the
        // kind's byte budget.
        const QByteArray in = encode(bands(input.width(), input.height()), "jpeg");
        const QByteArray out = zvtest::wait(Media::prepare(in, MediaKind(kind)));
        QVERIFY(out.startsWith("\xFF\xD8")); // JPEG
        const QImage img = decode(out);
        QCOMPARE(img.size(), expected);
        QVERIFY(out.size() <= Media::rules(MediaKind(kind)).max);
        // Only landscape avatars lose side bands. Pixels near two opposite corners must be green,
        // which shows the red and blue bands were cut off and not squeezed in.
        if (MediaKind(kind) == MediaKind::avatar && input.width() > input.height()) {
            // The centred square holds only the green middle.
            QVERIFY(near(img.pixelColor(2, 2), Qt::green));
            QVERIFY(near(img.pixelColor(img.width() - 3, img.height() - 3), Qt::green));
        }
    }

    void transparentBecomesWhite()
    {
        // A transparent image with an opaque black square in the middle; PNG keeps the alpha.
        QImage img(64, 64, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter(&img).fillRect(16, 16, 32, 32, Qt::black);
        const QImage out = decode(zvtest::wait(Media::prepare(encode(img, "png"), MediaKind::post)));
        // The corner, fully transparent in the input, must come out white and not black. The
        // centre stays black.
        QVERIFY(near(out.pixelColor(2, 2), Qt::white));
        QVERIFY(near(out.pixelColor(32, 32), Qt::black));
    }

    void exifOrientationApplied()
    {
        // 40×20: left half red, right half blue. Orientation 6 turns it a quarter clockwise,
        // so upright it is 20×40 with red on top.
        QImage img(40, 20, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QPainter(&img).fillRect(0, 0, 20, 20, Qt::red);
        const QByteArray jpeg = withOrientation(encode(img, "jpeg"), 6);
        const QImage out = decode(zvtest::wait(Media::prepare(jpeg, MediaKind::post)));
        // (10,5) lies in the top half and (10,34) in the bottom half, away from the boundary at
        // y=20.
        QCOMPARE(out.size(), QSize(20, 40));
        QVERIFY(near(out.pixelColor(10, 5), Qt::red));
        QVERIFY(near(out.pixelColor(10, 34), Qt::blue));
    }

    void budgetLowersQuality()
    {
        // Noise does not compress: with a tiny budget the loop walks down to quality 45.
        QImage img(800, 600, QImage::Format_RGB32);
        // A linear congruential step per pixel gives repeatable noise; each 32-bit state becomes
        // the pixel value.
        quint32 seed = 7;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                img.setPixel(x, y, seed);
            }
        // _process is called directly with a longest side of 1600 and the last argument as the
        // byte budget. 1 << 30 never binds, while 1000 bytes forces the quality down.
        const QByteArray big = Media::_process(encode(img, "png"), 1600, false, 1 << 30);
        const QByteArray small = Media::_process(encode(img, "png"), 1600, false, 1000);
        QVERIFY(!small.isEmpty());
        QVERIFY(small.size() < big.size()); // re-encoded at lower quality, returned anyway
    }

    void undecodableIsType()
    {
        // The file has an image extension but text content, so readPicked succeeds and the failure
        // only appears in prepare.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("note.png"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is only text, whatever its name says");
        f.close();
        const QByteArray bytes = Media::readPicked(path).value();
        try {
            zvtest::wait(Media::prepare(bytes, MediaKind::avatar));
            QFAIL("expected MediaException(type)");
        } catch (const MediaException &e) {
            // The exception's what() names the problem in parentheses.
            QCOMPARE(e.problem, MediaProblem::type);
            QCOMPARE(QByteArray(e.what()), QByteArray("MediaException(type)"));
        }
    }

    void pickLimits()
    {
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.jpg"));
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file grows to 25 MB without data being written, and readPicked refuses it by size.
        QVERIFY(f.resize(25 * 1000 * 1000)); // sparse 25 MB
        f.close();
        try {
            Media::readPicked(big);
            QFAIL("expected MediaException(size)");
        } catch (const MediaException &e) {
            QCOMPARE(e.problem, MediaProblem::size);
        }
        try {
            Media::readPicked(dir.filePath(QStringLiteral("missing.jpg")));
            QFAIL("expected MediaException(read)");
        } catch (const MediaException &e) {
            QCOMPARE(e.problem, MediaProblem::read);
        }
        // An empty path counts as a cancelled pick: an empty optional, not an exception.
        QVERIFY(!Media::readPicked(QString())); // cancelled

        // The picker seam: a cancelled dialog gives none.
        Media::setPicker([]() -> QCoro::Task<QString> { co_return QString(); });
        // The picker returns an empty path, so pick gives no bytes.
        QVERIFY(!zvtest::wait(Media::pick()));
    }

    void uploadRefusedLocally()
    {
        // Signed out: denied, and nothing reaches the storage.
        ScriptedServer storage;
        MemoryCredentialStore creds;
        // The credential store is empty, so init leaves the backend signed out.
        zvtest::wait(Backend::init(storage.url(), QStringLiteral("anon"), &creds));
        // Each name, plain or with a dot or a slash, must be refused as denied.
        for (const QString &name : {QStringLiteral("avatar"), QStringLiteral("a.b"), QStringLiteral("a/b")}) {
            try {
                zvtest::wait(Media::upload(MediaKind::avatar, QByteArray("x"), name));
                QFAIL("expected MediaException(denied)");
            } catch (const MediaException &e) {
                QCOMPARE(e.problem, MediaProblem::denied);
            }
        }
        // Not a single request reached the scripted storage server.
        QVERIFY(storage.requests().isEmpty());
        Backend::shutdown();
    }
};

QTEST_GUILESS_MAIN(TestMedia)
#include "tst_media.moc"
