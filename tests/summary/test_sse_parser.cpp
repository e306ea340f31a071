// The event-stream reader: every line end, every awkward shape, and the same
// events however the bytes are split across reads.

#include "summary/sse_parser.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace {

// "type|data" per event, so that a row reads as what it expects.
QByteArrayList flat(const QList<SseEvent>& events)
{
    QByteArrayList out;
    for (const SseEvent& e : events)
        out << e.type + '|' + e.data;
    return out;
}

// What one run over a stream gave: the events in order, in the form made by flat(), and the answer
// of finish().
struct Parsed {
    QByteArrayList events;
    bool cut = false;
};

// Feeds the bytes in pieces that end at the given positions, then the rest. Positions count from
// the start of the stream: cuts {2, 5} on 8 bytes give pieces of 2, 3 and 3 bytes. An empty list
// feeds everything at once.
Parsed parse_in_pieces(const QByteArray& bytes, const QList<qsizetype>& cuts)
{
    SseParser parser;
    Parsed result;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        // Positions must not go down or pass the end, because sliced() requires a valid range. A
        // cut at 0 gives an empty piece, which the parser has to accept.
        result.events << flat(parser.feed(QByteArrayView(bytes).sliced(from, cut - from)));
        from = cut;
    }
    result.events << flat(parser.feed(QByteArrayView(bytes).sliced(from)));
    // finish() comes after the last feed(), since it closes the stream and tells whether an event
    // was left open.
    result.cut = parser.finish();
    return result;
}

QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

} // namespace

class TestSseParser : public QObject {
    Q_OBJECT

private slots:
    // An event is expected as its type, a bar and its data. Where the stream names no type, the
    // type is "message".
    void events_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArrayList>("events");
        QTest::addColumn<bool>("cut"); // an event begun and never closed

