/*
 * Opens real result overlays and checks their look, position, copying, Ghost-mode, streamed text
 * and dragging. The helpers build an overlay under a parent on the test's stack and find its parts
 * by object name or button label, so renaming those breaks the tests. Checks on the native window
 * wait until it is exposed, and then compare the widget with its QWindow. Text goes in through the
 * constructor, append_text and set_content, and is read back both from content() and from the text
 * area, since the two can differ.
 */
#include "core/always_on_top.h"
#include "overlay/overlay_placement.h"
#include "overlay/overlay_texts.h"
#include "overlay/result_overlay.h"
#include "recording_window_style.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

namespace {

// Matches the start of the label, so a caller need not know how the rest of a button's text reads
// in its current state. The search covers nested children; the first match wins, and null means
// there is none.
QPushButton* button(QWidget* overlay, const QString& prefix)
{
    for (auto* b : overlay->findChildren<QPushButton*>())
        if (b->text().startsWith(prefix))
            return b;
    return nullptr;
}

// Relies on the object name "text"; null if no such child exists, which callers do not check.
QPlainTextEdit* text_area(QWidget* overlay)
{
    return overlay->findChild<QPlainTextEdit*>(QStringLiteral("text"));
}

// A result overlay as the program builds it: a top-level child of `parent`.
ResultOverlay* show_overlay(QWidget& parent, const QString& content, QPointF at = QPointF())
{
    // The parent owns the overlay, so no test deletes it: it goes when the parent on the test's
    // stack is destroyed, and pointers to it must not be used after that.
    auto* overlay = new ResultOverlay(content, at, &parent);
    overlay->show();
    return overlay;
}

// Lines are numbered from 1 and the last has no line break after it, so long_text(40) makes
// exactly 40 text blocks.
QString long_text(int lines)
{
    QStringList all;
    for (int i = 1; i <= lines; ++i)
        all << QStringLiteral("line %1").arg(i);
    return all.join(QLatin1Char('\n'));
}

// Number of text lines that lie completely inside the visible area (the area
// is scrolled to the top and has no document margin).
int visible_lines(QPlainTextEdit* text)
{
    const qreal height = text->viewport()->height();
    // A line's rectangle is relative to its own block, so the heights of the blocks before it are
    // summed here to place it in the viewport.
    qreal top = 0;
    int lines = 0;
    for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        // A wrapped paragraph is one block with several lines, so lines are counted within each
        // layout. The 0.01 keeps a last line that ends exactly at the bottom edge from being lost
        // to rounding.
        for (int i = 0; i < layout->lineCount(); ++i)
            if (top + layout->lineAt(i).rect().bottom() <= height + 0.01)
                ++lines;
        top += text->document()->documentLayout()->blockBoundingRect(b).height();
    }
    return lines;
}

} // namespace

class TestResultOverlay : public QObject {
    Q_OBJECT

private slots:
    void builds_the_described_window()
    {
        QWidget parent;
        ResultOverlay* overlay = show_overlay(parent, QStringLiteral("An answer."), QPointF(100, 40));
        QVERIFY(QTest::qWaitForWindowExposed(overlay));

        QCOMPARE(overlay->windowTitle(), user_text::kResultWindowTitle);
        QCOMPARE(overlay->parentWidget(), &parent);
        // A widget with a parent is normally embedded in it. This one must be a window of its own,
        // with the parent there for ownership.
        QVERIFY(overlay->isWindow());
        QVERIFY(overlay->windowFlags().testFlag(Qt::FramelessWindowHint));
        // Asked of the QWindow rather than the widget, because that is where the flags in force on
        // the real window are found.
        QVERIFY(overlay->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(restick_job(overlay) != nullptr);
        QVERIFY(restick_job(overlay)->isActive());
        QCOMPARE(overlay->native_handle(), NativeHandle(overlay->winId()));
        // Opacity is a floating-point fraction, so it is compared in steps of 1/255: 245/255 is
        // about 0.961 and rounds back to 245.
        QCOMPARE(qRound(overlay->windowOpacity() * 255), 245);
        QVERIFY(!overlay->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));

        auto* title = overlay->findChild<QLabel*>(QStringLiteral("title"));
        QCOMPARE(title->text(), QStringLiteral("\U0001F47B Quillmere"));
        QVERIFY(title->font().bold());
        QVERIFY(title->width() >= title->fontMetrics().horizontalAdvance(title->text())); // not cut

        QPlainTextEdit* text = text_area(overlay);
        QCOMPARE(text->toPlainText(), QStringLiteral("An answer."));
        QVERIFY(text->isReadOnly());
        QVERIFY(!text->textInteractionFlags().testFlag(Qt::TextEditable));
        QVERIFY(!text->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard)); // no cursor
        QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Room for a sentence: a line of sixty characters is not wrapped.
        text->setPlainText(QStringLiteral("The meeting moved to Friday; bring the forms and the keys."));
        // The first block's line count is 1 when nothing wrapped. The layout is current only once
        // the window has its real width, hence the wait for exposure above.
        QCOMPARE(text->document()->begin().layout()->lineCount(), 1);
        // Puts the short text back so that the geometry checks below run on the text the overlay
        // was opened with.
        text->setPlainText(QStringLiteral("An answer."));

