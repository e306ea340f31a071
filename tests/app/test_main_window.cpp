#include "app/keep_topmost.h"
#include "app/quillmere_app.h"
#include "tests/support/message_box_spy.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

QStringList button_texts_left_to_right(QuillmereApp& app)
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
        QuillmereApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QCOMPARE(app.windowTitle(), QStringLiteral("\U0001F47B Quillmere \u2014 Light UI Edition"));
        QCOMPARE(app.size(), QSize(720, 520));
        QCOMPARE(app.status->text(), QStringLiteral("Ready."));
        QVERIFY(app.text->toPlainText().isEmpty());
        QVERIFY(!app.last_summary_file);
        QVERIFY(app._last_overlay.isNull());
        QCOMPARE(button_texts_left_to_right(app),
                 (QStringList{QStringLiteral("\U0001F50D Select && Simplify"),
                              QStringLiteral("\U0001F4C4 Open Last Summary"),
                              QStringLiteral("\u2699\uFE0F Settings"), QStringLiteral("\u274C Exit"),
                              QStringLiteral("\U0001F4CC Always on top: ON")}));
        QVERIFY(topmost_flag(app));
        QVERIFY(app._restick_job() && app._restick_job()->isActive());
        QCOMPARE(app._restick_job()->interval(), 1500);
    }

    void the_ampersand_shows_and_is_no_mnemonic()
    {
        QuillmereApp app;
        auto buttons = app.findChildren<QPushButton*>();
        auto it = std::find_if(buttons.begin(), buttons.end(),
                               [](QPushButton* b) { return b->text().contains(QStringLiteral("Simplify")); });
        QVERIFY(it != buttons.end());
        QVERIFY(QKeySequence::mnemonic((*it)->text()).isEmpty());
    }

    void text_area_takes_the_extra_space()
    {
        QuillmereApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const QSize before = app.text->size();
        app.resize(900, 700);
        QTRY_COMPARE(app.text->size(), before + QSize(180, 180));
    }

    void always_on_top_switch()
    {
        QuillmereApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QWindow* native = app.windowHandle();

        app._toggle_root_topmost();
        QCOMPARE(app._topmost_btn->text(), QStringLiteral("\U0001F4CC Always on top: OFF"));
        QVERIFY(!app._root_topmost_enabled);
        QVERIFY(!topmost_flag(app));
        QVERIFY(app._restick_job() == nullptr);
        QCOMPARE(app.windowHandle(), native); // switched in place, not re-created
        QVERIFY(app.isVisible());

        app._toggle_root_topmost();
        QCOMPARE(app._topmost_btn->text(), QStringLiteral("\U0001F4CC Always on top: ON"));
        QVERIFY(topmost_flag(app));
        QVERIFY(app._restick_job() && app._restick_job()->isActive());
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

    void log_shows_several_lines()
    {
        QuillmereApp app;
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        const int one_line = app.status->height();
        app.log(QStringLiteral("Both models failed.\nFlash-error: a\nPro-error: b"));
        QCOMPARE(app.status->text(), QStringLiteral("Both models failed.\nFlash-error: a\nPro-error: b"));
        // Laid out before log returns, without spinning the event loop.
        QVERIFY(app.status->height() >= 3 * one_line - 2);
    }

    void open_last_summary_without_a_file_data()
    {
        QTest::addColumn<bool>("set_then_delete");
        QTest::newRow("no summary yet") << false;
        QTest::newRow("summary file gone") << true;
    }

    void open_last_summary_without_a_file()
    {
        QFETCH(bool, set_then_delete);
        QuillmereApp app;
        if (set_then_delete) {
            QTemporaryDir dir;
            app.last_summary_file = dir.filePath(QStringLiteral("screenshot_20250131_142503.txt"));
        }
        MessageBoxSpy spy;
        app.open_last_summary();
        QCOMPARE(spy.boxes.size(), 1);
        QCOMPARE(spy.boxes[0].title, QStringLiteral("Quillmere"));
        QCOMPARE(spy.boxes[0].text, QStringLiteral("No summary available yet."));
        QCOMPARE(spy.boxes[0].icon, QMessageBox::Information);
    }

    void open_last_summary_hands_the_file_to_the_desktop()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("screenshot_20250131_142503.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        QuillmereApp app;
        app.last_summary_file = path;
        MessageBoxSpy spy;
        app.open_last_summary();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
        QVERIFY(spy.boxes.isEmpty());
    }

    void exit_destroys_the_window_with_its_children()
    {
        auto* app = new QuillmereApp;
        app->show();
        QPointer<QWidget> child = new QWidget(app, Qt::Window);
        child->show();
        QPointer<QuillmereApp> guard(app);
        app->_safe_quit();
        QTRY_VERIFY(guard.isNull());
        QVERIFY(child.isNull());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