        QTest::newRow("LF") << QByteArray("data: {\"a\":1}\n\ndata: {\"b\":2}\n\n")
                            << QByteArrayList{"message|{\"a\":1}", "message|{\"b\":2}"} << false;
        QTest::newRow("CR LF") << QByteArray("data: one\r\n\r\ndata: two\r\n\r\n")
                               << QByteArrayList{"message|one", "message|two"} << false;
        QTest::newRow("CR alone") << QByteArray("data: one\r\rdata: two\r\r")
                                  << QByteArrayList{"message|one", "message|two"} << false;
        // The first event ends with CR LF and then a lone LF; the second with a lone CR and then
        // CR LF. Each pair is one line end and one blank line.
        QTest::newRow("mixed line ends") << QByteArray("data: one\r\n\ndata: two\r\r\n")
                                         << QByteArrayList{"message|one", "message|two"} << false;
        QTest::newRow("no space after the colon, only one space taken")
            << QByteArray("data:x\n\ndata:  y\n\n") << QByteArrayList{"message|x", "message| y"} << false;
        // The middle line has an empty value but still counts as a line, hence the two line feeds
        // between a and b.
        QTest::newRow("data lines joined by LF") << QByteArray("data: a\ndata:\ndata: b\n\n")
                                                 << QByteArrayList{"message|a\n\nb"} << false;
        QTest::newRow("data lines joined, CR LF") << QByteArray("data: a\r\ndata: b\r\n\r\n")
                                                  << QByteArrayList{"message|a\nb"} << false;
        QTest::newRow("comments and other fields dropped")
            << QByteArray(": keep-alive\n\nid: 7\nretry: 10\ndata: x\nfoo: bar\n\n") << QByteArrayList{"message|x"}
            << false;
        // The name holds for one event only; the second one is "message" again.
        QTest::newRow("event name") << QByteArray("event: error\ndata: x\n\ndata: y\n\n")
                                    << QByteArrayList{"error|x", "message|y"} << false;
        // A bare "data" is the field with an empty value, so there is an event with empty data.
        // The next row has no data field and gives no event.
        QTest::newRow("field without colon") << QByteArray("data\n\n") << QByteArrayList{"message|"} << false;
        QTest::newRow("event without data is none") << QByteArray("event: ping\n\n") << QByteArrayList{} << false;
        // The literal is split after \xBF because the hex escape would otherwise take in the "da"
        // of "data" as further digits.
        QTest::newRow("byte-order mark at the start skipped")
            << QByteArray("\xEF\xBB\xBF" "data: x\n\n") << QByteArrayList{"message|x"} << false;
        // Here the mark becomes part of the field name, so the line is an unknown field. Nothing
        // is delivered for y, and no event counts as begun.
        QTest::newRow("byte-order mark later kept")
            << QByteArray("data: x\n\n\xEF\xBB\xBF" "data: y\n\n") << QByteArrayList{"message|x"} << false;
        QTest::newRow("blank lines between events") << QByteArray("\n\n\r\ndata: x\n\n\n\n")
                                                    << QByteArrayList{"message|x"} << false;
        QTest::newRow("UTF-8 kept byte for byte") << QByteArray("data: caf\xC3\xA9 \xF0\x9F\x98\x80\n\n")
                                                  << QByteArrayList{"message|caf\xC3\xA9 \xF0\x9F\x98\x80"} << false;
        // The line for y is complete, but without the blank line the event is not delivered and
        // only shows as cut.
        QTest::newRow("last event without its blank line is cut")
            << QByteArray("data: x\n\ndata: y\n") << QByteArrayList{"message|x"} << true;
        QTest::newRow("last line without its end is cut")
            << QByteArray("data: x\n\ndata: {\"a\"") << QByteArrayList{"message|x"} << true;
        QTest::newRow("ends after a comment: not cut") << QByteArray("data: x\n\n: bye\n")
                                                       << QByteArrayList{"message|x"} << false;
        QTest::newRow("empty stream") << QByteArray() << QByteArrayList{} << false;
    }

    // Whole, byte by byte, and split in two at every place.
    void events()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArrayList, events);
        QFETCH(bool, cut);

        const Parsed whole = parse_in_pieces(stream, {});
        QCOMPARE(whole.events, events);
        QCOMPARE(whole.cut, cut);

        QList<qsizetype> every_byte;
        // Starts at 1 so that no piece is empty. This run parts CR from LF and splits the
        // byte-order mark and the UTF-8 sequences.
        for (qsizetype i = 1; i < stream.size(); ++i)
            every_byte << i;
        const Parsed bytes = parse_in_pieces(stream, every_byte);
        QCOMPARE(bytes.events, events);
        QCOMPARE(bytes.cut, cut);

        // Both ends are included, so the first or the last piece is empty once. For an empty
        // stream this still makes one run.
        for (qsizetype i = 0; i <= stream.size(); ++i) {
            const Parsed two = parse_in_pieces(stream, {i});
            // Compared by hand so that the message can name the position of the split.
            if (two.events != events || two.cut != cut)
                QFAIL(qPrintable(QStringLiteral("differs when split at byte %1").arg(i)));
        }
    }

    // The count covers every event in the file, not only those with text: "error after text" has
    // two of text and one for the error.
    void fixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");

        QTest::newRow("CR LF") << "stream-success.sse" << 3;
        QTest::newRow("LF") << "stream-success-lf.sse" << 3;
        QTest::newRow("empty last part") << "stream-finish-empty-part.sse" << 3;
        QTest::newRow("error after text") << "stream-error-midway.sse" << 3;
        QTest::newRow("no finishReason") << "stream-cut-no-finish.sse" << 2;
        QTest::newRow("prompt blocked") << "stream-prompt-blocked.sse" << 1;
        QTest::newRow("MAX_TOKENS") << "stream-max-tokens.sse" << 2;
    }

    // The service's own shapes: each event one JSON object, in reads of
    // every size from 1 to 64 bytes.
    void fixtures()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        const QByteArray stream = fixture(file);
        for (qsizetype step = 1; step <= 64; ++step) {
            QList<qsizetype> cuts;
            // A step as long as the stream or longer leaves no cuts, and the file is then read in
            // one piece.
            for (qsizetype i = step; i < stream.size(); i += step)
                cuts << i;
            const Parsed parsed = parse_in_pieces(stream, cuts);
            QCOMPARE(parsed.events.size(), count);
            // Holds even for the file without a finishReason: its last event is closed properly.
            // The parser judges only the event framing, not whether the answer is complete.
            QVERIFY(!parsed.cut);
            for (const QByteArray& event : parsed.events) {
                QVERIFY(event.startsWith("message|{"));
                // mid(8) removes "message|", which is 8 characters long, and leaves the JSON from
                // its opening brace.
                QVERIFY2(QJsonDocument::fromJson(event.mid(8)).isObject(), event.constData());
            }
        }
    }

    // After finish() the parser reads a new stream from the start.
    void reused_after_finish()
    {
        SseParser parser;
        QCOMPARE(flat(parser.feed("data: half")), QByteArrayList{});
        // The open line makes this true, and its "half" must not turn up in the next stream.
        QVERIFY(parser.finish());
        // The byte-order mark is skipped only at the start of a stream, so this also shows that
        // finish() reset that state. The piece ends between CR and LF.
        QCOMPARE(flat(parser.feed("\xEF\xBB\xBF" "data: new\r")), QByteArrayList{});
        // The first LF belongs to the CR of the previous piece; the CR LF after it is the blank
        // line that closes the event.
        QCOMPARE(flat(parser.feed("\n\r\n")), QByteArrayList{"message|new"});
        QVERIFY(!parser.finish());
    }
};

QTEST_GUILESS_MAIN(TestSseParser)
#include "test_sse_parser.moc"