        // Copy, Ghost-mode and Close, left to right; Close at the right end.
        QPushButton* copy = button(overlay, QStringLiteral("Copy"));
        QPushButton* ghost = button(overlay, QStringLiteral("Ghost-mode"));
        QPushButton* close = button(overlay, QStringLiteral("Close"));
        QVERIFY(copy && ghost && close);
        QCOMPARE(ghost->text(), user_text::kGhostModeOff);
        // Whole, inside the overlay, below the text, none over another.
        const auto box = [&](QWidget* w) { return QRect(w->mapTo(overlay, QPoint()), w->size()); };
        for (QPushButton* b : {copy, ghost, close}) {
            QVERIFY(overlay->rect().contains(box(b)));
            QVERIFY(box(b).top() > box(text).bottom());
            // A button narrower than its size hint would have its label cut, even if it lies
            // within the overlay.
            QVERIFY(b->width() >= b->sizeHint().width());
        }
        QVERIFY(box(copy).right() < box(ghost).left());
        QVERIFY(box(ghost).right() < box(close).left());
        // Being right of Ghost-mode is not enough: the whole button must lie in the right half of
        // the text area.
        QVERIFY(box(close).left() > box(text).center().x());
    }

    void ghost_mode_makes_the_qt_window_transparent_for_input()
    {
        QWidget parent;
        ResultOverlay* overlay = show_overlay(parent, QStringLiteral("x"));
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        QWindow* window = overlay->windowHandle();
        // A new overlay starts with Ghost-mode off, so the first toggle must turn it on and the
        // second off again.
        for (bool on : {true, false}) {
            overlay->toggle_ghost_mode();
            QCOMPARE(window->flags().testFlag(Qt::WindowTransparentForInput), on);
            // Callers may hold on to the QWindow, so toggling must not replace it.
            // QWidget::setWindowFlags, for one, hides the widget, which the visibility check after
            // this would catch.
            QCOMPARE(window, overlay->windowHandle()); // switched in place
            QVERIFY(overlay->isVisible());
            QVERIFY(window->flags().testFlag(Qt::WindowStaysOnTopHint));
            QCOMPARE(qRound(window->opacity() * 255), 245);
        }
    }

    // The native style (user32 on Windows, here a recorder) leaves Qt's
    // opacity alone; the overlay keeps it at 245/255 itself, or Qt's Windows
    // backing store drops the layered style, and Ghost-mode with it, on repaint.
    void qt_opacity_stays_below_one_whatever_the_native_style()
    {
        // Made before the overlay so that calls during its opening are recorded too, and, being
        // destroyed in reverse order, still in place when the overlay goes.
        RecorderInstalled installed;
        QWidget parent;
        ResultOverlay* overlay = show_overlay(parent, QStringLiteral("x"));
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        // The value is the state expected before each toggle, so opacity is checked while off,
        // while on and after switching back. The last toggle leaves Ghost-mode on.
        for (bool ghost : {false, true, false}) {
            QCOMPARE(overlay->is_ghost(), ghost);
            QCOMPARE(qRound(overlay->windowHandle()->opacity() * 255), 245);
            overlay->toggle_ghost_mode();
        }
        // The loop accounts for three calls, one per toggle; the fourth comes from opening the
        // overlay, which applies the style once before any toggle.
        QCOMPARE(installed.recorder.calls.size(), 4);
    }

    void copy_puts_exactly_the_content_on_the_clipboard_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("text") << QStringLiteral("A short answer.");
        QTest::newRow("empty") << QString();
        // Leading blanks, an empty line, a final line break and a character outside the 16-bit
        // range show that nothing is trimmed or converted on the way.
        QTest::newRow("lines and signs") << QStringLiteral("  first \u2192 line\n\nthird \u2713 \U0001F47B\n");
    }

    void copy_puts_exactly_the_content_on_the_clipboard()
    {
        QFETCH(QString, content);
        QWidget parent;
        ResultOverlay* overlay = show_overlay(parent, content);
        // Without a known earlier value, the "empty" row would pass on an empty clipboard even if
        // Copy did nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("previous clipboard"));
        // What the area shows is not what is copied.
        text_area(overlay)->setPlainText(QStringLiteral("edited"));
        button(overlay, QStringLiteral("Copy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), content);
        QVERIFY(overlay->is_open());
    }

    // Text that has arrived but waits to be shown is added first, so that
    // Copy takes all of it.
    void copy_lets_waiting_text_be_added_first()
    {
        QWidget parent;
        ResultOverlay* overlay = show_overlay(parent, QStringLiteral("Shown"));
        // Sender and receiver share a thread, so the lambda runs inside the emit, before Copy goes
        // on. The text it appends is therefore already in the content when that is put on the
        // clipboard.
        connect(overlay, &ResultOverlay::about_to_copy, overlay,
                [overlay] { overlay->append_text(QStringLiteral(" and waiting")); });
        button(overlay, QStringLiteral("Copy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Shown and waiting"));
        // The waiting text must reach the view as well as the clipboard, or the two would disagree
        // after a copy.
        QCOMPARE(text_area(overlay)->toPlainText(), QStringLiteral("Shown and waiting"));
    }

    void position_is_cut_toward_zero_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("fraction") << 100.9 << 40.0 << QPoint(100, 40);
        QTest::newRow("negative") << -250.0 << -30.0 << QPoint(-250, -30);
        // Here cutting differs from rounding down: -0.7 becomes 0 rather than -1, and -12.5
        // becomes -12 rather than -13.
        QTest::newRow("negative fraction") << -0.7 << -12.5 << QPoint(0, -12);
        QTest::newRow("second monitor") << 1300.2 << 5.99 << QPoint(1300, 5);
    }

    void position_is_cut_toward_zero()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QPoint, expected);
        QCOMPARE(overlay_position(QPointF(x, y)), expected);
    }

    // At its position when that fits, else moved just inside the screen.
    void opens_inside_the_screen_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::newRow("fits") << QPointF(100.9, 40.0);
        QTest::newRow("past the bottom-right") << QPointF(5000.0, 5000.0);
        QTest::newRow("negative") << QPointF(-250.0, -30.0);
        QTest::newRow("beside the screen") << QPointF(1300.2, 5.99);
    }

    void opens_inside_the_screen()
    {
        QFETCH(QPointF, at);
        QWidget parent;
        ResultOverlay* overlay = show_overlay(parent, QStringLiteral("x"), at);
        // The screen's size depends on the platform the test runs on, so the expected position is
        // worked out from the real area instead of being written into the rows.
        const QRect area = overlay->screen()->availableGeometry();
        QVERIFY(area.contains(overlay->geometry()));
        const QPoint wanted = overlay_position(at);
        QCOMPARE(overlay->pos(), fit_inside(wanted, overlay->size(), area));
        // Guards against fit_inside moving an overlay that had room: the comparison above uses
        // that same function and would not notice.
        if (area.contains(QRect(wanted, overlay->size())))
            QCOMPARE(overlay->pos(), wanted);
    }

    void position_out_of_range_is_held_at_the_ends_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QPoint>("expected");
        // Converting a double outside the range of int is undefined in C++, so the value has to be
        // limited before the cast, not after it.
        QTest::newRow("huge") << 1e12 << QPoint(INT_MAX, INT_MAX);
        QTest::newRow("hugely negative") << -1e12 << QPoint(INT_MIN, INT_MIN);
        // Comparisons with NaN are false, so a plain limit check can let it through to the cast;
        // it needs a result of its own, here 0.
        QTest::newRow("not a number") << std::nan("") << QPoint(0, 0);
    }

    void position_out_of_range_is_held_at_the_ends()
    {
        QFETCH(double, x);
        QFETCH(QPoint, expected);
        QCOMPARE(overlay_position(QPointF(x, x)), expected);
    }

    void shows_twelve_lines_whatever_the_length()
    {
        QWidget parent;
        // The one-line overlay gives the reference size; it stays open under the same parent while
        // the long one is measured.
        const QSize short_size = show_overlay(parent, QStringLiteral("short"))->size();
        ResultOverlay* overlay = show_overlay(parent, long_text(40));
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        QCOMPARE(overlay->size(), short_size);
        QPlainTextEdit* text = text_area(overlay);
        QCOMPARE(visible_lines(text), 12);
        // The 28 lines that do not fit have no scroll bar to announce them, but they are still in
        // the document, as the next check shows.
        QCOMPARE(text->verticalScrollBar()->isVisible(), false);
        QCOMPARE(text->toPlainText(), long_text(40));
    }

    void written_in_pieces_ends_as_set_whole_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("finished");
        const QStringList words =
            QString(QStringLiteral("Piece after piece of one long paragraph. ")).repeated(30).split(QLatin1Char(' '));
        QStringList lines;
        for (const QString& line : long_text(40).split(QLatin1Char('\n')))
            lines << line << QStringLiteral("\n");
        lines.removeLast();
        QTest::newRow("complete") << words << words.join(QLatin1Char(' '));
        QTest::newRow("more lines than shown") << lines << long_text(40);
        QTest::newRow("cut off") << words
                                 << words.join(QLatin1Char(' ')) + QStringLiteral("\n\n\u2014 cut off: the service stopped");
        // The finished text need not continue what was written: set_content must also replace the
        // whole of it, leaving nothing behind.
        QTest::newRow("replaced by another text") << words << QStringLiteral("Another text altogether.");
    }

    // Text written in pieces, then finished, ends as the same text set whole.
    void written_in_pieces_ends_as_set_whole()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QString, finished);
        QWidget parent;
        ResultOverlay* overlay = show_overlay(parent, pieces.first());
        // Set before the first append, so that all later pieces arrive in the writing state; it is
        // left again after the final text is in.
        overlay->set_writing(true);
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        QString arrived = pieces.first();
        for (const QString& piece : pieces.mid(1)) {
            overlay->append_text(piece);
            arrived += piece;
            QCOMPARE(overlay->content(), arrived); // what Copy copies
            // Gives work put off to the event loop a chance to run between pieces, as it would
            // when text arrives slowly.
            QCoreApplication::processEvents();
        }
        overlay->set_content(finished);
        overlay->set_writing(false);
        QCoreApplication::processEvents();
        // The same text set at once in a fresh overlay is the reference for wrapping, scroll range
        // and size below.
        ResultOverlay* whole = show_overlay(parent, finished);
        QCOMPARE(overlay->content(), finished);
        QCOMPARE(text_area(overlay)->toPlainText(), finished);
        // Equal text can still be laid out differently; the line count shows stale wrapping or a
        // leftover block.
        QCOMPARE(text_area(overlay)->document()->lineCount(), text_area(whole)->document()->lineCount());
        QCOMPARE(text_area(overlay)->verticalScrollBar()->maximum(), text_area(whole)->verticalScrollBar()->maximum());
        QCOMPARE(overlay->size(), whole->size());
        QVERIFY(!overlay->is_writing());
    }

    // While it is written the view follows the end, unless the reader has
    // scrolled back; their selection stays, and the finished text does not
    // move the view.
    void follows_the_end_unless_the_reader_scrolled_back()
    {
        QWidget parent;
        ResultOverlay* overlay = show_overlay(parent, QStringLiteral("line 1"));
        overlay->set_writing(true);
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        QPlainTextEdit* text = text_area(overlay);
        QScrollBar* bar = text->verticalScrollBar();
        // Thirty lines are well past the twelve that fit, so the view has somewhere to scroll.
        for (int i = 2; i <= 30; ++i)
            overlay->append_text(QStringLiteral("\nline %1").arg(i));
        // Without a scroll range the next comparison would be 0 against 0 and prove nothing.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        const QString at_end = overlay->content() + QStringLiteral("\n\u2014 cut off");
        overlay->set_content(at_end);
        QCOMPARE(bar->value(), bar->maximum());

        QTextCursor selected(text->document());
        selected.setPosition(0);
        selected.setPosition(6, QTextCursor::KeepAnchor);
        text->setTextCursor(selected);
        // Comes after setting the cursor so that the view is at the top whatever that call did to
        // it. From here on the reader counts as scrolled back.
        bar->setValue(0);
        for (int i = 31; i <= 40; ++i)
            overlay->append_text(QStringLiteral("\nline %1").arg(i));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(text->textCursor().selectedText(), QStringLiteral("line 1"));
        // The finished text extends the shown one by a full stop; replacing the whole document for
        // that would lose both the selection and the scroll position.
        overlay->set_content(overlay->content() + QStringLiteral("."));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(text->textCursor().selectedText(), QStringLiteral("line 1"));
    }

    void only_the_bare_header_drags_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<bool>("moves");
        QTest::newRow("bare header strip") << QStringLiteral("header") << true;
        QTest::newRow("title label") << QStringLiteral("title") << false;
        QTest::newRow("text area") << QStringLiteral("text") << false;
        QTest::newRow("Ghost-mode button") << QStringLiteral("button") << false;
        // A comma separates presses made one after another. The drag of the header leaves its
        // offset stored, and the press on the title must not move the window by it.
        QTest::newRow("title after an earlier drag") << QStringLiteral("header,title") << false;
    }

    void only_the_bare_header_drags()
    {
        QFETCH(QString, pressed);
        QFETCH(bool, moves);
        QWidget parent;
        ResultOverlay* overlay = show_overlay(parent, QStringLiteral("x"), QPointF(300, 200));
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        auto* header = overlay->findChild<QWidget*>(QStringLiteral("header"));
        const auto target = [&](const QString& name) -> QWidget* {
            if (name == QLatin1String("button"))
                return button(overlay, QStringLiteral("Ghost-mode"));
            return overlay->findChild<QWidget*>(name);
        };
        // Points are in the pressed widget's own coordinates. The move is sent while the left
        // button is down, which is what makes it a drag.
        const auto press_and_move = [&](QWidget* w, QPoint at, QPoint by) {
            QTest::mousePress(w, Qt::LeftButton, {}, at);
            QTest::mouseMove(w, at + by);
            QTest::mouseRelease(w, Qt::LeftButton, {}, at + by);
        };

        QPoint start = overlay->pos();
        for (const QString& name : pressed.split(QLatin1Char(','))) {
            // Taken anew before each press, so the final check judges the last press alone and an
            // earlier, allowed drag does not count.
            start = overlay->pos();
            QWidget* w = target(name);
            QVERIFY(w);
            // The far right of the header is bare; elsewhere the middle.
            const QPoint at = w == header ? QPoint(w->width() - 3, w->height() / 2) : w->rect().center();
            // Makes sure the chosen point is really bare: if a child widget lay there, the row
            // would no longer test the strip itself.
            QVERIFY(w != header || header->childAt(at) == nullptr);
            press_and_move(w, at, QPoint(-37, 25));
        }
        QCOMPARE(overlay->pos(), moves ? start + QPoint(-37, 25) : start);
        if (moves) {
            // The stored offset is the press point as seen from the overlay's left edge, not the
            // header's, hence the mapping.
            QCOMPARE(overlay->property("_drag_off_x").toInt(),
                     header->mapTo(overlay, QPoint(header->width() - 3, 0)).x());
            QVERIFY(overlay->pos().x() < 300); // no clamping
        }
    }
};

QTEST_MAIN(TestResultOverlay)
#include "test_result_overlay.moc"
