#include "app/write_pace.h"

#include <QTest>

#include <algorithm>
#include <optional>

using std::chrono::milliseconds;

namespace {

// Rules of round numbers, to follow by hand.
const WritePace::Rules kRules{milliseconds(16), 40, milliseconds(250), 4};

struct Batch {
    int at_ms;
    QString text;
};

// Runs a stream through the pace as the job does, on a clock of its own: a
// piece that is due is shown at once, else when wait() said; showing a batch
// keeps the UI thread busy for its cost, and what arrives meanwhile is taken
// in after. A batch due at the moment a piece arrives comes first.
QList<Batch> write(const QList<int>& arrivals_ms, const QStringList& pieces, int first_cost_ms, int cost_ms)
{
    WritePace pace(kRules);
    QList<Batch> batches;
    int now = 0;
    std::optional<int> due;
    const auto show = [&] {
        due.reset();
        if (!pace.has_pending())
            return;
        const int cost = batches.isEmpty() ? first_cost_ms : cost_ms;
        batches.append({now, pace.take()});
        pace.shown(milliseconds(now), milliseconds(now + cost));
        now += cost;
    };
    for (qsizetype i = 0; i < arrivals_ms.size(); ++i) {
        while (due && *due <= arrivals_ms[i]) {
            now = std::max(now, *due);
            show();
        }
        now = std::max(now, arrivals_ms[i]);
        pace.add(pieces[i]);
        const int wait = int(std::chrono::ceil<milliseconds>(pace.wait(milliseconds(now))).count());
        if (wait == 0)
            show();
        else if (!due)
            due = now + wait;
    }
    if (due) {
        now = std::max(now, *due);
        show();
    }
    return batches;
}

} // namespace

class TestWritePace : public QObject {
    Q_OBJECT

private slots:
    void batches_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("every_ms");
        QTest::addColumn<int>("first_cost_ms"); // the first batch opens the windows
        QTest::addColumn<int>("cost_ms");
        QTest::addColumn<QList<int>>("batch_ms");
        QTest::addColumn<QList<int>>("batch_pieces");

        QTest::newRow("slow stream: every piece at once")
            << 5 << 100 << 5 << 1 << QList<int>{0, 100, 200, 300, 400} << QList<int>{1, 1, 1, 1, 1};
        QTest::newRow("fast stream of cheap batches: one a frame")
            << 20 << 2 << 0 << 0 << QList<int>{0, 16, 32, 48} << QList<int>{1, 7, 8, 4};
        QTest::newRow("dear batches: forty times their cost apart")
            << 20 << 10 << 2 << 2 << QList<int>{0, 16, 96, 176, 256} << QList<int>{1, 1, 8, 8, 2};
        QTest::newRow("dearer still: a quarter of a second at most")
            << 12 << 50 << 10 << 10 << QList<int>{0, 50, 300, 550, 800} << QList<int>{1, 1, 4, 5, 1};
        QTest::newRow("dearer than that: a quarter of the time at most")
            << 10 << 50 << 100 << 100 << QList<int>{0, 100, 500} << QList<int>{1, 1, 8};
        QTest::newRow("opening the windows does not count as a batch's cost")
            << 5 << 5 << 80 << 0 << QList<int>{0, 80, 96} << QList<int>{1, 1, 3};
    }

    // The first piece at once; then batches as far apart as the rules say;
    // nothing lost, nothing out of order, the last piece shown too.
    void batches()
    {
        QFETCH(int, count);
        QFETCH(int, every_ms);
        QFETCH(int, first_cost_ms);
        QFETCH(int, cost_ms);
        QFETCH(QList<int>, batch_ms);
        QFETCH(QList<int>, batch_pieces);
        QList<int> arrivals;
        QStringList pieces;
        for (int i = 0; i < count; ++i) {
            arrivals << i * every_ms;
            pieces << QStringLiteral("<%1>").arg(i);
        }
        const QList<Batch> batches = write(arrivals, pieces, first_cost_ms, cost_ms);
        QList<int> times, sizes;
        QString shown;
        for (const Batch& b : batches) {
            times << b.at_ms;
            sizes << int(b.text.count(QLatin1Char('<')));
            shown += b.text;
        }
        QCOMPARE(times, batch_ms);
        QCOMPARE(sizes, batch_pieces);
        QCOMPARE(shown, pieces.join(QString()));
    }

    // An empty piece shows nothing: the first text opens the windows, however
    // late it comes.
    void empty_pieces_wait_for_text()
    {
        const QList<Batch> batches =
            write({0, 30, 40, 200}, {QString(), QString(), QStringLiteral("text"), QString()}, 0, 0);
        QCOMPARE(batches.size(), 1);
        QCOMPARE(batches[0].at_ms, 40);
        QCOMPARE(batches[0].text, QStringLiteral("text"));
    }

    // Copy and the end take what waits whenever they come; the pace goes on
    // from the last batch shown.
    void take_leaves_nothing_behind()
    {
        WritePace pace(kRules);
        pace.add(QStringLiteral("a"));
        QCOMPARE(pace.wait(milliseconds(0)), WritePace::Time(0));
        QCOMPARE(pace.take(), QStringLiteral("a"));
        pace.shown(milliseconds(0), milliseconds(1));
        pace.add(QStringLiteral("b"));
        pace.add(QStringLiteral("c"));
        QCOMPARE(pace.pending(), QStringLiteral("bc"));
        QCOMPARE(pace.wait(milliseconds(4)), WritePace::Time(milliseconds(12)));
        QCOMPARE(pace.take(), QStringLiteral("bc"));
        QVERIFY(!pace.has_pending());
        QCOMPARE(pace.take(), QString());
    }
};

QTEST_GUILESS_MAIN(TestWritePace)
#include "test_write_pace.moc"
