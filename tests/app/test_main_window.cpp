#include "app/app_texts.h"
#include "app/main_window.h"
#include "core/always_on_top.h"
#include "core/core_texts.h"
#include "core/message_box.h"
#include "core/text_bounds.h"
#include "overlay/result_overlay.h"
#include "tests/support/message_box_spy.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace {

QStringList button_texts_left_to_right(MainWindow& app)
{
    auto buttons = app.findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) {
        return a->mapTo(a->window(), QPoint()).x() < b->mapTo(b->window(), QPoint()).x();
    });
    QStringList texts;
    for (auto* b : buttons)
        texts << b->text();
    return texts;
}

QLabel* status_line(MainWindow& app)
{
    return app.findChild<QLabel*>(QStringLiteral("status"));
}

QPlainTextEdit* text_area(MainWindow& app)
{
    return app.findChild<QPlainTextEdit*>(QStringLiteral("text"));
}

QPushButton* button_named(MainWindow& app, const char* name)
{
    return app.findChild<QPushButton*>(QString::fromLatin1(name));
}

bool topmost_flag(QWidget& w)
{
    return w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

// Stands in for the desktop's open action.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void starts_as_described()
    {
        MainWindow app{SimplifySteps{}};
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(app.windowTitle(), user_text::kMainWindowTitle);
        QCOMPARE(app.size(), QSize(720, 520));
        QCOMPARE(status_line(app)->text(), user_text::kReady);
        QVERIFY(text_area(app)->toPlainText().isEmpty());
        QVERIFY(!app.last_explanation_file());
        QVERIFY(app.findChildren<ResultOverlay*>().isEmpty());
        QCOMPARE(button_texts_left_to_right(app),
                 (QStringList{user_text::kSimplifyButton, user_text::kOpenLastExplanationButton, user_text::kSettingsButton,
                              user_text::kExitButton, user_text::kAlwaysOnTopOn}));
        QVERIFY(topmost_flag(app));
        QVERIFY(restick_job(&app) && restick_job(&app)->isActive());
    }

    void the_ampersand_shows_and_is_no_mnemonic()
    {
        MainWindow app{SimplifySteps{}};
        auto buttons = app.findChildren<QPushButton*>();
        auto it = std::find_if(buttons.begin(), buttons.end(),
                               [](QPushButton* b) { return b->text().contains(QStringLiteral("Simplify")); });
        QVERIFY(it != buttons.end());
        QVERIFY(QKeySequence::mnemonic((*it)->text()).isEmpty());
    }

    void text_area_takes_the_extra_space()
    {
        MainWindow app{SimplifySteps{}};
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const QSize before = text_area(app)->size();
        app.resize(900, 700);
        QTRY_COMPARE(text_area(app)->size(), before + QSize(180, 180));
    }

    void always_on_top_switch()
    {
        MainWindow app{SimplifySteps{}};
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QWindow* native = app.windowHandle();

        QPushButton* switch_button = button_named(app, "always_on_top");
        const int on_width = switch_button->sizeHint().width();
        switch_button->click();
        QCOMPARE(switch_button->text(), user_text::kAlwaysOnTopOff);
        // The button's measure follows its text (it is kept between changes).
        QVERIFY(switch_button->sizeHint().width() > on_width);
        QVERIFY(switch_button->sizeHint().width()
                > switch_button->fontMetrics().horizontalAdvance(user_text::kAlwaysOnTopOff));
        QVERIFY(!topmost_flag(app));
        QVERIFY(restick_job(&app) == nullptr);
        QCOMPARE(app.windowHandle(), native); // switched in place, not re-created
        QVERIFY(app.isVisible());

        switch_button->click();
        QCOMPARE(switch_button->text(), user_text::kAlwaysOnTopOn);
        QCOMPARE(switch_button->sizeHint().width(), on_width);
        QVERIFY(topmost_flag(app));
        QVERIFY(restick_job(&app) && restick_job(&app)->isActive());
        QCOMPARE(app.windowHandle(), native);
    }

    void re_assert_chain_renews_itself_and_ends_with_the_window()
    {
        auto* w = new QWidget;
        w->show();
        keep_topmost(w);
        QPointer<QTimer> first = restick_job(w);
        QVERIFY(first);
        // After one period a new timer is pending and the old one is gone.
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull() && restick_job(w) && restick_job(w)->isActive(), 3000);

        QPointer<QTimer> pending = restick_job(w);
        delete w;
        QVERIFY(pending.isNull()); // nothing left to fire at a destroyed window
    }

    // Another program or the window manager may take the topmost state away;
    // while the switch is on, the window takes it back by itself, and once
    // the switch is off it leaves it alone.
    void lost_topmost_state_comes_back_while_switched_on()
    {
        MainWindow app{SimplifySteps{}};
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QVERIFY(topmost_flag(app));
        app.windowHandle()->setFlag(Qt::WindowStaysOnTopHint, false);
        QTRY_VERIFY_WITH_TIMEOUT(topmost_flag(app), 10000);

        button_named(app, "always_on_top")->click();
        QVERIFY(!topmost_flag(app));
        QPointer<QTimer> none = restick_job(&app);
        QVERIFY(none.isNull()); // nothing pending that could put it back
    }

    void status_shows_several_lines()
    {
        MainWindow app{SimplifySteps{}};
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QLabel* status = status_line(app);
        const int one_line = status->height();
        app.show_status(QStringLiteral("Both models failed.\nFlash-error: a\nPro-error: b"));
        QCOMPARE(status->text(), QStringLiteral("Both models failed.\nFlash-error: a\nPro-error: b"));
        // Laid out before show_status returns, without spinning the event loop.
        QVERIFY(status->height() >= 3 * one_line - 2);
    }

    // A message of any size keeps the window as it is: at most three lines,
    // each no wider than the window; the label keeps the whole text.
    void status_never_grows_the_window_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("one line of 2 MB") << QStringLiteral("Error: ") + QString(2 * 1024 * 1024, 'x');
        QTest::newRow("100 K lines") << QStringLiteral("Error: 500 Internal Server Error: <html>\n")
                + QStringLiteral("<p>Something went wrong.</p>\n").repeated(100000);
        QTest::newRow("three long lines")
            << QStringLiteral("Both models failed.\nFlash-error: %1\nPro-error: %1").arg(QString(5000, 'y'));
    }
    void status_never_grows_the_window()
    {
        QFETCH(QString, message);
        MainWindow app{SimplifySteps{}};
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QLabel* status = status_line(app);
        app.show_status(QStringLiteral("Both models failed.\nFlash-error: a\nPro-error: b"));
        const QSize window = app.size();
        const int three_lines = status->height();

        app.show_status(message);
        QCOMPARE(status->text(), message);
        QCOMPARE(app.size(), window);
        QVERIFY(app.minimumSizeHint().width() <= window.width());
        QVERIFY(app.minimumSizeHint().height() <= window.height());
        QVERIFY2(status->height() <= three_lines, qPrintable(QString::number(status->height())));
        QVERIFY(status->width() <= window.width());
        QVERIFY(!status->grab().isNull()); // paints without hanging
    }

    // A box for a message of any size fits the screen; the whole text is in
    // its details.
    void error_box_fits_the_screen_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("details");
        QTest::newRow("short") << QStringLiteral("Geannuleerd (Esc).") << false;
        QTest::newRow("one line of 2 MB") << QString(2 * 1024 * 1024, 'h') << true;
        QTest::newRow("100 K lines") << QStringLiteral("<p>Something went wrong.</p>\n").repeated(100000) << true;
    }
    void error_box_fits_the_screen()
    {
        QFETCH(QString, message);
        QFETCH(bool, details);
        QRect geometry;
        QString detailed;
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QTRY_VERIFY(box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            geometry = box->frameGeometry();
            detailed = box->detailedText();
            shown = box->text();
            box->accept();
        });
        show_error(nullptr, message);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(geometry.width() <= screen.width() && geometry.height() <= screen.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(geometry.width()).arg(geometry.height())));
        QCOMPARE(detailed, details ? message : QString());
        QVERIFY(shown.size() <= kBoxLines * (kBoxLineLength * 2));
    }

    // The text area as an explanation is written into it: whatever way the
    // window was (shown, hidden, minimised, hidden and shown again midway),
    // it holds what has arrived once it can be seen, and the finished text
    // at the end, the user's previous explanation gone.
    void text_area_follows_the_written_explanation_data()
    {
        QTest::addColumn<QString>("window"); // shown, hidden, minimised, shown midway
        QTest::addColumn<QString>("finished");
        const QString whole = QStringLiteral("- First point.\n- Second point, longer.");
        for (const char* window : {"shown", "hidden", "minimised", "shown midway"}) {
            QTest::addRow("%s, ends as written", window) << window << whole;
            QTest::addRow("%s, ends marked as cut", window) << window << whole + QStringLiteral(" \u2014 cut off");
            QTest::addRow("%s, ends with another text", window) << window << QStringLiteral("Replaced.");
        }
    }

    void text_area_follows_the_written_explanation()
    {
        QFETCH(QString, window);
        QFETCH(QString, finished);
        MainWindow app{SimplifySteps{}};
        if (window == "shown") {
            app.show();
        } else if (window == "minimised") {
            app.showMinimized();
            QVERIFY(app.isMinimized());
        }
        app.show_explanation(QStringLiteral("An earlier explanation, longer than the new one."), std::nullopt);
        const QStringList pieces{QStringLiteral("- First"), QStringLiteral(" point.\n"), QStringLiteral("- Second"),
                                 QStringLiteral(" point, longer.")};
        QString arrived;
        for (const QString& piece : pieces) {
            if (arrived.isEmpty())
                app.show_explanation(piece, std::nullopt);
            else
                app.append_explanation_text(piece);
            arrived += piece;
            if (window == "shown midway" && piece == pieces[1]) {
                app.show();
                QCOMPARE(text_area(app)->toPlainText(), arrived);
            }
            if (app.isVisible() && !app.isMinimized())
                QCOMPARE(text_area(app)->toPlainText(), arrived);
        }
        if (window == "minimised") {
            app.showNormal();
            QCOMPARE(text_area(app)->toPlainText(), arrived);
        }
        app.show_explanation(finished, std::nullopt);
        QCOMPARE(text_area(app)->toPlainText(), finished);
        app.show();
        QCOMPARE(text_area(app)->toPlainText(), finished);
    }

    void open_last_explanation_without_a_file_data()
    {
        QTest::addColumn<bool>("set_then_delete");
        QTest::newRow("no explanation yet") << false;
        QTest::newRow("explanation file gone") << true;
    }

    void open_last_explanation_without_a_file()
    {
        QFETCH(bool, set_then_delete);
        MainWindow app{SimplifySteps{}};
        if (set_then_delete) {
            QTemporaryDir dir;
            app.show_explanation(QStringLiteral("gone"), dir.filePath(QStringLiteral("screenshot_20250131_142503.txt")));
        }
        MessageBoxSpy spy;
        app.open_last_explanation();
        QCOMPARE(spy.boxes.size(), 1);
        QCOMPARE(spy.boxes[0].title, user_text::kMessageBoxTitle);
        QCOMPARE(spy.boxes[0].text, user_text::kNoExplanationYet);
        QCOMPARE(spy.boxes[0].icon, QMessageBox::Information);
    }

    void open_last_explanation_hands_the_file_to_the_desktop()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("screenshot_20250131_142503.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        MainWindow app{SimplifySteps{}};
        app.show_explanation(QStringLiteral("summary"), path);
        MessageBoxSpy spy;
        app.open_last_explanation();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
        QVERIFY(spy.boxes.isEmpty());
    }

    void exit_destroys_the_window_with_its_children()
    {
        auto* app = new MainWindow(SimplifySteps{});
        app->show();
        QPointer<QWidget> child = new QWidget(app, Qt::Window);
        child->show();
        QPointer<MainWindow> guard(app);
        button_named(*app, "exit")->click();
        QTRY_VERIFY(guard.isNull());
        QVERIFY(child.isNull());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
