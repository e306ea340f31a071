/*
 * Checks that run_on_ui_thread() runs a task on the application's thread, returns only once it is
 * done, and turns a failed, dropped or refused task into an exception for the caller. The test
 * methods are on the UI thread themselves, so each job is a std::thread that sets an atomic flag
 * as its last step. The test waits for that flag before it calls join(): waiting handles the
 * events that carry the tasks, whereas joining first would leave both threads waiting for each
 * other.
 */
#include "core/error.h"
#include "core/run_on_ui_thread.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

class TestRunOnUiThread : public QObject {
    Q_OBJECT

private slots:
    void on_ui_thread_runs_at_once()
    {
        bool ran = false;
        // Called on the UI thread itself, the task cannot be queued and waited for, as nobody
        // would be left to run it. No events are handled before the check.
        run_on_ui_thread([&] { ran = true; });
        QVERIFY(ran);
    }

    void from_a_job_runs_on_ui_thread_and_waits()
    {
        std::atomic<bool> returned = false;
        // Plain variables will do: the task writes them before its caller goes on, and the test
        // reads them after join().
        QThread* ran_on = nullptr;
        int value = 0;
        std::thread job([&] {
            run_on_ui_thread([&] {
                ran_on = QThread::currentThread();
                value = 42;
            });
            // The task is complete when the call returns.
            if (value == 42)
                returned = true;
        });
        QTRY_VERIFY(returned.load());
        job.join();
        QCOMPARE(ran_on, QCoreApplication::instance()->thread());
    }

    void tasks_from_two_jobs_each_run_once_in_their_order()
    {
        std::vector<int> seen;
        std::atomic<int> finished = 0;
        auto job = [&](int base) {
            // seen needs no lock, because every push_back() happens on the UI thread.
            for (int i = 0; i < 50; ++i)
                run_on_ui_thread([&seen, base, i] { seen.push_back(base + i); });
            ++finished;
        };
        std::thread a(job, 0), b(job, 1000);
        QTRY_COMPARE(finished.load(), 2);
        a.join();
        b.join();
        QCOMPARE(seen.size(), std::size_t(100));
        // The two jobs may mix in any way, but each one's numbers must rise by one: 0 to 49 and
        // 1000 to 1049. Each counter starts one below its first value, so a lost, repeated or
        // swapped task fails.
        int last_a = -1, last_b = 999;
        for (int v : seen) {
            int& last = v < 1000 ? last_a : last_b;
            QCOMPARE(v, last + 1);
            last = v;
        }
    }

    void error_is_raised_again_in_the_caller()
    {
        std::atomic<bool> finished = false;
        QString message;
        bool right_type = false;
        std::thread job([&] {
            try {
                run_on_ui_thread([] { throw QuillmereError(QStringLiteral("Both models failed.\nFlash-error: x")); });
            } catch (const QuillmereError& e) {
                // An exception of another type would end in the catch-all and leave this false,
                // instead of ending the program from within the thread.
                right_type = true;
                message = e.message();
            } catch (...) {
            }
            finished = true;
        });
        QTRY_VERIFY(finished.load());
        job.join();
        QVERIFY(right_type);
        QCOMPARE(message, QStringLiteral("Both models failed.\nFlash-error: x"));
    }

    // The application object going with the task still queued drops it
    // (as clearing its queue does): the caller fails instead of waiting for good.
    void a_dropped_task_fails_its_caller()
    {
        std::atomic<bool> finished = false;
        bool ran = false;
        bool failed = false;
        std::thread job([&] {
            try {
                run_on_ui_thread([&] { ran = true; });
            } catch (const QuillmereError&) {
                failed = true;
            }
            finished = true;
        });
        // No events are handled here, so the task can only be dropped.
        while (!finished) {
            // Repeated until the job is done, since its task may not be queued yet on the first
            // rounds. Removing the event destroys the task unrun, which must wake the caller.
            QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
            std::this_thread::yield();
        }
        job.join();
        QVERIFY(failed);
        QVERIFY(!ran);
    }

    // Last: there is no going back. A caller waiting (or about to call) when
    // the calls are refused fails, its task never runs, nor do later ones.
    void refused_calls_fail_and_their_tasks_never_run()
    {
        std::atomic<bool> finished = false;
        std::atomic<int> ran = 0;
        int failed = 0;
        std::thread job([&] {
            // The first call may be waiting or not yet made when the refusal comes; the second is
            // always made after it.
            for (int i = 0; i < 2; ++i) {
                try {
                    run_on_ui_thread([&] { ++ran; });
                } catch (const QuillmereError&) {
                    ++failed;
                }
            }
            finished = true;
        });
        refuse_ui_thread_calls();
        QTRY_VERIFY(finished.load());
        job.join();
        QCOMPARE(failed, 2);
        // Gives a task left in the queue its chance to run, so that the zero below means
        // something.
        QCoreApplication::processEvents();
        QCOMPARE(ran.load(), 0);

        bool ran_here = false;
        // Holds on the UI thread too, where a task otherwise runs at once.
        QVERIFY_THROWS_EXCEPTION(QuillmereError, run_on_ui_thread([&] { ran_here = true; }));
        QVERIFY(!ran_here);
    }
};

QTEST_GUILESS_MAIN(TestRunOnUiThread)
#include "test_run_on_ui_thread.moc"
