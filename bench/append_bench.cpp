// The UI's share of a streamed explanation, without the network: the CPU time
// of the main window's text area and the result overlay showing an answer
// written in N pieces (one every 40 ms, each painted before the next) against
// the same answer set whole. In the X session it starts, or on the platform
// QT_QPA_PLATFORM names. Usage: build/bench/append_bench [runs] [pieces]
#include "bench_figures.h"
#include "app/main_window.h"
#include "overlay/result_overlay.h"
#include "tests/e2e/x_session.h"

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr int kPieceIntervalMs = 40;

double cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The time between two pieces: idle, then whatever is due (paints included).
void next_frame()
{
    QThread::msleep(kPieceIntervalMs);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void settle()
{
    for (int i = 0; i < 8; ++i)
        next_frame();
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int piece_count = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    const bool own_session = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (own_session && !start_x_session(QSize(2880, 1620)))
        return 1;
    {
        QApplication app(argc, argv);
        MainWindow window{SimplifySteps{}};
        window.show();
        settle();
        QStringList pieces;
        for (int i = 0; i < piece_count; ++i)
            pieces << QStringLiteral("%1Piece %2 of the explanation, a few words long.")
                          .arg(i == 0 ? QStringLiteral("- ") : QStringLiteral(" "))
                          .arg(i + 1);
        const QString whole = pieces.join(QString());
        const QPointF at(880, 360);
        std::vector<double> whole_ms, written_ms;
        for (int r = 0; r < runs; ++r) {
            double start = cpu_ms();
            window.show_explanation(whole, std::nullopt);
            window.show_result_overlay(whole, at);
            settle();
            whole_ms.push_back(cpu_ms() - start);

            // As the job shows a stream: the first piece opens the overlay,
            // the rest is added, the finished text set at the end.
            start = cpu_ms();
            window.show_explanation(pieces.first(), std::nullopt);
            ResultOverlay* overlay = window.show_result_overlay(pieces.first(), at);
            overlay->set_writing(true);
            next_frame();
            for (const QString& piece : pieces.mid(1)) {
                window.append_explanation_text(piece);
                overlay->append_text(piece);
                next_frame();
            }
            window.show_explanation(whole, std::nullopt);
            overlay->set_content(whole);
            overlay->set_writing(false);
            settle();
            written_ms.push_back(cpu_ms() - start);
        }
        std::printf("%d pieces, %d runs, CPU ms, median (min–max): whole %s, written %s\n", piece_count, runs,
                    qPrintable(cell(whole_ms, 1)), qPrintable(cell(written_ms, 1)));
    }
    if (own_session)
        XSession::stop();
    return 0;
}
