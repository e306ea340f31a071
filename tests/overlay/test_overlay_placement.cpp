// Where the result overlay opens: beside the region when it fits, else just
// inside the available area of its screen.

#include "overlay/overlay_placement.h"

#include <QTest>

class TestOverlayPlacement : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before fits_inside, which then runs once per row and fetches the columns
    // by name, so names and types here must match its QFETCH lines.
    void fits_inside_data()
    {
        QTest::addColumn<QPoint>("wanted");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("placed");

        const QSize overlay(536, 240);
        const QRect screen(0, 0, 1600, 1000);
        QTest::newRow("fits: stays at the corner + 20") << QPoint(120, 220) << overlay << screen << QPoint(120, 220);
        QTest::newRow("top-left corner") << QPoint(20, 20) << overlay << screen << QPoint(20, 20);
        // The two axes are held separately: x may be at most 1600 - 536 = 1064, so 1590 is cut to
        // that, while y = 20 fits and stays.
        QTest::newRow("top-right corner") << QPoint(1590, 20) << overlay << screen << QPoint(1064, 20);
        QTest::newRow("bottom-left corner") << QPoint(20, 990) << overlay << screen << QPoint(20, 760);
        QTest::newRow("bottom-right corner") << QPoint(1320, 870) << overlay << screen << QPoint(1064, 760);
        QTest::newRow("exactly fits") << QPoint(1064, 760) << overlay << screen << QPoint(1064, 760);
        QTest::newRow("one pixel over") << QPoint(1065, 761) << overlay << screen << QPoint(1064, 760);
        // At a scale factor of 2 a 1600 x 1000 screen is 800 x 500 logical pixels.
        QTest::newRow("scale 2, bottom-right")
            << QPoint(660, 435) << overlay << QRect(0, 0, 800, 500) << QPoint(264, 260);
        QTest::newRow("scale 1.5, bottom-right")
            << QPoint(1000, 600) << overlay << QRect(0, 0, 1067, 667) << QPoint(531, 427);
        QTest::newRow("top panel") << QPoint(300, 5) << overlay << QRect(0, 32, 1600, 968) << QPoint(300, 32);
        QTest::newRow("dock on the left") << QPoint(10, 300) << overlay << QRect(64, 0, 1536, 1000) << QPoint(64, 300);
        QTest::newRow("second screen, right of the first")
            << QPoint(3190, 990) << overlay << QRect(1600, 0, 1600, 1000) << QPoint(2664, 760);
        // This area ends just before x = 0, so x may be at most 0 - 536 = -536, and y at most 1024
        // - 240 = 784.
        QTest::newRow("screen left of the origin")
            << QPoint(-10, 900) << overlay << QRect(-1280, 0, 1280, 1024) << QPoint(-536, 784);
        // Keeping the right edge inside would need x = 1600 - 2000 = -400, so the left and top
        // edges take precedence and the area's own corner is the result.
        QTest::newRow("larger than the area: top-left inside")
            << QPoint(300, 300) << QSize(2000, 1200) << screen << QPoint(0, 0);
        // A default QRect is invalid, and the wanted point then comes back unchanged.
        QTest::newRow("no area known") << QPoint(5000, 5000) << overlay << QRect() << QPoint(5000, 5000);
    }

    void fits_inside()
    {
        QFETCH(QPoint, wanted);
        QFETCH(QSize, size);
        QFETCH(QRect, area);
        QFETCH(QPoint, placed);
        const QPoint result = fit_inside(wanted, size, area);
        QCOMPARE(result, placed);
        // Containment is possible just for a valid area with room for the overlay, so the two last
        // rows skip this check.
        if (area.isValid() && size.width() <= area.width() && size.height() <= area.height())
            QVERIFY(area.contains(QRect(result, size)));
    }

    void area_of_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QRect>("area");

        QTest::newRow("first screen") << QPoint(100, 100) << QRect(0, 0, 1600, 1000);
        QTest::newRow("second screen") << QPoint(1700, 100) << QRect(1600, 200, 1280, 800);
        // Neither screen holds this point: it lies 101 pixels below the second, but 401 to the
        // right of and 101 below the first, so the nearer one is expected.
        QTest::newRow("under the second screen") << QPoint(2000, 1100) << QRect(1600, 200, 1280, 800);
        QTest::newRow("left of everything") << QPoint(-50, 500) << QRect(0, 0, 1600, 1000);
    }

    void area_of()
    {
        QFETCH(QPoint, point);
        QFETCH(QRect, area);
        // The leading :: is needed because the slot of the same name hides the free function
        // inside this class.
        QCOMPARE(::area_of(point, {QRect(0, 0, 1600, 1000), QRect(1600, 200, 1280, 800)}), area);
    }

    // An empty list gives a null rectangle, the same value the "no area known" row hands to
    // fit_inside.
    void area_of_nothing() { QVERIFY(::area_of(QPoint(1, 1), {}).isNull()); }
};

QTEST_APPLESS_MAIN(TestOverlayPlacement)
#include "test_overlay_placement.moc"
