// The hint on the selection screen keeps out of the user's rectangle.

#include "capture/selection_hint.h"

#include <QTest>

using OptionalRect = std::optional<QRect>;

class TestSelectionHint : public QObject {
    Q_OBJECT

private slots:
    void placed_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("drawn"); // null: nothing drawn yet
        QTest::addColumn<QString>("where");

        const QSize screen(1280, 800);
        QTest::newRow("nothing drawn") << screen << QRect() << "top";
        QTest::newRow("rectangle below it") << screen << QRect(100, 300, 400, 200) << "top";
        // The rectangle ends at x 99 while the centred hint starts at 440: sharing the same rows
        // alone does not move it.
        QTest::newRow("rectangle beside it") << screen << QRect(0, 0, 100, 100) << "top";
        QTest::newRow("rectangle reaches it") << screen << QRect(500, 10, 200, 100) << "bottom";
        // The rectangle's first row is 59, and this touch is already enough to send the hint to
        // the bottom.
        QTest::newRow("rectangle touches its bottom edge") << screen << QRect(600, 59, 10, 10) << "bottom";
        QTest::newRow("rectangle over the middle") << screen << QRect(100, 0, 1000, 400) << "bottom";
        QTest::newRow("rectangle over both") << screen << QRect(0, 0, 1280, 800) << "hidden";
        QTest::newRow("small screen") << QSize(640, 480) << QRect() << "top";
    }

    void placed()
    {
        QFETCH(QSize, screen);
        QFETCH(QRect, drawn);
        QFETCH(QString, where);
        const QSize hint(400, 36);
        // A data column holds a plain `QRect`, so a null one stands for no rectangle.
        const OptionalRect drawn_or_none = drawn.isNull() ? OptionalRect() : OptionalRect(drawn);
        const OptionalRect rect = selection_hint_rect(screen, hint, drawn_or_none);

        // Only the half of the screen is checked, so the margins may change without touching the
        // rows.
        QCOMPARE(rect ? (rect->top() < screen.height() / 2 ? "top" : "bottom") : "hidden", where);
        if (!rect)
            return;
        QCOMPARE(rect->size(), hint);
        QVERIFY(QRect(QPoint(), screen).contains(*rect));
        // `center()` averages the first and last pixel: on a width of 1280 the hint spans 440 to
        // 839, which gives 639, the same as 1279 / 2.
        QCOMPARE(rect->center().x(), (screen.width() - 1) / 2); // centred
        if (!drawn.isNull())
            QVERIFY(!rect->intersects(drawn));
    }
};

// Plain geometry, so no application object is needed.
QTEST_APPLESS_MAIN(TestSelectionHint)
#include "test_selection_hint.moc"
