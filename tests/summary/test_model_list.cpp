// The model list: reading a page, the order, and the whole walk over pages
// against the local HTTPS stand-in with certificates made for the run.

#include "core/error.h"
#include "summary/model_list.h"
#include "summary/summary_texts.h"
#include "tests/support/gemini_mock.h"
#include "tests/support/summary_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// The test tables below hold these types in columns. addColumn and QFETCH find a type through Qt's
// meta-type system, and the macro has to stand outside any namespace, before the first use.
Q_DECLARE_METATYPE(MockAnswer)
Q_DECLARE_METATYPE(std::optional<MockAnswer>)

namespace {

// Characters that URL encoding changes, so masking must catch both forms.
const QString kKey = QStringLiteral("AIza+Sy/Secret=Key");

// Ends the whole run when the file cannot be opened. An empty body would otherwise go on into the
// parser and look like a failure of the code under test.
QByteArray data_file(const QString& name)
{
    // QM_TEST_DATA_DIR has to be a string literal, since the compiler joins it to "/" here.
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return file.readAll();
}

MockAnswer page(const QString& file)
{
    return MockAnswer{200, "OK", data_file(file)};
}

// A page with these names, each answering generateContent, and `next`.
MockAnswer page_of(const QStringList& names, const QString& next = {})
{
    // The JSON is put together by hand without escaping, so names and tokens must hold no quote or
    // backslash. page_of({"m-1"}, "t1") gives one entry named models/m-1 and "nextPageToken":"t1".
    QByteArray body = "{\"models\":[";
    for (qsizetype i = 0; i < names.size(); ++i)
        body += QByteArray(i ? "," : "") + "{\"name\":\"models/" + names[i].toUtf8()
            + "\",\"supportedGenerationMethods\":[\"generateContent\"]}";
    body += "]";
    // An empty `next` leaves the field out altogether, which makes this the last page of a walk.
    if (!next.isEmpty())
        body += ",\"nextPageToken\":\"" + next.toUtf8() + "\"";
    return MockAnswer{200, "OK", body + "}"};
}

// The nextPageToken inside models-list-page1.json, which the "first page" row of reads_a_page
// checks. Tests file the second page under it; if the data file changes, this must change too. The
// closing '=' signs are there to be percent-encoded.
const QString kPage2Token = QStringLiteral("Ch9tb2RlbHMvZ2VtaW5pLTMuNS1mbGFzaA==");

} // namespace

