#include "app/keep_topmost.h"
#include "app/quillmere_app.h"
#include "overlay/result_overlay.h"
#include "settings/settings_window.h"
#include "recording_window_style.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

namespace {

QPushButton* button(QWidget* overlay, const QString& prefix)
{
    for (auto* b : overlay->findChildren<QPushButton*>())
        if (b->text().startsWith(prefix))
            return b;
    return nullptr;
}

QPlainTextEdit* text_area(QWidget* overlay)
{
    return overlay->findChild<QPlainTextEdit*>(QStringLiteral("text"));
}

void flush_deferred_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QList<ResultOverlay*> visible_overlays(QWidget& app)
{
    QList<ResultOverlay*> shown;
    for (auto* o : app.findChildren<ResultOverlay*>())
        if (o->isVisible())
            shown << o;
    return shown;
}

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
    qreal top = 0;
    int lines = 0;
    for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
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
        QuillmereApp app;
        app.show_result_overlay(QStringLiteral("An answer."), 100, 40);
        ResultOverlay* overlay = app._last_overlay;
        QVERIFY(overlay);
        QVERIFY(QTest::qWaitForWindowExposed(overlay));

        QCOMPARE(overlay->windowTitle(), QStringLiteral("Quillmere result"));
        QCOMPARE(overlay->parentWidget(), &app);
        QVERIFY(overlay->isWindow());
        QVERIFY(overlay->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(overlay->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(restick_job(overlay) != nullptr);
        QVERIFY(restick_job(overlay)->isActive());
        QCOMPARE(overlay->hwnd(), NativeHandle(overlay->winId()));
        QCOMPARE(qRound(overlay->windowOpacity() * 255), 245);
        QVERIFY(!overlay->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));

        auto* title = overlay->findChild<QLabel*>(QStringLiteral("title"));
        QCOMPARE(title->text(), QStringLiteral("\U0001F47B Quillmere"));
        QVERIFY(title->font().bold());
        QCOMPARE(title->font().pointSize(), 10);

        QPlainTextEdit* text = text_area(overlay);
        QCOMPARE(text->toPlainText(), QStringLiteral("An answer."));
        QVERIFY(text->isReadOnly());
        QVERIFY(!text->textInteractionFlags().testFlag(Qt::TextEditable));
        QVERIFY(!text->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard)); // no cursor
        QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(text->width(), 64 * text->fontMetrics().horizontalAdvance(QLatin1Char('0')));

