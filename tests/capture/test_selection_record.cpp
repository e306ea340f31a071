/*
 * Drives a `SelectionRecord` through short scripts of presses, drags, keys and clock ticks, then
 * compares how it ended, what it shows as drawn and the region it yields. Time is passed in with
 * each tick, so the 25 second limit is tested without waiting. Each script gets a new record, and
 * the first ending is final: later inputs must change nothing. Two smaller tests check that only
 * the tick which ends the selection reports it, and that each ending without a region maps to the
 * right exception and text.
 */
#include "capture/capture_texts.h"
#include "capture/selection_record.h"

#include <QTest>

#include <optional>

// Lets these types be used as columns in the test data.
Q_DECLARE_METATYPE(SelectionEnd)
Q_DECLARE_METATYPE(RegionSelection)

namespace {

// Ticks are absolute times, so the limit falls at 1025. A start other than zero shows up code that
// forgets to subtract it.
constexpr double kStart = 1000.0;

// Plays a script of inputs on a record: "p x,y" press, "d x,y" drag,
// "r x,y" release, "E" Enter, "X" Escape, "C" closed from outside,
// "t s" a tick s seconds after the start.
void play(SelectionRecord& sel, const QString& script)
{
    // An empty script gives no steps, which leaves the record as it was constructed.
    const QStringList steps = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& op = steps[i];
        if (op == QLatin1String("E")) {
            sel.confirm();
        } else if (op == QLatin1String("X")) {
            sel.cancel();
        } else if (op == QLatin1String("C")) {
            sel.close();
        } else if (op == QLatin1String("t")) {
            // `++i` consumes the operand, so "t 25" takes two tokens and passes 1025.
            sel.tick(kStart + steps[++i].toDouble());
        } else {
            const QStringList xy = steps[++i].split(QLatin1Char(','));
            const QPoint at(xy[0].toInt(), xy[1].toInt());
            if (op == QLatin1String("p"))
                sel.press(at);
            else if (op == QLatin1String("d"))
                sel.drag(at);
            else if (op == QLatin1String("r"))
                sel.release(at);
            else
                QFAIL(qPrintable("unknown step " + op));
        }
    }
}

// Writes the two points in the order they are stored, unsorted, so a reversed drag stays visible
// as "300,200 100,50". With nothing drawn it returns a null string, which compares equal to "".
QString drawn_text(const SelectionRecord& sel)
{
    const auto& r = sel.drawn();
    if (!r)
        return QString();
    return QStringLiteral("%1,%2 %3,%4").arg(r->first.x()).arg(r->first.y()).arg(r->second.x()).arg(r->second.y());
}

// `ax` and `ay` are the region's top left corner on the screen, with the surface's origin added.
RegionSelection region(int x, int y, int w, int h, int ax, int ay)
{
    return RegionSelection{x, y, w, h, QPoint(ax, ay)};
}

} // namespace

class TestSelectionRecord : public QObject {
    Q_OBJECT

private slots:
    void rules_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<SelectionEnd>("end");
        QTest::addColumn<RegionSelection>("result"); // when confirmed
        QTest::addColumn<QString>("drawn");

        const QPoint zero;
        // A placeholder: the result is compared only in rows that end confirmed.
        const RegionSelection none;
        using E = SelectionEnd;

