// The settings of life beside other programs: the global shortcuts as saved in
// .env and read back, the field that records them, and "Start at login".

#include "settings/autostart.h"
#include "settings/desktop_panel.h"
#include "settings/dotenv_text.h"
#include "settings/settings_texts.h"
#include "settings/shortcut_field.h"
#include "settings/shortcut_settings.h"
#include "tests/support/message_box_spy.h"

#include <QCheckBox>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// Keeps apart what the settings treat differently: no value means there is no such line, an empty
// string means a line with nothing after the sign. If a name occurs more than once, the last line
// counts. A file that cannot be opened also gives no value.
std::optional<QString> value_in(const QString& dotenv, const char* name)
{
    QFile file(dotenv);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QString> value;
    for (const auto& [key, text] : parse_dotenv(file.readAll().toStdString()))
        if (key == name)
            value = QString::fromStdString(text);
    return value;
}

// Serves as the default for the selection shortcut throughout these tests; the Ghost-mode shortcut
// has none, written as an empty sequence.
const QKeySequence kCtrlAltQ(Qt::CTRL | Qt::ALT | Qt::Key_Q);

} // namespace

class TestDesktopSettings : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("problem");
        // Unset and empty differ: without a value the default applies, while an empty one is a
        // deliberate choice of no shortcut.
        QTest::newRow("unset: the default") << std::optional<QString>() << kCtrlAltQ << false;
        QTest::newRow("empty: none") << std::optional<QString>(QString()) << QKeySequence() << false;
        QTest::newRow("blanks: none") << std::optional<QString>(QStringLiteral("  ")) << QKeySequence() << false;
        QTest::newRow("another") << std::optional<QString>(QStringLiteral("Meta+Shift+S"))
                                 << QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_S) << false;
        QTest::newRow("lower case, spaces") << std::optional<QString>(QStringLiteral("ctrl + alt + x"))
                                            << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X) << false;
        QTest::newRow("a function key") << std::optional<QString>(QStringLiteral("F9"))
                                        << QKeySequence(Qt::Key_F9) << false;
        // An unreadable value does not fall back to the default: the keys stay empty and the
        // problem text is filled.
        QTest::newRow("no such key") << std::optional<QString>(QStringLiteral("Ctrl+Alt+Banana")) << QKeySequence()
                                     << true;
    }
    void parse()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(QKeySequence, keys);
        QFETCH(bool, problem);
        const ShortcutSetting setting = parse_shortcut_setting(value, kCtrlAltQ);
        QCOMPARE(setting.keys, keys);
        QCOMPARE(!setting.problem.isEmpty(), problem);
    }

    // What the settings window saves is what the next start reads.
    void saved_and_read_back_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QKeySequence>("default_keys");
        QTest::addColumn<std::optional<QString>>("line"); // none: no line in .env
        QTest::newRow("the default leaves no line") << kCtrlAltQ << kCtrlAltQ << std::optional<QString>();
        // Leaving the line out would bring the default back at the next start, so "none" has to be
        // written down as an empty value.
        QTest::newRow("none is an empty value") << QKeySequence() << kCtrlAltQ << std::optional<QString>(QString());
        QTest::newRow("another") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1) << kCtrlAltQ
                                 << std::optional<QString>(QStringLiteral("Ctrl+Shift+1"));
        QTest::newRow("Print") << QKeySequence(Qt::Key_Print) << kCtrlAltQ
                               << std::optional<QString>(QStringLiteral("Print"));
        // In the text form of a QKeySequence a comma also separates several key strokes, so a
        // comma as the key itself is worth a row.
        QTest::newRow("Meta and a comma") << QKeySequence(Qt::META | Qt::Key_Comma) << kCtrlAltQ
                                          << std::optional<QString>(QStringLiteral("Meta+,"));
        // When the default is itself "none", a missing line already reads back as that, and no
        // empty value is needed.
        QTest::newRow("ghost: none leaves no line") << QKeySequence() << QKeySequence() << std::optional<QString>();
        QTest::newRow("ghost: set") << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G) << QKeySequence()
                                    << std::optional<QString>(QStringLiteral("Ctrl+Alt+G"));
    }
    void saved_and_read_back()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QKeySequence, default_keys);
        QFETCH(std::optional<QString>, line);
        QTemporaryDir dir;
        const QString dotenv = dir.filePath(QStringLiteral(".env"));
        {
            QFile file(dotenv);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file starts with another shortcut, F1, so the rows that expect no line show that
            // an old one is removed, and the first line shows that other settings survive.
            file.write("GEMINI_API_KEY=abc\nQUILLMERE_SHORTCUT=F1\n");
        }
        save_shortcut_setting(dotenv.toStdString(), kShortcutVariable, keys, default_keys);
        QCOMPARE(value_in(dotenv, kShortcutVariable), line);
        QCOMPARE(value_in(dotenv, "GEMINI_API_KEY"), std::optional<QString>(QStringLiteral("abc")));
        // Reads back with the same default as was used for saving. With another one, a missing
        // line would give different keys.
        QCOMPARE(parse_shortcut_setting(value_in(dotenv, kShortcutVariable), default_keys).keys, keys);
    }

    // Focus is recording; keys pressed are the choice; the clear button is none.
    void field_records_keys()
    {
        ShortcutField field(kCtrlAltQ, user_text::kShortcutFieldName);
        QSignalSpy recording(&field, &ShortcutField::recording);
        QSignalSpy chosen(&field, &ShortcutField::chosen);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        auto* edit = field.findChild<QKeySequenceEdit*>();
        QVERIFY(edit);
        field.activateWindow();
        // A widget gets keyboard focus only in the active window, so without this wait the edit
        // might not start recording.
        QVERIFY(QTest::qWaitForWindowActive(&field));
        edit->setFocus();
        QTRY_VERIFY(!recording.isEmpty());
        QCOMPARE(recording.last()[0].toBool(), true);

        QTest::keyClick(edit, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
        // QKeySequenceEdit waits for further key strokes before it reports the end of editing, so
        // the signal comes after a delay; the longer limit leaves room on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 10000); // when the edit finishes, a moment later
        QCOMPARE(chosen[0][0].value<QKeySequence>(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W));
        QCOMPARE(field.keys(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W));

        edit->clear();
        QTRY_COMPARE(chosen.count(), 2);
        // Clearing counts as a choice too and is announced with an empty sequence, not passed over
        // in silence.
        QVERIFY(chosen[1][0].value<QKeySequence>().isEmpty());

        edit->clearFocus();
        // Looks at the last signal, not at how many there were, since clearing the edit may have
        // caused others in between.
        QTRY_COMPARE(recording.last()[0].toBool(), false);
    }

    // A choice in the panel is saved and announced; the notes say what the desktop gave.
    void panel_saves_and_announces()
    {
        QTemporaryDir dir;
        const QString dotenv = dir.filePath(QStringLiteral(".env"));
        // Both the autostart folder and the .env file lie in the temporary folder, so the test
        // leaves the user's own login entries and settings alone. The empty second argument means
        // no Ghost-mode shortcut at first.
        DesktopPanel panel(kCtrlAltQ, {}, Autostart(QStringLiteral("/usr/bin/quillmere"), dir.filePath("autostart")),
                           nullptr, dotenv.toStdString());
        QSignalSpy select(&panel, &DesktopPanel::select_shortcut_chosen);
        QSignalSpy ghost(&panel, &DesktopPanel::ghost_shortcut_chosen);
        auto* ghost_field = panel.findChild<ShortcutField*>(QStringLiteral("ghost_shortcut"));
        auto* ghost_edit = ghost_field->findChild<QKeySequenceEdit*>();
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        ghost_edit->setFocus();
        QTest::keyClick(ghost_edit, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(ghost.count(), 1, 10000);
        QCOMPARE(ghost[0][0].value<QKeySequence>(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G));
        QCOMPARE(value_in(dotenv, kGhostShortcutVariable), std::optional<QString>(QStringLiteral("Ctrl+Alt+G")));
        // The two fields share one panel and one file; a choice in one must not be announced as a
        // choice in the other.
        QVERIFY(select.isEmpty());

        panel.findChild<ShortcutField*>(QStringLiteral("select_shortcut"))->findChild<QKeySequenceEdit*>()->clear();
        QTRY_COMPARE(select.count(), 1);
        // The selection shortcut has a default, so clearing it is saved as an empty value and not
        // as a missing line.
        QCOMPARE(value_in(dotenv, kShortcutVariable), std::optional<QString>(QString()));

        auto* note = panel.findChild<QLabel*>(QStringLiteral("select_shortcut_note"));
        // With a problem text given, the note shows it word for word.
        panel.show_shortcut_state(false, kCtrlAltQ, {}, QStringLiteral("Ctrl+Alt+Q is already taken."));
        QCOMPARE(note->text(), QStringLiteral("Ctrl+Alt+Q is already taken."));
        // With the problem empty again, the note goes back to naming the shortcut in force, so an
        // old complaint does not stay.
        panel.show_shortcut_state(false, kCtrlAltQ, QStringLiteral("Ctrl+Alt+Q"), {});
        QCOMPARE(note->text(), user_text::shortcut_in_force(QStringLiteral("Ctrl+Alt+Q")));
    }

    void start_at_login()
    {
        QTemporaryDir dir;
        // Neither "config" nor "autostart" exists yet, so switching on has to create both levels.
        const QString folder = dir.filePath(QStringLiteral("config/autostart"));
        // The blank in the program's path makes the quoting in the Exec line matter: unquoted, it
        // would be read as a program and an argument.
        const Autostart autostart(QStringLiteral("/opt/Quill mere/quillmere"), folder);
        DesktopPanel panel(kCtrlAltQ, {}, autostart, nullptr, dir.filePath(".env").toStdString());
        auto* box = panel.findChild<QCheckBox*>(QStringLiteral("start_at_login"));
        QVERIFY(!box->isChecked()); // off by default
        box->click();
        QVERIFY(autostart.enabled());
        QFile entry(autostart.entry_path());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // The line breaks on both sides make this match a whole line, so nothing may follow
        // --hidden.
        QVERIFY2(text.contains("\nExec=\"/opt/Quill mere/quillmere\" --hidden\n"), text.constData());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        entry.close();
        // A second panel sees it on.
        DesktopPanel again(kCtrlAltQ, {}, autostart, nullptr, dir.filePath(".env").toStdString());
        // The box takes its state from the entry on disk, not from the panel in which it was
        // clicked.
        QVERIFY(again.findChild<QCheckBox*>(QStringLiteral("start_at_login"))->isChecked());
        box->click();
        QVERIFY(!autostart.enabled());
        // Switching off removes the entry altogether; it is not kept and marked as disabled.
        QVERIFY(!QFile::exists(autostart.entry_path()));
    }

    // A folder that cannot be made: said, and the box stays off.
    void start_at_login_failure_is_said()
    {
        QTemporaryDir dir;
        // A plain file under the folder's name makes creating the folder fail on any system,
        // whatever rights the test runs with.
        QFile blocker(dir.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        DesktopPanel panel(kCtrlAltQ, {}, Autostart(QStringLiteral("/usr/bin/quillmere"), blocker.fileName()),
                           nullptr, dir.filePath(".env").toStdString());
        auto* box = panel.findChild<QCheckBox*>(QStringLiteral("start_at_login"));
        // Must exist before the click, since the message is shown while the click is being
        // handled.
        MessageBoxSpy boxes;
        box->click();
        // The click itself ticks the box, so after the failure the panel has to take the tick back
        // to match what is on disk.
        QVERIFY(!box->isChecked());
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.contains(blocker.fileName()));
    }

    void exec_line_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "/usr/bin/quillmere"
                               << "\"/usr/bin/quillmere\" --hidden";
        QTest::newRow("a blank") << "/home/a b/quillmere"
                                 << "\"/home/a b/quillmere\" --hidden";
        QTest::newRow("quote, dollar, back-tick") << "/x/\"$`q"
                                                  << "\"/x/\\\\\"\\\\$\\\\`q\" --hidden";
        // One backslash becomes four: doubled for the quoting to \\, then each of those doubled
        // again for the value, giving a\\\\b in the file.
        QTest::newRow("backslash") << "/x/a\\b"
                                   << "\"/x/a\\\\\\\\b\" --hidden";
        // A percent sign starts a field code such as %f in an Exec line, so a literal one is
        // written twice; it needs no backslash.
        QTest::newRow("percent") << "/x/100%"
                                 << "\"/x/100%%\" --hidden";
    }
    void exec_line()
    {
        QFETCH(QString, program);
        QFETCH(QString, line);
        QCOMPARE(Autostart::exec_line(program), line);
    }
};

QTEST_MAIN(TestDesktopSettings)
#include "test_desktop_settings.moc"
