/*
 * Compares an area filled piece by piece through append_plain_text() with a twin of the same size
 * that gets the joined text in one call. Equal text is not enough: the places where the laid-out
 * lines start must agree too, and they are read only after the window is exposed and pending
 * events have run. A second test gives the area a selection and a scroll position first, then
 * checks that an append changes neither.
 */
#include "core/text_append.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Where each line of the area's document starts, as laid out now.
QList<int> line_starts(const QPlainTextEdit& area)
{
    // Positions count from the start of the document: in a block at 100, a wrapped line that
    // starts 30 characters in gives 130. A block without a layout has no lines and adds nothing,
    // so text left without layout shows up as a shorter list.
    QList<int> starts;
    for (QTextBlock b = area.document()->begin(); b.isValid(); b = b.next())
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            starts << b.position() + b.layout()->lineAt(i).textStart();
    return starts;
}

// The fixed size gives two areas the same wrap width, without which their line starts could not be
// compared. The parent owns the area.
QPlainTextEdit* make_area(QWidget& parent)
{
    auto* area = new QPlainTextEdit(&parent);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    area->setFixedSize(240, 120);
    return area;
}

} // namespace

class TestTextAppend : public QObject {
    Q_OBJECT

private slots:
    void pieces_end_as_the_whole_text_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("one piece") << QStringList{QStringLiteral("A whole answer in one go.")};
        // The split drops the spaces, so the pieces join into one long run that has to wrap inside
        // itself.
        QTest::newRow("words of one long paragraph")
            << QString(QStringLiteral("Piece after piece of one paragraph, a few words long. ")).repeated(8).split(
                   QLatin1Char(' '), Qt::SkipEmptyParts);
        QTest::newRow("cut inside words") << QStringList{QStringLiteral("Expla"), QStringLiteral("nation of t"),
                                                         QStringLiteral("he text, wri"), QStringLiteral("tten.")};
        QTest::newRow("paragraphs and their breaks")
            << QStringList{QStringLiteral("- First point."), QStringLiteral("\n"), QStringLiteral("- Second"),
                           QStringLiteral(" point.\n\n- Third"), QStringLiteral(" point.")};
        QTest::newRow("signs and emoji") << QStringList{QStringLiteral("\u2192 arrow, "), QStringLiteral("\U0001F47B"),
                                                        QStringLiteral(" ghost \u2713")};
        QTest::newRow("empty pieces") << QStringList{QString(), QStringLiteral("text"), QString()};
    }

    // The area ends as if the whole text had been set at once: the same text
    // and the same lines, with nothing left to lay out.
    void pieces_end_as_the_whole_text()
    {
        QFETCH(QStringList, pieces);
        QWidget parent;
        QPlainTextEdit* written = make_area(parent);
        QPlainTextEdit* whole = make_area(parent);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        for (const QString& piece : pieces) {
            append_plain_text(written, piece);
            // Lets the area handle each piece before the next one comes, as it would with text
            // that arrives over time.
            QCoreApplication::processEvents();
        }
        whole->setPlainText(pieces.join(QString()));
        QCoreApplication::processEvents();
        QCOMPARE(written->toPlainText(), pieces.join(QString()));
        QCOMPARE(line_starts(*written), line_starts(*whole));
    }

    // A reader's own cursor, selection and place in the text stay as they are.
    void leaves_the_readers_selection_and_view_alone()
    {
        QWidget parent;
        QPlainTextEdit* area = make_area(parent);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        append_plain_text(area, QString(QStringLiteral("one line\n")).repeated(30));
        QTextCursor selected(area->document());
        // Each repeat is nine characters with its line end, so 9 to 17 covers "one line" in the
        // second line without its break.
        selected.setPosition(9);
        selected.setPosition(17, QTextCursor::KeepAnchor);
        area->setTextCursor(selected);
        // Set after the cursor, because setting a cursor can scroll the view to it. At 5 the
        // selection lies above the view, so an append that scrolled to the cursor or to the end
        // would change the value.
        area->verticalScrollBar()->setValue(5);
        append_plain_text(area, QStringLiteral("more text"));
        QCOMPARE(area->textCursor().selectedText(), QStringLiteral("one line"));
        QCOMPARE(area->verticalScrollBar()->value(), 5);
        QVERIFY(area->toPlainText().endsWith(QStringLiteral("one line\nmore text")));
    }
};

QTEST_MAIN(TestTextAppend)
#include "test_text_append.moc"