        // Copy, Ghost-mode and Close, left to right; Close at the right end.
        QPushButton* copy = button(overlay, QStringLiteral("Copy"));
        QPushButton* ghost = button(overlay, QStringLiteral("Ghost-mode"));
        QPushButton* close = button(overlay, QStringLiteral("Close"));
        QVERIFY(copy && ghost && close);
        QCOMPARE(ghost->text(), QStringLiteral("Ghost-mode: OFF"));
        const auto left = [&](QWidget* w) { return w->mapTo(overlay, QPoint()).x(); };
        QCOMPARE(left(copy), 1 + 1 + 10);
        QCOMPARE(left(ghost), left(copy) + copy->width() + 6);
        QCOMPARE(left(close) + close->width(), overlay->width() - 2 - 10);
        QCOMPARE(close->mapTo(overlay, QPoint(0, close->height())).y(), overlay->height() - 2 - 10);
    }

    void replaces_the_previous_overlay_data()
    {
        QTest::addColumn<QString>("previous_state");
        QTest::newRow("open") << QStringLiteral("open");
        QTest::newRow("in Ghost-mode") << QStringLiteral("ghost");
        QTest::newRow("closed with Close") << QStringLiteral("closed");
    }

    void replaces_the_previous_overlay()
    {
        QFETCH(QString, previous_state);
        QuillmereApp app;
        app.show_result_overlay(QStringLiteral("first"), 10, 10);
        QPointer<ResultOverlay> previous = app._last_overlay.data();
        QTimer* previous_timer = restick_job(previous);
        QVERIFY(previous_timer);
        if (previous_state == QLatin1String("ghost"))
            button(previous, QStringLiteral("Ghost-mode"))->click();
        if (previous_state == QLatin1String("closed")) {
            button(previous, QStringLiteral("Close"))->click();
            QVERIFY(!previous->isVisible());
            QVERIFY(!previous->is_open());
            QVERIFY(!restick_job(previous));
            flush_deferred_deletes();
            QVERIFY(previous.isNull());
        }

        app.show_result_overlay(QStringLiteral("second"), 20, 20);
        ResultOverlay* current = app._last_overlay;
        QVERIFY(current != previous);
        QCOMPARE(current->content(), QStringLiteral("second"));
        QVERIFY(!current->is_ghost());
        QCOMPARE(button(current, QStringLiteral("Ghost-mode"))->text(), QStringLiteral("Ghost-mode: OFF"));
        QVERIFY(!current->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(restick_job(current));
        if (previous) {
            QVERIFY(!previous->is_open());
            QVERIFY(!restick_job(previous));
        }
        QCOMPARE(visible_overlays(app), QList<ResultOverlay*>{current});
        flush_deferred_deletes();
        QVERIFY(previous.isNull());
        QCOMPARE(app.findChildren<ResultOverlay*>(), QList<ResultOverlay*>{current});
    }

    void close_cancels_the_timer_and_keeps_the_reference()
    {
        QuillmereApp app;
        app.show_result_overlay(QStringLiteral("x"), 0, 0);
        ResultOverlay* overlay = app._last_overlay;
        QPointer<QTimer> timer = restick_job(overlay);
        button(overlay, QStringLiteral("Close"))->click();
        QVERIFY(!timer || !timer->isActive());
        QVERIFY(!overlay->isVisible());
        QCOMPARE(app._last_overlay.data(), overlay); // untouched until the window is gone
        flush_deferred_deletes();
        QVERIFY(app._last_overlay.isNull());
        // Alt+G with a closed overlay does nothing.
        app._toggle_last_overlay_ghost();
    }

    void ghost_mode_switches_one_flag_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<bool>("ghost");
        QTest::newRow("button") << QStringList{"button"} << true;
        QTest::newRow("Alt+G") << QStringList{"alt+g"} << true;
        QTest::newRow("Alt+G twice") << QStringList{"alt+g", "alt+g"} << false;
        QTest::newRow("button, then Alt+G") << QStringList{"button", "alt+g"} << false;
        QTest::newRow("Alt+G, button, Alt+G") << QStringList{"alt+g", "button", "alt+g"} << true;
        QTest::newRow("Alt+G key in the main window") << QStringList{"alt+g key"} << true;
        QTest::newRow("Alt+G key in the overlay") << QStringList{"alt+g key in overlay"} << true;
        QTest::newRow("Alt+G key in a settings window") << QStringList{"alt+g key in settings"} << true;
    }

    void ghost_mode_switches_one_flag()
    {
        QFETCH(QStringList, presses);
        QFETCH(bool, ghost);
        QuillmereApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        RecorderInstalled installed;
        app.show_result_overlay(QStringLiteral("x"), 0, 0);
        ResultOverlay* overlay = app._last_overlay;
        QPushButton* ghost_button = button(overlay, QStringLiteral("Ghost-mode"));

        bool expected = false;
        for (const QString& press : presses) {
            if (press == QLatin1String("button"))
                ghost_button->click();
            else if (press == QLatin1String("alt+g"))
                app._toggle_last_overlay_ghost();
            else {
                QWidget* target = &app;
                if (press.endsWith(QLatin1String("in overlay")))
                    target = overlay;
                if (press.endsWith(QLatin1String("in settings"))) {
                    app.open_settings();
                    target = app.findChild<SettingsWindow*>();
                }
                target->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(target));
                QTest::keyClick(target, Qt::Key_G, Qt::AltModifier);
            }
            expected = !expected;
            // Switched before the handler returned, the button text follows.
            QCOMPARE(overlay->is_ghost(), expected);
            QCOMPARE(ghost_button->text(), expected ? QStringLiteral("Ghost-mode: ON") : QStringLiteral("Ghost-mode: OFF"));
            QCOMPARE(bool(installed.recorder.ex_style[overlay->hwnd()] & WS_EX_TRANSPARENT), expected);
        }
        QCOMPARE(overlay->is_ghost(), ghost);

        // One call at build time, one per switch; opacity 245 every time.
        int layered_calls = 0;
        for (const auto& call : installed.recorder.calls) {
            QCOMPARE(call.hwnd, overlay->hwnd());
            if (call.name == QLatin1String("SetLayeredWindowAttributes")) {
                ++layered_calls;
                QCOMPARE(call.value, 245);
            }
        }
        QCOMPARE(layered_calls, 1 + presses.size());
    }

    void ghost_mode_makes_the_qt_window_transparent_for_input()
    {
        QuillmereApp app;
        app.show_result_overlay(QStringLiteral("x"), 0, 0);
        ResultOverlay* overlay = app._last_overlay;
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        QWindow* window = overlay->windowHandle();
        for (bool on : {true, false}) {
            app._toggle_last_overlay_ghost();
            QCOMPARE(window->flags().testFlag(Qt::WindowTransparentForInput), on);
            QCOMPARE(window, overlay->windowHandle()); // switched in place
            QVERIFY(overlay->isVisible());
            QVERIFY(window->flags().testFlag(Qt::WindowStaysOnTopHint));
            QCOMPARE(qRound(window->opacity() * 255), 245);
        }
    }

    void alt_g_without_an_overlay_does_nothing()
    {
        QuillmereApp app;
        app._toggle_last_overlay_ghost();
        QVERIFY(app._last_overlay.isNull());
    }

    void copy_puts_exactly_the_content_on_the_clipboard_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("text") << QStringLiteral("A short answer.");
        QTest::newRow("empty") << QString();
        QTest::newRow("lines and signs") << QStringLiteral("  first \u2192 line\n\nthird \u2713 \U0001F47B\n");
    }

    void copy_puts_exactly_the_content_on_the_clipboard()
    {
        QFETCH(QString, content);
        QuillmereApp app;
        app.show_result_overlay(content, 0, 0);
        ResultOverlay* overlay = app._last_overlay;
        QGuiApplication::clipboard()->setText(QStringLiteral("previous clipboard"));
        // What the area shows is not what is copied.
        text_area(overlay)->setPlainText(QStringLiteral("edited"));
        button(overlay, QStringLiteral("Copy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), content);
        QCOMPARE(app.status->text(), QStringLiteral("Ready."));
        QVERIFY(overlay->is_open());
    }

    void position_is_cut_toward_zero_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("fraction") << 100.9 << 40.0 << QPoint(100, 40);
        QTest::newRow("negative") << -250.0 << -30.0 << QPoint(-250, -30);
        QTest::newRow("negative fraction") << -0.7 << -12.5 << QPoint(0, -12);
        QTest::newRow("second monitor") << 1300.2 << 5.99 << QPoint(1300, 5);
    }

    void position_is_cut_toward_zero()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QPoint, expected);
        QuillmereApp app;
        app.show_result_overlay(QStringLiteral("x"), x, y);
        QCOMPARE(app._last_overlay->pos(), expected);
        QCOMPARE(app._last_overlay->geometry().topLeft(), expected);
    }

    void position_out_of_range_is_held_at_the_ends_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("huge") << 1e12 << QPoint(INT_MAX, INT_MAX);
        QTest::newRow("hugely negative") << -1e12 << QPoint(INT_MIN, INT_MIN);
        QTest::newRow("not a number") << std::nan("") << QPoint(0, 0);
    }

    void position_out_of_range_is_held_at_the_ends()
    {
        QFETCH(double, x);
        QFETCH(QPoint, expected);
        QCOMPARE(overlay_position(x, x), expected);
    }

    void shows_twelve_lines_whatever_the_length()
    {
        QuillmereApp app;
        app.show_result_overlay(QStringLiteral("short"), 0, 0);
        const QSize short_size = app._last_overlay->size();
        app.show_result_overlay(long_text(40), 0, 0);
        ResultOverlay* overlay = app._last_overlay;
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        QCOMPARE(overlay->size(), short_size);
        QPlainTextEdit* text = text_area(overlay);
        QCOMPARE(visible_lines(text), 12);
        QCOMPARE(text->verticalScrollBar()->isVisible(), false);
        QCOMPARE(text->toPlainText(), long_text(40));
    }

    void only_the_bare_header_drags_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<bool>("moves");
        QTest::newRow("bare header strip") << QStringLiteral("header") << true;
        QTest::newRow("title label") << QStringLiteral("title") << false;
        QTest::newRow("text area") << QStringLiteral("text") << false;
        QTest::newRow("Ghost-mode button") << QStringLiteral("button") << false;
        QTest::newRow("title after an earlier drag") << QStringLiteral("header,title") << false;
    }

    void only_the_bare_header_drags()
    {
        QFETCH(QString, pressed);
        QFETCH(bool, moves);
        QuillmereApp app;
        app.show_result_overlay(QStringLiteral("x"), 300, 200);
        ResultOverlay* overlay = app._last_overlay;
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        auto* header = overlay->findChild<QWidget*>(QStringLiteral("header"));
        const auto target = [&](const QString& name) -> QWidget* {
            if (name == QLatin1String("button"))
                return button(overlay, QStringLiteral("Ghost-mode"));
            return overlay->findChild<QWidget*>(name);
        };
        const auto press_and_move = [&](QWidget* w, QPoint at, QPoint by) {
            QTest::mousePress(w, Qt::LeftButton, {}, at);
            QTest::mouseMove(w, at + by);
            QTest::mouseRelease(w, Qt::LeftButton, {}, at + by);
        };

        QPoint start = overlay->pos();
        for (const QString& name : pressed.split(QLatin1Char(','))) {
            start = overlay->pos();
            QWidget* w = target(name);
            QVERIFY(w);
            // The far right of the header is bare; elsewhere the middle.
            const QPoint at = w == header ? QPoint(w->width() - 3, w->height() / 2) : w->rect().center();
            QVERIFY(w != header || header->childAt(at) == nullptr);
            press_and_move(w, at, QPoint(-37, 25));
        }
        QCOMPARE(overlay->pos(), moves ? start + QPoint(-37, 25) : start);
        if (moves) {
            QCOMPARE(overlay->property("_drag_off_x").toInt(), header->mapTo(overlay, QPoint(header->width() - 3, 0)).x());
            QVERIFY(overlay->pos().x() < 300); // no clamping
        }
    }

    void closes_with_the_main_window()
    {
        auto* app = new QuillmereApp;
        app->show_result_overlay(QStringLiteral("x"), 0, 0);
        QPointer<ResultOverlay> overlay = app->_last_overlay.data();
        delete app;
        QVERIFY(overlay.isNull());
    }
};

QTEST_MAIN(TestResultOverlay)
#include "test_result_overlay.moc"
