// The UI's share of a streamed explanation, without the network: a simplify
// job of the real main window and overlay, on fakes of the selection and of
// the provider, is given an answer of N pieces, one every 40 ms, against the
// same answer whole when the stream would have ended. CPU time of the process
// from the request to the explanation's file written and the screen still.
// In the X session it starts, or on the platform QT_QPA_PLATFORM names.
// Usage: build/bench/append_bench [runs] [pieces]
#include "bench_figures.h"
#include "app/main_window.h"
#include "app/simplify_job.h"
#include "tests/e2e/x_session.h"
#include "tests/support/fake_simplify_steps.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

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

// The event loop runs meanwhile: timers and paints come as they would.
void run_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One job; the answer streamed or whole. CPU ms from the request on.
double one_job(MainWindow& window, RecordingProvider& provider, const QStringList& pieces, bool streamed)
{
    const qsizetype asked = provider.requests.size();
    window.start_simplify_job();
    while (provider.requests.size() == asked)
        run_for(5);
    RecordingRequest* request = provider.requests.last();
    SimplifyJob* job = nullptr;
    for (SimplifyJob* j : window.findChildren<SimplifyJob*>())
        if (j->state() == SimplifyJob::State::Asking)
            job = j;
    bool ended = false;
    QObject::connect(job, &SimplifyJob::ended, [&] { ended = true; });
    const double start = cpu_ms();
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            run_for(kPieceIntervalMs);
        if (streamed)
            emit request->text_arrived(pieces[i]);
    }
    emit request->finished(Explanation{pieces.join(QString()), true, {}, QStringLiteral("bench-model")});
    while (!ended)
        run_for(5);
    run_for(300);
    return cpu_ms() - start;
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
        QTemporaryDir folder;
        auto provider = std::make_shared<RecordingProvider>();
        SimplifySteps steps;
        steps.screen = std::make_shared<FakeScreenSource>();
        steps.provider = provider;
        steps.save_folder = [&folder] { return folder.path(); };
        steps.show_overlay = [](MainWindow& window, const QString& text, QPoint at) {
            return window.show_result_overlay(text, at);
        };
        MainWindow window{steps};
        window.show();
        run_for(300);
        QStringList pieces;
        for (int i = 0; i < piece_count; ++i)
            pieces << QStringLiteral("%1Piece %2 of the explanation, a few words long.")
                          .arg(i == 0 ? QStringLiteral("- ") : QStringLiteral(" "))
                          .arg(i + 1);
        std::vector<double> whole_ms, written_ms;
        for (int r = 0; r < runs; ++r) {
            whole_ms.push_back(one_job(window, *provider, pieces, false));
            written_ms.push_back(one_job(window, *provider, pieces, true));
        }
        std::printf("%d pieces, %d runs, CPU ms, median (min–max): whole %s, written %s\n", piece_count, runs,
                    qPrintable(cell(whole_ms, 1)), qPrintable(cell(written_ms, 1)));
    }
    if (own_session)
        XSession::stop();
    return 0;
}
