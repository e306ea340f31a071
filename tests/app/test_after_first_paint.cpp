// Work put off until the main window's first paint: it waits for the window
// to be on the screen (not for show()), and runs anyway when the window is
// not shown or never gets there.

#include "app/after_first_paint.h"

#include <QPainter>
#include <QTest>
#include <QWidget>

namespace {

class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::darkGray);
    }
};

// Opaque children over the whole window, as the main window has: the top
// level itself gets no paint event of its own.
class CoveredWindow : public QWidget {
public:
    CoveredWindow()
    {
        child = new PaintCounter;
        child->setParent(this);
        child->setAttribute(Qt::WA_OpaquePaintEvent);
        child->setAutoFillBackground(true);
        resize(200, 100);
        child->setGeometry(rect());
    }
    int paints() const { return child->paints; }
    PaintCounter* child;
};

class TestAfterFirstPaint : public QObject {
    Q_OBJECT

private slots:
    void runs_after_the_first_paint_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("on_screen");
        QTest::newRow("shown: after its first paint") << true << true;
        QTest::newRow("not shown: at once") << false << false;
        // Shown but kept off the screen (a window manager that never maps it).
        QTest::newRow("never on the screen: at the latest after a while") << true << false;
    }

    void runs_after_the_first_paint()
    {
        QFETCH(bool, shown);
        QFETCH(bool, on_screen);
        CoveredWindow window;
        if (!on_screen)
            window.setAttribute(Qt::WA_DontShowOnScreen);
        if (shown)
            window.show();
        int runs = 0;
        int paints_when_run = -1;
        after_first_paint(&window, [&] {
            ++runs;
            paints_when_run = window.paints();
        });
        if (shown) {
            // What show() posts: an update request, long before the window
            // is exposed. The work must not take it for the paint.
            QCoreApplication::sendPostedEvents();
            QEvent update(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(&window, &update);
            QCoreApplication::sendPostedEvents();
            if (!on_screen)
                QCOMPARE(runs, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);
        if (on_screen)
            QVERIFY(paints_when_run > 0);
        if (!shown)
            QCOMPARE(paints_when_run, 0);
        // Once only, also when more paints come.
        window.update();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }
};

} // namespace

QTEST_MAIN(TestAfterFirstPaint)
#include "test_after_first_paint.moc"