// QTest runs initTestCase once, then init and cleanup around each data row. Members are destroyed
// in reverse order, so dir_ comes first: the certificate files in it outlast mock_.
class TestModelList : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    TestCertificates certs_;
    TestCertificates other_certs_; // a CA that the client does not trust
    // A new one for each row, so pages and request counts of one test never reach the next.
    std::unique_ptr<GeminiMock> mock_;
    SummarySettings settings_;

    // What one walk came to. An empty error means that it succeeded.
    struct Outcome {
        QStringList names;
        QString error;
    };
    // Runs the walk with the real clock and turns a QuillmereError into a value that tests can
    // compare. Other exceptions are not caught here and go on to QTest.
    Outcome list(int max_pages = kModelListMaxPages)
    {
        Outcome outcome;
        try {
            // When the call throws, this assignment never happens and names stays empty. The
            // failure tests rely on that.
            outcome.names = list_models_waiting(settings_, max_pages, steady_clock_ms);
        } catch (const QuillmereError& e) {
            outcome.error = e.message();
        }
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // Each set gets a directory of its own, so the files of one authority cannot replace those
        // of the other. mkpath is needed because QTemporaryDir makes only the top directory.
        for (const auto& [name, certs] : {std::pair{"trusted", &certs_}, std::pair{"other", &other_certs_}}) {
            QVERIFY(QDir(dir_.path()).mkpath(QLatin1String(name)));
            QVERIFY2(make_test_certificates(dir_.filePath(QLatin1String(name)), certs, &error), qPrintable(error));
        }
    }

    void init()
    {
        mock_ = std::make_unique<GeminiMock>(certs_);
        QVERIFY2(mock_->is_listening(), qPrintable(mock_->error()));
        // Starts from the defaults again, because tests change the deadline, the base URL and the
        // key in this shared object.
        settings_ = SummarySettings();
        settings_.api_key = kKey;
        settings_.base_url = mock_->base_url();
        // Only the authority behind certs_ is given to the client. A server with other_certs_ must
        // therefore fail the handshake.
        settings_.ca_bundle_path = certs_.ca_file;
        mock_->set_expected_key(kKey.toUtf8());
    }

    void cleanup()
    {
        // Runs after every row, so each test also checks for key leaks without saying so. The
        // count has to be read before the mock goes. If it is not zero, the slot returns here and
        // init replaces the old mock.
        QCOMPARE(mock_->key_leaks(), 0);
        mock_.reset();
    }

    void newest_first_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("ordered");
        // Equal versions go by name: 3.5-flash before 3.5-flash-lite, 2.5-flash before 2.5-pro.
        QTest::newRow("as the service lists them")
            << QStringList{"gemini-2.5-flash", "gemini-2.5-pro", "gemini-3.5-flash", "gemini-3.5-flash-lite"}
            << QStringList{"gemini-3.5-flash", "gemini-3.5-flash-lite", "gemini-2.5-flash", "gemini-2.5-pro"};
        // As text, "2.10" would rank below "2.9" because '1' is less than '9', and "10" below "2".
        // Read as numbers, 10 beats 2, and minor 10 beats minor 9.
        QTest::newRow("numbers, not text: 2.10 after 2.9")
            << QStringList{"gemini-2.9-pro", "gemini-2.10-pro", "gemini-10-pro"}
            << QStringList{"gemini-10-pro", "gemini-2.10-pro", "gemini-2.9-pro"};
        QTest::newRow("a longer version is newer")
            << QStringList{"gemma-3-it", "gemma-3.1-it"} << QStringList{"gemma-3.1-it", "gemma-3-it"};
        // The 1206 must not count as a version, or gemini-exp-1206 would come before 2.0.
        QTest::newRow("no version last, by name") << QStringList{"gemini-exp-1206", "gemini-2.0-flash", "aqa"}
                                                  << QStringList{"gemini-2.0-flash", "aqa", "gemini-exp-1206"};
        // gemini-1.5-flash-latest ends in "latest" but carries a number, so it is sorted as
        // version 1.5, after 3.8.
        QTest::newRow("moving aliases first: flash, flash-lite, pro, then others")
            << QStringList{"gemini-3.8-flash",         "gemini-pro-latest",   "gemini-exp-latest",
                           "gemini-flash-lite-latest", "gemini-flash-latest", "gemini-1.5-flash-latest"}
            << QStringList{"gemini-flash-latest", "gemini-flash-lite-latest", "gemini-pro-latest",
                           "gemini-exp-latest",   "gemini-3.8-flash",         "gemini-1.5-flash-latest"};
        // The names of the first row, shuffled. A sort that left ties in their order of arrival
        // would fail here.
        QTest::newRow("the same whichever order it came in")
            << QStringList{"gemini-2.5-pro", "gemini-3.5-flash-lite", "gemini-2.5-flash", "gemini-3.5-flash"}
            << QStringList{"gemini-3.5-flash", "gemini-3.5-flash-lite", "gemini-2.5-flash", "gemini-2.5-pro"};
    }
    void newest_first()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, ordered);
        sort_newest_first(names);
        QCOMPARE(names, ordered);
    }

    void reads_a_page_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names"); // {"!"}: refused
        QTest::addColumn<QString>("next");
        QTest::newRow("first page") << data_file(QStringLiteral("models-list-page1.json"))
                                    << QStringList{"gemini-2.5-flash", "gemini-2.5-pro"} << kPage2Token;
        QTest::newRow("last page: only generateContent")
            << data_file(QStringLiteral("models-list-page2.json"))
            << QStringList{"gemini-3.5-flash", "gemini-3.5-flash-lite"} << QString();
        // A missing "models" is an empty list, while one of the wrong type is refused in the last
        // row.
        QTest::newRow("no models at all") << QByteArray("{}") << QStringList{} << QString();
        // Only ok-2 gets through: 1 and null are no objects, the third entry has no name, the
        // fourth has a number for one, "../x" is no valid name, and the methods of ok-1 are a
        // string instead of an array. The 3 beside generateContent does no harm. A numeric
        // nextPageToken reads as no token, which ends the walk.
        QTest::newRow("odd entries skipped, names the request would refuse left out")
            << QByteArray("{\"models\":[1,null,{\"supportedGenerationMethods\":[\"generateContent\"]},"
                          "{\"name\":7,\"supportedGenerationMethods\":[\"generateContent\"]},"
                          "{\"name\":\"models/../x\",\"supportedGenerationMethods\":[\"generateContent\"]},"
                          "{\"name\":\"models/ok-1\",\"supportedGenerationMethods\":\"generateContent\"},"
                          "{\"name\":\"models/ok-2\",\"supportedGenerationMethods\":[3,\"generateContent\"]}],"
                          "\"nextPageToken\":5}")
            << QStringList{"ok-2"} << QString();
        QTest::newRow("not JSON") << QByteArray("<html>") << QStringList{"!"} << QString();
        QTest::newRow("not an object") << QByteArray("[]") << QStringList{"!"} << QString();
        QTest::newRow("models not an array") << QByteArray("{\"models\":{}}") << QStringList{"!"} << QString();
    }
    void reads_a_page()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QFETCH(QString, next);
        // Both ways of going wrong are caught: a body that should be refused but parses fails the
        // comparison with "!", and a good body that throws fails in the handler with its message.
        try {
            const ModelListPage read = parse_model_list_page(body);
            QCOMPARE(read.names, names);
            QCOMPARE(read.next_page_token, next);
        } catch (const QuillmereError& e) {
            QVERIFY2(names == QStringList{"!"}, qPrintable(e.message()));
        }
    }

    void lists_every_page()
    {
        // The empty token stands for the first request, which has no pageToken yet.
        mock_->set_list_page(QString(), page(QStringLiteral("models-list-page1.json")));
        mock_->set_list_page(kPage2Token, page(QStringLiteral("models-list-page2.json")));
        const Outcome outcome = list();
        QCOMPARE(outcome.error, QString());
        // Sorted across pages, not page by page: the 3.5 models come from page 2 and still lead.
        QCOMPARE(outcome.names,
                 (QStringList{"gemini-3.5-flash", "gemini-3.5-flash-lite", "gemini-2.5-flash", "gemini-2.5-pro"}));

        const QList<MockRequest> requests = mock_->requests();
        QCOMPARE(requests.size(), 2);
        for (const MockRequest& r : requests) {
            QCOMPARE(r.method, QByteArray("GET"));
            QVERIFY2(r.is_model_list(), r.target);
            QCOMPARE(r.header("x-goog-api-key"), kKey.toUtf8());
            // The key may travel in the header only. URL encoding leaves "Secret" as it is, so one
            // search finds the plain and the encoded key.
            QVERIFY2(!r.target.contains("Secret") && !r.target.contains("key="), r.target);
        }
        QCOMPARE(requests[0].query_item(QStringLiteral("pageToken")), QString());
        QCOMPARE(requests[1].query_item(QStringLiteral("pageToken")), kPage2Token);
        // '=' of the token is sent encoded, so it cannot end the parameter.
        QVERIFY2(requests[1].target.contains("pageToken=" + QUrl::toPercentEncoding(kPage2Token)), requests[1].target);
    }

    // The list as the service gives it in late 2026: aliases, numbered
    // models and one that cannot answer.
    void lists_the_aliases_first()
    {
        mock_->set_list_page(QString(), page(QStringLiteral("models-list-2026-12.json")));
        const Outcome outcome = list();
        QCOMPARE(outcome.error, QString());
        // Version 4 leads the numbered models although it has no minor part: 4 is more than 3.8.
        QCOMPARE(outcome.names,
                 (QStringList{"gemini-flash-latest", "gemini-flash-lite-latest", "gemini-pro-latest",
                              "gemini-4-hydrogen", "gemini-3.8-flash", "gemini-3.6-flash", "gemini-3.5-flash-lite"}));
    }

    void honours_a_base_path()
    {
        // A slash at the end of the base must not lead to "//v1beta". The exact comparison below
        // also shows that a first request carries no pageToken.
        settings_.base_url = mock_->base_url() + QStringLiteral("/");
        mock_->set_list_page(QString(), page_of({"gemini-3.5-flash"}));
        QCOMPARE(list().names, QStringList{"gemini-3.5-flash"});
        QCOMPARE(mock_->requests().first().target, QByteArray("/v1beta/models?pageSize=1000"));
    }

    // A service that never stops handing out pages cannot keep the list going.
    void page_walk_ends_data()
    {
        QTest::addColumn<bool>("same_token");
        QTest::addColumn<int>("requests");
        // The first page hands out t1 and page t1 hands out t1 again, so the walk stops after two
        // requests.
        QTest::newRow("the same token again") << true << 2;
        // Tokens t1, t2, t3 and so on never repeat, so only the limit of five pages passed to
        // list() ends this walk.
        QTest::newRow("a new token every time") << false << 5;
    }
    void page_walk_ends()
    {
        QFETCH(bool, same_token);
        QFETCH(int, requests);
        mock_->set_list_page(QString(), page_of({"m-1"}, QStringLiteral("t1")));
        // Ten further pages are ready, more than the limit, so the walk cannot end for want of a
        // page. Page t1 holds m-2 and m-1, page t2 holds m-3 and m-1: one new name and one repeat
        // each, which makes the number of distinct names equal to the number of requests.
        for (int i = 1; i <= 10; ++i)
            mock_->set_list_page(
                QStringLiteral("t%1").arg(i),
                page_of({QStringLiteral("m-%1").arg(i + 1), "m-1"}, QStringLiteral("t%1").arg(same_token ? i : i + 1)));
        const Outcome outcome = list(5);
        // Stopping early is no error; the names found so far are returned.
        QCOMPARE(outcome.error, QString());
        QCOMPARE(mock_->request_count(), requests);
        QCOMPARE(outcome.names.size(), requests); // each name once
    }

    // Pages that each come in time still end when the whole walk is late.
    void whole_walk_has_the_deadline()
    {
        for (int i = 0; i < 10; ++i)
            mock_->set_list_page(i ? QStringLiteral("t%1").arg(i) : QString(),
                                 page_of({QStringLiteral("m-%1").arg(i)}, QStringLiteral("t%1").arg(i + 1)));
        settings_.deadline_ms = 5000;
        qint64 now = 0;
        // Time moves only when the walk looks, so the test need not wait. The looks give 2000,
        // 4000, 6000 and 8000; counted from the first, the fourth is 6000 ms on and past the 5000
        // allowed.
        const auto clock = [&now] { return now += 2000; }; // each look: two seconds later
        Outcome outcome;
        try {
            // Called directly, since list() would pass the real clock.
            outcome.names = list_models_waiting(settings_, kModelListMaxPages, clock);
        } catch (const QuillmereError& e) {
            outcome.error = e.message();
        }
        QCOMPARE(outcome.error,
                 QStringLiteral("The model list from %1 did not end within 5 seconds.").arg(mock_->base_url()));
        QCOMPARE(mock_->request_count(), 3); // the fourth page would start 6 s after the first
    }

    void failures_are_reported_without_the_key_data()
    {
        QTest::addColumn<MockAnswer>("first");
        QTest::addColumn<std::optional<MockAnswer>>("second"); // none: page 1 has no next
        QTest::addColumn<QString>("expected"); // the start of the message
        // Holds the key both plain and percent-encoded. The expected start covers the first form,
        // the search for "Secret" the second.
        const QByteArray echo = "{\"error\":{\"message\":\"key AIza+Sy/Secret=Key and AIza%2BSy%2FSecret%3DKey\"}}";
        QTest::newRow("500") << MockAnswer{500, "Internal Server Error", "down"} << std::optional<MockAnswer>()
                             << "500 Internal Server Error: down";
        QTest::newRow("key echoed in the body") << MockAnswer{400, "Bad Request", echo} << std::optional<MockAnswer>()
                                                << "400 Bad Request: {\"error\":{\"message\":\"key [API key hidden]";
        QTest::newRow("bad JSON") << MockAnswer{200, "OK", "{\"models\":["} << std::optional<MockAnswer>()
                                  << "The model list from Gemini is not JSON";
        // The first page is good, yet its names must not come back as if they were the whole list.
        QTest::newRow("second page fails")
            << page(QStringLiteral("models-list-page1.json"))
            << std::optional<MockAnswer>(MockAnswer{503, "Service Unavailable", "busy"}) << "503 Service Unavailable";
        QTest::newRow("too large") << MockAnswer{200, "OK", QByteArray(5 * 1024 * 1024, ' ')}
                                   << std::optional<MockAnswer>() << "The answer from ";
    }
    void failures_are_reported_without_the_key()
    {
        QFETCH(MockAnswer, first);
        QFETCH(std::optional<MockAnswer>, second);
        QFETCH(QString, expected);
        mock_->set_list_page(QString(), first);
        // Without a second answer nothing is filed under the page 2 token.
        if (second)
            mock_->set_list_page(kPage2Token, *second);
        const Outcome outcome = list();
        QVERIFY2(outcome.error.startsWith(expected), qPrintable(outcome.error));
        QVERIFY2(!outcome.error.contains(QStringLiteral("Secret")), qPrintable(outcome.error));
        QVERIFY(outcome.names.isEmpty());
    }

    void transport_failures_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("expected"); // a part of the message
        QTest::newRow("untrusted certificate") << "untrusted"
                                               << "SSL handshake failed";
        QTest::newRow("refused connection") << "refused"
                                            << "Connection refused";
        QTest::newRow("plain http to another host") << "http"
                                                    << "must be an https:// address";
        QTest::newRow("no key") << "no key" << user_text::kApiKeyMissing;
    }
    void transport_failures()
    {
        QFETCH(QString, cause);
        QFETCH(QString, expected);
        mock_->set_list_page(QString(), page_of({"gemini-3.5-flash"}));
        std::unique_ptr<GeminiMock> untrusted;
        if (cause == "untrusted") {
            untrusted = std::make_unique<GeminiMock>(other_certs_);
            // This server has a good answer ready, so a client that accepted the certificate would
            // get a list and no error, and the test would fail.
            untrusted->set_list_page(QString(), page_of({"gemini-3.5-flash"}));
            settings_.base_url = untrusted->base_url();
        } else if (cause == "refused") {
            // base_url still names the port that nobody listens on now.
            mock_->stop_listening();
        } else if (cause == "http") {
            settings_.base_url = QStringLiteral("http://generativelanguage.googleapis.com");
        } else {
            settings_.api_key.clear();
        }
        const Outcome outcome = list();
        QVERIFY2(outcome.error.contains(expected), qPrintable(outcome.error));
        QVERIFY2(!outcome.error.contains(QStringLiteral("Secret")), qPrintable(outcome.error));
        // None of these causes may let a request through, and so the key, to either server.
        QCOMPARE(mock_->request_count(), 0);
        if (untrusted)
            QCOMPARE(untrusted->request_count(), 0);
    }
};

// Network code needs an event loop but no window system, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestModelList)
#include "test_model_list.moc"
