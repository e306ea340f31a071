// The README's two pictures, taken of the real program in an Xvfb + openbox
// session of its own against the local Gemini stand-in:
//   main_window.png     the main window after a run: the explanation in its
//                       text area, "Done ✓ {model} · Saved: …" in the status line;
//   result_overlay.png  a paragraph on screen, the region around it captured,
//                       and the result overlay dragged beside it.
// Usage: build/bench/readme_shots [output folder, default docs/images]

#include "bench_stand_in.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace {

const QSize kDesktop(1600, 1000);
// The paragraph the user selects, below the main window's corner.
const QRect kRegion(40, 610, 520, 290);
constexpr int kWaitMs = 15000;

const QString kHeading = QStringLiteral("4.2  Retention of personal data");
const QString kParagraph =
    QStringLiteral("Personal data processed under this Agreement shall be retained for no longer than is strictly "
                   "necessary for the purposes for which it was collected, after which it shall be irreversibly "
                   "anonymised or securely erased, save where its continued retention is mandated by applicable law "
                   "or is required for the establishment, exercise or defence of legal claims.");
const QByteArray kExplanation =
    "This part is about how long a company may keep information about you.\\n\\n"
    "It may keep it only as long as it really needs it for the job it collected it for. After that it "
    "must delete it, or change it so that nobody can tell it was about you.\\n\\n"
    "There are two exceptions: a law says the company has to keep it, or the company needs it for a "
    "court case.";

// A page of a document behind everything, with the paragraph inside the region.
class DocumentPage : public QWidget {
public:
    DocumentPage()
    {
        setWindowTitle(QStringLiteral("document"));
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(QRect(QPoint(0, 0), kDesktop));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xe8, 0xe8, 0xe8));
        p.fillRect(QRect(20, 580, 1560, 420), Qt::white);
        const QRect text = kRegion.adjusted(16, 14, -16, -14);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(20);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x20, 0x20, 0x20));
        p.drawText(text, Qt::AlignLeft | Qt::AlignTop, kHeading);
        font.setPixelSize(17);
        font.setBold(false);
        p.setFont(font);
        p.drawText(text.adjusted(0, 40, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, kParagraph);
    }
};

bool save(const QRect& area, const QString& path)
{
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    if (!image.save(path, "png")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

int take_shots(const QString& out_dir)
{
    BenchStandIn stand_in;
    if (!stand_in.ready())
        return 1;
    stand_in.mock().set_answer(QStringLiteral("gemini-flash-latest"), text_answer(kExplanation));

    DocumentPage page;
    page.show();
    if (!QTest::qWaitForWindowExposed(&page)) {
        std::fprintf(stderr, "the document page did not show\n");
        return 1;
    }

    AppProcess app;
    const QList<QPoint> buttons = stand_in.start(app, QStringLiteral("readme-key"), kRegion);
    if (buttons.size() != 5 || !select_region(app, buttons, kRegion)) {
        std::fprintf(stderr, "the selection did not run\n");
        return 1;
    }
    const auto overlay = wait_window(kResultTitle, 15000, app.pid());
    const bool done = wait_until(
        [&] { return !app.statuses().isEmpty() && app.statuses().last().startsWith(QStringLiteral("Done \u2713")); },
        kWaitMs);
    if (!overlay || !done) {
        std::fprintf(stderr, "no result: %s\n", qPrintable(app.statuses().join(QLatin1Char('\n'))));
        return 1;
    }

    // Beside the region, as the user would drag it, so both show.
    const QPoint beside(kRegion.right() + 30, kRegion.top());
    x_tool(QStringLiteral("xdotool"),
           {QStringLiteral("windowmove"), QString::number(*overlay), QString::number(beside.x()),
            QString::number(beside.y())});
    if (!wait_until([&] { return window_geometry(*overlay).topLeft() == beside; }, kWaitMs)) {
        std::fprintf(stderr, "the overlay did not move\n");
        return 1;
    }
    QTest::qWait(500); // the moved window repainted

    const auto main = app.wait_main_window();
    // The page's white from the left edge of the picture on.
    const QRect overlay_area = kRegion.united(window_geometry(*overlay)).adjusted(-20, -30, 40, 30);
    const bool ok = save(window_geometry(*main), QDir(out_dir).filePath(QStringLiteral("main_window.png")))
        && save(overlay_area, QDir(out_dir).filePath(QStringLiteral("result_overlay.png")));
    app.kill();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QM_SOURCE_DIR "/docs/images");
    if (!QDir().mkpath(out_dir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(out_dir));
        return 1;
    }
    if (!start_x_session(kDesktop))
        return 1;
    int rc;
    {
        QApplication app(argc, argv);
        rc = take_shots(out_dir);
    }
    XSession::stop();
    return rc;
}
