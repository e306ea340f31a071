// A streamed answer read event by event: the service's shapes, what each adds
// to the text, and when the answer is complete, cut or refused.

#include "summary/sse_parser.h"
#include "summary/streamed_answer.h"

#include <QFile>
#include <QTest>

namespace {

// Stops the program when the file is missing: an empty stream would be read as a cut answer and
// hide the real cause.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

} // namespace

class TestStreamedAnswer : public QObject {
    Q_OBJECT

private slots:
    // The pieces column lists the nonempty texts returned by take(), in order. The state is held
    // as an int, and the reason is empty when the answer is complete.
    void fixtures_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");

        // Spaces and the final line feed belong to the pieces. They must stay, because the pieces
        // are joined without a separator.
        const QStringList three = {"- This note says the meeting", " moved to **Friday at 3 pm**.\n- Bring",
                                   " your laptop.\n"};
        QTest::newRow("CR LF") << fixture("stream-success.sse") << three << int(StreamedAnswer::State::Complete)
                               << QString();
        QTest::newRow("LF") << fixture("stream-success-lf.sse") << three << int(StreamedAnswer::State::Complete)
                            << QString();
        // The last event adds no text but still completes the answer.
        QTest::newRow("empty last part with a signature")
            << fixture("stream-finish-empty-part.sse") << QStringList{"The sign says the shop", " opens at 9 am."}
            << int(StreamedAnswer::State::Complete) << QString();
        const QStringList two = {"- This note says", " the meeting moved"};
        // The text received before the error is kept; the error changes the state and supplies the
        // reason.
        QTest::newRow("error after text") << fixture("stream-error-midway.sse") << two
                                          << int(StreamedAnswer::State::Cut)
                                          << QStringLiteral("the service stopped (503)");
        // Every event here is sound, but none says that the answer is finished, so it is end()
        // that makes it Cut.
        QTest::newRow("no finishReason") << fixture("stream-cut-no-finish.sse") << two
                                         << int(StreamedAnswer::State::Cut)
                                         << QStringLiteral("the connection ended before the answer was complete");
        // Refused, not Cut: the picture was blocked and no text came before it.
        QTest::newRow("prompt blocked") << fixture("stream-prompt-blocked.sse") << QStringList{}
                                        << int(StreamedAnswer::State::Refused)
                                        << QStringLiteral("the service refused to read this picture because the content is of a "
                                                          "kind it does not handle (PROHIBITED_CONTENT)");
        // A finishReason is present, but only STOP means Complete. Other reasons leave the text
        // standing and make it Cut.
        QTest::newRow("MAX_TOKENS") << fixture("stream-max-tokens.sse")
                                    << QStringList{"- This note lists twelve steps:", " first, open the"}
                                    << int(StreamedAnswer::State::Cut)
                                    << QStringLiteral("the service stopped its answer because it reached its length limit "
                                                      "(MAX_TOKENS)");
        // The blank line that closes each event is written in an ordinary literal, because \n is
        // not an escape inside a raw string. The second event has a reason and no content.
        QTest::newRow("safety stop") << QByteArray(R"(data: {"candidates":[{"content":{"parts":[{"text":"A"}]}}]})"
                                                   "\n\n"
                                                   R"(data: {"candidates":[{"finishReason":"SAFETY"}]})"
                                                   "\n\n")
                                     << QStringList{"A"} << int(StreamedAnswer::State::Cut)
                                     << QStringLiteral("the service stopped its answer because its safety filter judged "
                                                    "the content harmful (SAFETY)");
        QTest::newRow("thought parts are not the answer")
            << QByteArray(R"(data: {"candidates":[{"content":{"parts":[{"text":"hmm","thought":true},)"
                          R"({"text":"Answer"}]},"finishReason":"STOP"}]})"
                          "\n\n")
            << QStringList{"Answer"} << int(StreamedAnswer::State::Complete) << QString();
        // Parts within one event are joined by a line feed and come back as one piece, whereas
        // texts of separate events are joined directly.
        QTest::newRow("parts of one event on lines of their own")
            << QByteArray(R"(data: {"candidates":[{"content":{"parts":[{"text":"One."},{"text":"Two."}]},)"
                          R"("finishReason":"STOP"}]})"
                          "\n\n")
            << QStringList{"One.\nTwo."} << int(StreamedAnswer::State::Complete) << QString();
        // The first event breaks off inside its JSON. The readable event after it does not undo
        // the cut.
        QTest::newRow("not JSON cuts") << QByteArray("data: {\"candidates\":[{\"content\"\n\ndata: {}\n\n")
                                       << QStringList{} << int(StreamedAnswer::State::Cut)
                                       << QStringLiteral("the service sent something unreadable");
        // This is valid JSON, but candidates is an object where an array is expected, and that is
        // treated like unreadable data.
        QTest::newRow("wrong shape cuts") << QByteArray("data: {\"candidates\":{}}\n\n") << QStringList{}
                                          << int(StreamedAnswer::State::Cut)
                                          << QStringLiteral("the service sent something unreadable");
        // STOP closes the answer, so the B of the later event is neither returned by take() nor
        // added to text().
        QTest::newRow("nothing after the end is taken")
            << QByteArray(R"(data: {"candidates":[{"content":{"parts":[{"text":"A"}]},"finishReason":"STOP"}]})"
                          "\n\n"
                          R"(data: {"candidates":[{"content":{"parts":[{"text":"B"}]}}]})"
                          "\n\n")
            << QStringList{"A"} << int(StreamedAnswer::State::Complete) << QString();
        // take() is not called even once; end() alone decides the state and the reason.
        QTest::newRow("empty stream is cut") << QByteArray() << QStringList{} << int(StreamedAnswer::State::Cut)
                                             << QStringLiteral("the connection ended before the answer was complete");
    }

    // Follows the path of a real answer: bytes to events, events to pieces, then the end of the
    // stream, and only then the checks.
    void fixtures()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, pieces);
        QFETCH(int, state);
        QFETCH(QString, reason);

        SseParser parser;
        StreamedAnswer answer;
        QStringList added;
        for (const SseEvent& event : parser.feed(stream)) {
            const QString piece = answer.take(event.data);
            // Events that add no text return an empty string and are not listed in the pieces
            // column.
            if (!piece.isEmpty())
                added << piece;
        }
        parser.finish();
        // Must come before the checks, since an answer without a finishReason becomes Cut only
        // here.
        answer.end();
        QCOMPARE(added, pieces);
        // A caller that appends each piece as it arrives ends up with the same string as text().
        QCOMPARE(answer.text(), pieces.join(QString()));
        QCOMPARE(int(answer.state()), state);
        QCOMPARE(answer.reason(), reason);
    }

    void model_version_and_error_code()
    {
        SseParser parser;
        StreamedAnswer answer;
        // end() is not called: the model name and the error code can be read as soon as the events
        // are taken. The name outlasts the error event.
        for (const SseEvent& event : parser.feed(fixture("stream-error-midway.sse")))
            answer.take(event.data);
        QCOMPARE(answer.model_version(), QStringLiteral("gemini-3.6-flash"));
        QCOMPARE(answer.error_code(), 503);
    }

    // A failure of the connection after text cuts the answer; after the end
    // it changes nothing.
    void stop()
    {
        StreamedAnswer writing;
        writing.take(R"({"candidates":[{"content":{"parts":[{"text":"A"}]}}]})");
        writing.stop(QStringLiteral("the connection failed"));
        // The first reason stays. Without the earlier stop(), end() would report that the
        // connection ended before the answer was complete.
        writing.end();
        QCOMPARE(int(writing.state()), int(StreamedAnswer::State::Cut));
        QCOMPARE(writing.reason(), QStringLiteral("the connection failed"));

        StreamedAnswer done;
        // STOP makes the answer Complete inside take(), so the stop() that follows has nothing
        // left to cut.
        done.take(R"({"candidates":[{"content":{"parts":[{"text":"A"}]},"finishReason":"STOP"}]})");
        done.stop(QStringLiteral("the connection failed"));
        QCOMPARE(int(done.state()), int(StreamedAnswer::State::Complete));
    }
};

QTEST_GUILESS_MAIN(TestStreamedAnswer)
#include "test_streamed_answer.moc"