        QTest::newRow("nothing yet") << "" << zero << E::Open << none << "";
        QTest::newRow("Enter before any press") << "E" << zero << E::Open << none << "";
        // Size is the difference of the coordinates, 110 - 100 = 10, not the 11 pixels touched.
        // Exactly the minimum is accepted.
        QTest::newRow("10 x 10 accepted") << "p 100,100 d 110,110 E" << zero << E::Confirmed
                                          << region(100, 100, 10, 10, 100, 100) << "100,100 110,110";
        QTest::newRow("width 9 refused") << "p 100,100 d 109,300 E" << zero << E::Open << none << "100,100 109,300";
        QTest::newRow("height 9 refused")
            << "p 100,100 d 300,109 r 300,109 E" << zero << E::Open << none << "100,100 300,109";
        QTest::newRow("forward drag") << "p 100,50 d 300,200 r 300,200 E" << zero << E::Confirmed
                                      << region(100, 50, 200, 150, 100, 50) << "100,50 300,200";
        // The region is normalised to its top left corner, while the drawn points keep their
        // direction.
        QTest::newRow("reversed drag, same record") << "p 300,200 d 100,50 r 100,50 E" << zero << E::Confirmed
                                                    << region(100, 50, 200, 150, 100, 50) << "300,200 100,50";
        QTest::newRow("click without moving")
            << "p 100,100 r 100,100 E" << zero << E::Open << none << "100,100 100,100";
        QTest::newRow("second press starts anew")
            << "p 10,10 d 200,200 r 200,200 p 300,300 d 320,330 E" << zero << E::Confirmed
            << region(300, 300, 20, 30, 300, 300) << "300,300 320,330";
        // The new press discards the earlier valid rectangle, so Enter finds one of size zero.
        QTest::newRow("second press alone refused")
            << "p 10,10 d 200,200 p 300,300 E" << zero << E::Open << none << "300,300 300,300";
        // The release point decides the region, 200 - 100 by 220 - 100, while the drawn points
        // stay at the last drag.
        QTest::newRow("release away from last drag") << "p 100,100 d 150,150 r 200,220 E" << zero << E::Confirmed
                                                     << region(100, 100, 100, 120, 100, 100) << "100,100 150,150";
        QTest::newRow("drag and release without press") << "d 50,50 r 60,60 E" << zero << E::Open << none << "";
        QTest::newRow("stray drag, then a press") << "d 500,500 p 100,100 d 120,120 E" << zero << E::Confirmed
                                                  << region(100, 100, 20, 20, 100, 100) << "100,100 120,120";
        // A refused Enter ends nothing: the same drag may go on and be accepted later.
        QTest::newRow("refused, dragged on, accepted") << "p 100,100 d 105,105 E d 150,150 E" << zero << E::Confirmed
                                                       << region(100, 100, 50, 50, 100, 100) << "100,100 150,150";
        QTest::newRow("Escape while waiting") << "X" << zero << E::Cancelled << none << "";
        QTest::newRow("Escape with a valid rectangle")
            << "p 100,100 d 200,200 X" << zero << E::Cancelled << none << "100,100 200,200";
        QTest::newRow("nothing acts after Escape")
            << "X p 100,100 d 200,200 E t 30" << zero << E::Cancelled << none << "";
        // The limit itself still counts as in time; only a tick beyond it ends the selection.
        QTest::newRow("tick at 25.0 is not yet late") << "t 25" << zero << E::Open << none << "";
        QTest::newRow("first tick after 25 s times out") << "t 24.9 t 25.001" << zero << E::TimedOut << none << "";
        QTest::newRow("refused Enter, then the time-out") << "E t 25.15" << zero << E::TimedOut << none << "";
        // A confirmed record ignores the clock, so the late ticks cannot turn it into a time-out.
        QTest::newRow("valid Enter at 24.9 s") << "p 1,1 d 51,51 t 24.9 E t 25.05 t 26" << zero << E::Confirmed
                                               << region(1, 1, 50, 50, 1, 1) << "1,1 51,51";
        QTest::newRow("nothing acts after the time-out")
            << "t 25.1 p 100,100 d 200,200 E X" << zero << E::TimedOut << none << "";
        QTest::newRow("closed from outside")
            << "p 100,100 d 200,200 C" << zero << E::Closed << none << "100,100 200,200";
        QTest::newRow("close after confirm changes nothing")
            << "p 0,0 d 20,20 E C X" << zero << E::Confirmed << region(0, 0, 20, 20, 0, 0) << "0,0 20,20";
        // Only the screen position takes the origin, 640 + 100 = 740; x and y stay relative to the
        // surface.
        QTest::newRow("surface at (640, 0)") << "p 100,100 d 200,180 E" << QPoint(640, 0) << E::Confirmed
                                             << region(100, 100, 100, 80, 740, 100) << "100,100 200,180";
        // Negative positions are kept: the width is 40 + 20 = 60 and the screen x is 1280 - 20 =
        // 1260.
        QTest::newRow("positions beyond the surface, unclamped")
            << "p -20,-30 d 40,50 E" << QPoint(1280, 0) << E::Confirmed << region(-20, -30, 60, 80, 1260, -30)
            << "-20,-30 40,50";
    }

    void rules()
    {
        QFETCH(QString, script);
        QFETCH(QPoint, origin);
        QFETCH(SelectionEnd, end);
        QFETCH(RegionSelection, result);
        QFETCH(QString, drawn);

        // Start time, limit in seconds and smallest side length; the rows above depend on these
        // values.
        SelectionRecord sel(kStart, 25, 10);
        play(sel, script);
        QCOMPARE(sel.end(), end);
        QCOMPARE(drawn_text(sel), drawn);
        // A region is asked for only after a confirm.
        if (end == SelectionEnd::Confirmed) {
            const RegionSelection got = sel.result(origin);
            QCOMPARE(
                QList<int>({got.x, got.y, got.w, got.h, got.screen_pos.x(), got.screen_pos.y()}),
                QList<int>({result.x, result.y, result.w, result.h, result.screen_pos.x(), result.screen_pos.y()}));
        }
    }

    void tick_reports_only_the_ending_check()
    {
        SelectionRecord sel(kStart, 25, 10);
        QVERIFY(!sel.tick(kStart + 25));
        QVERIFY(sel.tick(kStart + 25.1));
        // The record has already ended, so a later tick returns false and a caller acts on the
        // time-out just once.
        QVERIFY(!sel.tick(kStart + 25.2));
    }

    void errors_data()
    {
        QTest::addColumn<SelectionEnd>("end");
        QTest::addColumn<bool>("cancelled"); // else a SelectionTimeout
        QTest::addColumn<QString>("message");

        QTest::newRow("Escape") << SelectionEnd::Cancelled << true << user_text::kCancelled;
        QTest::newRow("time-out") << SelectionEnd::TimedOut << false << user_text::kSelectionTimedOut;
        QTest::newRow("closed") << SelectionEnd::Closed << false << user_text::kNoSelection;
        // A selection that disappears without any ending gets the same text as one closed from
        // outside.
        QTest::newRow("gone while open") << SelectionEnd::Open << false << user_text::kNoSelection;
    }

    void errors()
    {
        QFETCH(SelectionEnd, end);
        QFETCH(bool, cancelled);
        QFETCH(QString, message);

        try {
            // `selection_error` hands back a stored exception; throwing it again is how its type
            // can be told. The handler that catches it must agree with the `cancelled` column.
            std::rethrow_exception(selection_error(end));
        } catch (const SelectionCancelled& e) {
            QVERIFY(cancelled);
            QCOMPARE(e.message(), message);
        } catch (const SelectionTimeout& e) {
            QVERIFY(!cancelled);
            QCOMPARE(e.message(), message);
        }
    }
};

QTEST_GUILESS_MAIN(TestSelectionRecord)
#include "test_selection_record.moc"
