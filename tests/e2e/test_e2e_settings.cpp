// The API key settings as a user meets them, in a real X session.

#include "x_session.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {

const QString kSettingsTitle = QStringLiteral("API Key Settings");

// The centre of the settings window's key field, in root coordinates: the
// middle of the widest white run (the field's inside) across the window.
std::optional<QPoint> key_field_centre(XWindowId id)
{
    QDeadlineTimer deadline(10000); // the window may not be painted yet
    do {
        const QImage image = grab_window(id);
        const int x = image.width() / 2;
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            const bool white = image.pixel(x - image.width() / 4, y) == qRgb(255, 255, 255)
                               && image.pixel(x + image.width() / 4, y) == qRgb(255, 255, 255);
            if (white && top < 0)
                top = y;
            if (white)
                bottom = y;
        }
        if (top >= 0)
            return window_geometry(id).topLeft() + QPoint(x, (top + bottom) / 2);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

// Opens the settings window from the main window's button.
std::optional<XWindowId> open_settings(AppProcess& app)
{
    const auto main = app.wait_main_window();
    if (!main)
        return std::nullopt;
    const auto buttons = main_window_buttons(*main);
    if (buttons.size() != 5)
        return std::nullopt;
    click_at(buttons[SettingsButton].x(), buttons[SettingsButton].y());
    return wait_window(kSettingsTitle, 10000, app.pid());
}

// Presses "Save" (the next widget after the field) and dismisses the box.
bool save_and_confirm(AppProcess& app, XWindowId settings)
{
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    const auto box = wait_window(QStringLiteral("Quillmere"), 10000, app.pid());
    if (!box)
        return false;
    activate_window(*box);
    key(QStringLiteral("Return"));
    return wait_window_gone(*box) && wait_window_gone(settings);
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t file_mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class TestE2eSettings : public QObject {
    Q_OBJECT

private slots:
    void saved_key_is_loaded_at_next_start()
    {
        AppProcess app;
        const QString env_file = app.file_path(QStringLiteral(".env"));
        QVERIFY(app.start());
        const auto settings = open_settings(app);
        QVERIFY(settings);
        const auto field = key_field_centre(*settings);
        QVERIFY(field);
        click_at(field->x(), field->y());
        x_tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                           QStringLiteral("  AIza-e2e_Key9  ")});
        if (qEnvironmentVariableIsSet("QM_SHOT_DIR"))
            grab_window(*settings).save(qEnvironmentVariable("QM_SHOT_DIR") + "/settings-window.png");
        QVERIFY(save_and_confirm(app, *settings));
        QCOMPARE(app.dialogs(), QStringList{"API key saved."});
        QCOMPARE(read_file(env_file), QByteArray("GEMINI_API_KEY=AIza-e2e_Key9\n"));
        QCOMPARE(file_mode(env_file), mode_t(0600));

        // Restart in the same folder, then take the file away: a save of the
        // untouched field can only write the key the start loaded into it.
        const auto main = app.wait_main_window();
        QVERIFY(main);
        const auto buttons = main_window_buttons(*main);
        QCOMPARE(buttons.size(), 5);
        click_at(buttons[ExitButton].x(), buttons[ExitButton].y());
        QVERIFY(app.wait_exit());
        QVERIFY(app.start());
        QVERIFY(app.wait_main_window());
        QVERIFY(QFile::remove(env_file));
        const auto reopened = open_settings(app);
        QVERIFY(reopened);
        const auto refield = key_field_centre(*reopened);
        QVERIFY(refield);
        click_at(refield->x(), refield->y());
        QVERIFY(save_and_confirm(app, *reopened));
        QCOMPARE(read_file(env_file), QByteArray("GEMINI_API_KEY=AIza-e2e_Key9\n"));
    }
};

QM_E2E_MAIN(TestE2eSettings)
#include "test_e2e_settings.moc"
