// What assistive technology reads of the windows: names, roles and the two
// switches' states, through Qt's accessibility interfaces (what the AT-SPI
// bridge hands on).

#include "app/main_window.h"
#include "overlay/overlay_texts.h"
#include "overlay/result_overlay.h"
#include "settings/settings_texts.h"
#include "settings/settings_window.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Qt makes the interface on demand and keeps it, so callers must not delete it. A null object
// gives a null interface, which is why the tests check a looked-up widget with QVERIFY before
// passing it here.
QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Gives null when no overlay came up; the callers check for that before they use the result.
ResultOverlay* overlay_of(MainWindow& app)
{
    app.show_result_overlay(QStringLiteral("An explanation."), QPointF(40, 40));
    const auto overlays = app.findChildren<ResultOverlay*>();
    return overlays.isEmpty() ? nullptr : overlays.last();
}

// Compares only the beginning, because a switch's label ends in ON or OFF and changes with each
// click. Null when no button matches.
QPushButton* button_starting(QWidget* window, const QString& text)
{
    for (auto* button : window->findChildren<QPushButton*>())
        if (button->text().startsWith(text))
            return button;
    return nullptr;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void windows_and_text_areas_have_names()
    {
        MainWindow app{SimplifySteps{}};
        ResultOverlay* overlay = overlay_of(app);
        auto* settings = new SettingsWindow(&app);
        const QList<QWidget*> windows{&app, overlay, settings};
        for (QWidget* window : windows) {
            QVERIFY(window);
            QVERIFY2(!accessible(window)->text(QAccessible::Name).isEmpty(), window->metaObject()->className());
        }
        // Both windows hold their explanation in a child named "text", and both must announce it
        // by the same name.
        for (QWidget* window : {static_cast<QWidget*>(&app), static_cast<QWidget*>(overlay)}) {
            auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("text"));
            QVERIFY(text);
            QCOMPARE(accessible(text)->text(QAccessible::Name), user_text::kExplanationName);
        }
        auto* key = settings->findChild<QLineEdit*>(QStringLiteral("api_key"));
        QVERIFY(key);
        QCOMPARE(accessible(key)->text(QAccessible::Name), user_text::kApiKeyFieldName);
        QCOMPARE(accessible(key)->role(), QAccessible::EditableText);
        // This state tells assistive technology that the field hides what is typed; the role alone
        // would make it an ordinary text field.
        QVERIFY(accessible(key)->state().passwordEdit);
    }

    void settings_window_is_a_dialog()
    {
        // A plain widget is enough as parent. It also owns the settings window and deletes it when
        // the test ends.
        QWidget parent;
        auto* settings = new SettingsWindow(&parent);
        QCOMPARE(accessible(settings)->role(), QAccessible::Dialog);
        QCOMPARE(accessible(settings)->text(QAccessible::Name), user_text::kSettingsWindowTitle);
    }

    void switches_announce_their_state()
    {
        MainWindow app{SimplifySteps{}};
        ResultOverlay* overlay = overlay_of(app);
        QVERIFY(overlay);
        QPushButton* topmost = button_starting(&app, QStringLiteral("\U0001F4CC Always on top"));
        QPushButton* ghost = button_starting(overlay, QStringLiteral("Ghost-mode"));
        QVERIFY(topmost && ghost);

        struct Case {
            QPushButton* button;
            bool on_at_start;
        };
        // Each switch is clicked twice, so both directions are seen and it ends where it began.
        // For the topmost button: checked, click, unchecked with a label ending in OFF, click,
        // checked again.
        for (const Case& c : {Case{topmost, true}, Case{ghost, false}}) {
            // One interface serves the whole round, since state() is worked out from the button at
            // each call.
            QAccessibleInterface* iface = accessible(c.button);
            QVERIFY(iface->state().checkable);
            QCOMPARE(bool(iface->state().checked), c.on_at_start);
            c.button->click();
            QCOMPARE(bool(iface->state().checked), !c.on_at_start);
            QVERIFY(c.button->text().endsWith(c.on_at_start ? QStringLiteral("OFF") : QStringLiteral("ON")));
            c.button->click();
            QCOMPARE(bool(iface->state().checked), c.on_at_start);
        }
        // Alt+G reaches the overlay's switch too.
        app.toggle_ghost_mode();
        // The loop left Ghost-mode off, so this single toggle must turn it on.
        QVERIFY(accessible(ghost)->state().checked);
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
