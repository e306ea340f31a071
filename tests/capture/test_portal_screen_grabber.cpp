// The pure parts of capture on Wayland: cutting the screen under the pointer
// from the portal's picture of the whole desktop, and telling an empty grab
// from a screen that really shows one colour.

#include "capture/blank_grab.h"
#include "capture/portal_screen_grabber.h"

#include <QTest>

namespace {

// Every pixel tells where it lies.
QImage desktop_picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Red and green give the column and row within a 251 by 241 tile, and blue counts the
        // tiles passed. Pixel (1280, 0) becomes (25, 0, 5) and (0, 0) becomes (0, 0, 0), so a cut
        // from the wrong screen or one column off shows up in the comparison.
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb(x % 251, y % 241, (x / 251 + y / 241) % 256);
    }
    return image;
}

// The colour goes through fromRgba because building a QColor directly from a QRgb drops the alpha,
// which the transparent rows below depend on.
QImage filled(QImage::Format format, QRgb colour)
{
    QImage image(64, 48, format);
    image.fill(QColor::fromRgba(colour));
    return image;
}

} // namespace

// Each _data slot fills the table for the slot it is named after, which Qt Test then runs once per
// row.
class TestPortalScreenGrabber : public QObject {
    Q_OBJECT

private slots:
    void screen_from_desktop_data()
    {
        // The picture size and the cut are in picture pixels; desktop and screen are in desktop
        // coordinates, which differ once the compositor scales.
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("desktop");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("cut"); // empty: does not fit

        QTest::newRow("one screen") << QSize(1280, 720) << QRect(0, 0, 1280, 720) << QRect(0, 0, 1280, 720)
                                    << QRect(0, 0, 1280, 720);
        QTest::newRow("right of two") << QSize(2560, 800) << QRect(0, 0, 2560, 800) << QRect(1280, 0, 1280, 800)
                                      << QRect(1280, 0, 1280, 800);
        QTest::newRow("left of two") << QSize(2560, 800) << QRect(0, 0, 2560, 800) << QRect(0, 0, 1280, 800)
                                     << QRect(0, 0, 1280, 800);
        QTest::newRow("lower of two stacked")
            << QSize(1280, 1600) << QRect(0, 0, 1280, 1600) << QRect(0, 800, 1280, 800) << QRect(0, 800, 1280, 800);
        // The screen is 56 rows shorter than the desktop, and those rows must stay out of the cut.
        QTest::newRow("two of unequal height")
            << QSize(3200, 1080) << QRect(0, 0, 3200, 1080) << QRect(1920, 0, 1280, 1024) << QRect(1920, 0, 1280, 1024);
        QTest::newRow("compositor scale 2")
            << QSize(2560, 1440) << QRect(0, 0, 1280, 720) << QRect(0, 0, 1280, 720) << QRect(0, 0, 2560, 1440);
        // 5120 / 2560 and 1600 / 800 both give 2, so the offset doubles along with the size: x
        // 1280 becomes 2560.
        QTest::newRow("right of two at scale 2")
            << QSize(5120, 1600) << QRect(0, 0, 2560, 800) << QRect(1280, 0, 1280, 800) << QRect(2560, 0, 2560, 1600);
        // The width and height ratios disagree, but a screen that is the whole desktop needs no
        // ratio: the whole picture is taken.
        QTest::newRow("odd shape, one screen")
            << QSize(1300, 700) << QRect(0, 0, 1280, 720) << QRect(0, 0, 1280, 720) << QRect(0, 0, 1300, 700);
        // Here 2000 / 2560 is 0.78 while 800 / 800 is 1, so the second screen has no certain place
        // in the picture.
        QTest::newRow("odd shape, two screens")
            << QSize(2000, 800) << QRect(0, 0, 2560, 800) << QRect(1280, 0, 1280, 800) << QRect();
    }

    // The screen's own pixels, at the picture's resolution, or a clear "no".
    void screen_from_desktop()
    {
        QFETCH(QSize, picture);
        QFETCH(QRect, desktop);
        QFETCH(QRect, screen);
        QFETCH(QRect, cut);

        const QImage whole = desktop_picture(picture);
        QString error;
        // The leading :: is needed, since the plain name would find this slot instead of the
        // function under test.
        const QImage result = ::screen_from_desktop(whole, desktop, screen, &error);
        // This case has to return early: copying a null rectangle from a QImage yields the whole
        // picture.
        if (cut.isEmpty()) {
            QVERIFY(result.isNull());
            QVERIFY2(error.contains(QLatin1String("does not fit the desktop")), qPrintable(error));
            return;
        }
        QVERIFY2(!result.isNull(), qPrintable(error));
        QCOMPARE(result, whole.copy(cut));
    }

    void blank_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<bool>("blank");

        QImage almost = filled(QImage::Format_RGB32, qRgb(0, 0, 0));
        almost.setPixel(63, 47, qRgb(255, 255, 255)); // the last pixel: a cursor, a letter
        // Colour under zero alpha is invisible, so this pixel must not make the picture count as
        // filled.
        QImage transparent_garbage = filled(QImage::Format_ARGB32, qRgba(0, 0, 0, 0));
        transparent_garbage.setPixel(3, 3, qRgba(12, 34, 56, 0));

        QTest::newRow("black") << filled(QImage::Format_RGB32, qRgb(0, 0, 0)) << true;
        QTest::newRow("black, alpha byte unset") << filled(QImage::Format_RGB32, 0x00000000) << true;
        QTest::newRow("black, with alpha") << filled(QImage::Format_ARGB32, qRgba(0, 0, 0, 255)) << true;
        QTest::newRow("black, 24 bit (a PNG)") << filled(QImage::Format_RGB888, qRgb(0, 0, 0)) << true;
        QTest::newRow("transparent") << transparent_garbage << true;
        QTest::newRow("no picture") << QImage() << true;
        QTest::newRow("plain wallpaper") << filled(QImage::Format_RGB32, qRgb(0x20, 0x40, 0x80)) << false;
        QTest::newRow("white page") << filled(QImage::Format_RGB32, qRgb(255, 255, 255)) << false;
        QTest::newRow("black but one pixel") << almost << false;
        // Any alpha above zero, even with black, counts as content in a format that has alpha,
        // unlike the fully opaque black above.
        QTest::newRow("half transparent black") << filled(QImage::Format_ARGB32, qRgba(0, 0, 0, 128)) << false;
    }

    // A failed grab gives black or nothing; a real one-colour screen stays.
    void blank()
    {
        QFETCH(QImage, picture);
        QFETCH(bool, blank);
        QCOMPARE(blank_grab(picture), blank);
    }
};

QTEST_GUILESS_MAIN(TestPortalScreenGrabber)
#include "test_portal_screen_grabber.moc"
