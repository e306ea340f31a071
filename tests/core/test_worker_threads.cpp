#include "core/worker_threads.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <future>

namespace {
thread_local int marker = 0;
}

class TestWorkerThreads : public QObject {
    Q_OBJECT

private slots:
    // Two tasks that each wait for the other: they deadlock if tasks were queued.
    void tasks_run_side_by_side()
    {
        std::promise<void> first_started, second_started;
        std::atomic<int> done = 0;
        run_on_worker_thread([&] {
            first_started.set_value();
            second_started.get_future().wait();
            ++done;
        });
        run_on_worker_thread([&] {
            first_started.get_future().wait();
            second_started.set_value();
            ++done;
        });
        QTRY_COMPARE(done.load(), 2);
    }

    // The thread a task ran on is still alive afterwards, with its
    // thread_local state: a later task lands on it again and finds it.
    void a_finished_task_leaves_its_thread_alive()
    {
        std::promise<Qt::HANDLE> first;
        run_on_worker_thread([&] {
            marker = 7;
            first.set_value(QThread::currentThreadId());
        });
        const Qt::HANDLE worker = first.get_future().get();
        QVERIFY(worker != QThread::currentThreadId());

        // Each task is let end before the next starts: a thread still ending
        // its task takes the next one itself, so the first thread, idle,
        // would never get one.
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTRY_COMPARE(busy_worker_threads(), 0);
            std::promise<std::pair<Qt::HANDLE, int>> seen;
            run_on_worker_thread([&] { seen.set_value({QThread::currentThreadId(), marker}); });
            const auto [thread, value] = seen.get_future().get();
            if (thread == worker) {
                QCOMPARE(value, 7);
                return;
            }
        }
        QFAIL("the first task's thread was never used again");
    }
};

QTEST_GUILESS_MAIN(TestWorkerThreads)
#include "test_worker_threads.moc"
