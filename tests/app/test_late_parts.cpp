// Where the late module could not be loaded, the program still runs: each
// request and model list says why, the key stays in the settings file, and
// there is no single instance to serve or reach.

#include "app/late_parts.h"
#include "settings/key_store.h"
#include "summary/provider.h"

#include <QSignalSpy>
#include <QTest>

class TestLateParts : public QObject {
    Q_OBJECT

private slots:
    void missing_parts_say_why()
    {
        const QString why = QStringLiteral("Quillmere is incomplete (no module)");
        const auto parts = missing_late_parts(why);

        const auto provider = parts->gemini_provider({}, {});
        QObject owner;
        SummaryRequest* request = provider->ask(QStringLiteral("shot.png"), &owner);
        QSignalSpy failed(request, &SummaryRequest::failed);
        QSignalSpy finished(request, &SummaryRequest::finished);
        QVERIFY(failed.wait(5000)); // after the asker could connect
        QCOMPARE(failed.first().first().toString(), why);
        QCOMPARE(finished.count(), 0);

        QString list_error;
        provider->list_models(QStringLiteral("key"), [&](const ModelList& models) { list_error = models.error; });
        QCOMPARE(list_error, why);

        QCOMPARE(parts->system_key_store()->name(), QString()); // the key stays in the file
        QVERIFY(!parts->listen_for_commands(QStringLiteral("nobody"), &owner, [](InstanceCommand) {}));
        QVERIFY(!parts->hand_over(QStringLiteral("nobody"), InstanceCommand::Raise, 100));
        QVERIFY(parts->stop(100));
    }

    void a_cancelled_request_stays_silent()
    {
        const auto provider = missing_late_parts(QStringLiteral("no module"))->gemini_provider({}, {});
        QObject owner;
        SummaryRequest* cancelled = provider->ask(QStringLiteral("a.png"), &owner);
        SummaryRequest* other = provider->ask(QStringLiteral("b.png"), &owner);
        QSignalSpy cancelled_failed(cancelled, &SummaryRequest::failed);
        QSignalSpy other_failed(other, &SummaryRequest::failed);
        cancelled->cancel();
        // Both answers were queued together: once the other's has come, the cancelled one's would have too.
        QVERIFY(other_failed.wait(5000));
        QCOMPARE(cancelled_failed.count(), 0);
    }
};

QTEST_MAIN(TestLateParts)

#include "test_late_parts.moc"
