// zv-gallery: every kit widget in every variant and state.
//
//   zv-gallery                                   interactive window (theme and width switchable)
//   zv-gallery --png DIR [--theme light|dark] [--width N]
//                                                renders offscreen to DIR and exits:
//                                                gallery-<theme>-<N>.png, inputs-…png,
//                                                dialog-…png, sheet-…png

#include "gallery.h"
#include "inputs_page.h"

#include "core/fonts.h"
#include "core/theme.h"
#include "ui/kit/kit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {
// Sets the current theme, then pushes its palette and font into the application, so widgets
// created afterwards pick them up.
void applyTheme(Brightness b)
{
    setCurrentTheme(b);
    qApp->setPalette(currentTheme().palette);
    qApp->setFont(currentTheme().font);
}

// Lets pending work settle (layouts, refused or 404 picture requests), without animations.
void settle(int ms)
{
    // A local event loop runs posted events and timers until the single-shot timer quits it after
    // ms milliseconds.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget *w, const QString &path)
{
    // The grab renders the widget into a pixmap, and the .png suffix selects the format. One line
    // is printed whether or not the save succeeds.
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Writes four images named with a shared tag. For example, the dark theme at width 390 gives
// "dark-390", so the files are gallery-dark-390.png, inputs-dark-390.png, dialog-dark-390.png and
// sheet-dark-390.png. The function returns 0 only if every save succeeded.
int renderPngs(const QString &dir, Brightness b, int width)
{
    QDir().mkpath(dir);
    const QString tag = QStringLiteral("%1-%2").arg(b == Brightness::dark ? "dark" : "light").arg(width);
    bool ok = true;

    QWidget *page = Gallery::build(width);
    page->setAttribute(Qt::WA_DontShowOnScreen);
    // Showing the page at a provisional height of 800 lets the layout run first. Resizing to
    // totalHeightForWidth afterwards makes the grab cover the whole column, and each resize is
    // followed by a settle.
    page->resize(width, 800);
    page->show();
    settle(300);
    page->resize(width, page->layout()->totalHeightForWidth(width));
    settle(300);
    ok &= save(page, QDir(dir).filePath(QStringLiteral("gallery-%1.png").arg(tag)));
    // Each page is deleted before the next one is built, so only one offscreen widget exists at a
    // time.
    delete page;

    QWidget *inputs = Gallery::inputsPage(width);
    inputs->setAttribute(Qt::WA_DontShowOnScreen);
    inputs->resize(width, 800);
    inputs->show();
    settle(200);
    inputs->resize(width, inputs->layout()->totalHeightForWidth(width));
    settle(200);
    ok &= save(inputs, QDir(dir).filePath(QStringLiteral("inputs-%1.png").arg(tag)));
    delete inputs;

    for (const QString &which : {QStringLiteral("dialog"), QStringLiteral("sheet")}) {
        auto *host = new QWidget;
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->setAutoFillBackground(true);
        auto *v = new QVBoxLayout(host);
        v->setContentsMargins(24, 24, 24, 24);
        v->addWidget(new Logo(32), 0, Qt::AlignLeft);
        v->addWidget(new Txt(QStringLiteral("Une page sous l’overlay"), display(QColor(), 24), &QorColors::ink));
        v->addStretch();
        // A fixed-height host page with a logo and a title gives the overlay something to cover.
        host->resize(width, 720);
        host->show();
        Gallery::openOverlay(host, which);
        settle(200);
        ok &= save(host, QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(which, tag)));
        delete host;
    }
    return ok ? 0 : 1;
}

// The interactive window: a toolbar to switch theme and motion, the gallery in a scroll area.
class Shell : public QWidget
{
public:
    Shell()
    {
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(16, 8, 16, 8);
        bar->addWidget(new Btn(QStringLiteral("Light / dark"), [this] {
            applyTheme(currentTheme().brightness == Brightness::dark ? Brightness::light : Brightness::dark);
            rebuild();
        }, BtnOpts{.icon = QStringLiteral("moon"), .kind = BtnKind::outline, .size = BtnSize::sm}));
        bar->addWidget(new Btn(QStringLiteral("Kit / inputs"), [this] {
            m_inputs = !m_inputs;
            rebuild();
        }, BtnOpts{.icon = QStringLiteral("square-pen"), .kind = BtnKind::outline, .size = BtnSize::sm}));
        bar->addWidget(new Btn(QStringLiteral("Rebuild"), [this] { rebuild(); },
                               BtnOpts{.icon = QStringLiteral("refresh-cw"), .kind = BtnKind::ghost, .size = BtnSize::sm}));
        bar->addStretch();
        v->addLayout(bar);
        m_scroll = new QScrollArea;
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        v->addWidget(m_scroll);
        resize(1280, 900);
        rebuild();
    }

private:
    // setWidget replaces the scroll area's widget and deletes the previous one. The page is built
    // for the shell's current width, so resizing the window changes nothing until a button
    // triggers a rebuild.
    void rebuild()
    {
        m_scroll->setWidget(m_inputs ? Gallery::inputsPage(width()) : Gallery::build(width()));
        setPalette(currentTheme().palette);
    }
    QScrollArea *m_scroll;
    bool m_inputs = false;
};
} // namespace

int main(int argc, char **argv)
{
    // Rendering to files never needs a display.
    bool png = false;
    // argv is scanned before QApplication is created because the platform plugin is chosen at
    // construction. The offscreen platform is forced only when the environment doesn't already
    // name one.
    for (int i = 1; i < argc; ++i)
        png = png || QByteArray(argv[i]) == "--png";
    if (png && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("zv-gallery"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("png"), QStringLiteral("Render PNGs into <dir> and exit."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("theme"), QStringLiteral("light or dark."), QStringLiteral("theme"), QStringLiteral("light")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("Window width in logical pixels."), QStringLiteral("px"), QStringLiteral("1280")});
    parser.process(app);

    Fonts::registerAll();
    const Brightness b = parser.value(QStringLiteral("theme")) == QLatin1String("dark") ? Brightness::dark : Brightness::light;
    applyTheme(b);
    Gallery::startPictureServer();

    if (parser.isSet(QStringLiteral("png"))) {
        Motion::setEnabled(false); // final states, still spinners: reproducible pictures
        bool ok = false;
        const int width = parser.value(QStringLiteral("width")).toInt(&ok);
        // A width that doesn't parse, or one below 200, exits with code 2, which keeps it apart
        // from the code 1 that renderPngs returns when a save fails.
        if (!ok || width < 200) {
            std::fprintf(stderr, "--width needs a number of at least 200\n");
            return 2;
        }
        return renderPngs(parser.value(QStringLiteral("png")), b, width);
    }
    Shell shell;
    shell.show();
    return app.exec();
}
