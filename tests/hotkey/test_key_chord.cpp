// The shortcut rules: which key sequences can be a global shortcut, and each
// platform's name for the key.

#include "hotkey/key_chord.h"
#include "hotkey/recording_global_shortcuts.h"

#include <QSignalSpy>
#include <QTest>

// Checks a table of key sequences against single_chord, and the usable ones also against the three
// platform conversions: X11 keysym, Windows virtual key and portal trigger text. A second test
// takes the recording implementation through bind, press, suspend, release and refusal, with
// signal spies counting what comes out. Its steps share one object and the counts run on, so their
// order matters: a bind or press added in the middle shifts the numbers after it.
class TestKeyChord : public QObject {
    Q_OBJECT

private slots:
    void chords_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<uint>("virtual_key");
        QTest::addColumn<QString>("trigger");
        // The same key differs by platform: X11 gets the lowercase letter's code (0x71), Windows
        // the uppercase one's (0x51), and the trigger ends in a lowercase q. A digit, as in the
        // next row, is 0x37 for both.
        QTest::newRow("Ctrl+Alt+Q") << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q) << true << 0x71u << 0x51u
                                    << "CTRL+ALT+q";
        QTest::newRow("Shift+Meta+7") << QKeySequence(Qt::SHIFT | Qt::META | Qt::Key_7) << true << 0x37u << 0x37u
                                      << "SHIFT+LOGO+7";
        QTest::newRow("F12 alone") << QKeySequence(Qt::Key_F12) << true << 0xffc9u << 0x7bu << "F12";
        QTest::newRow("Ctrl+Print") << QKeySequence(Qt::CTRL | Qt::Key_Print) << true << 0xff61u << 0x2cu
                                    << "CTRL+Print";
        QTest::newRow("Alt+Space") << QKeySequence(Qt::ALT | Qt::Key_Space) << true << 0x20u << 0x20u
                                   << "ALT+space";
        QTest::newRow("Ctrl+PageDown") << QKeySequence(Qt::CTRL | Qt::Key_PageDown) << true << 0xff56u << 0x22u
                                       << "CTRL+Next";
        // Zeros and empty text here and in the rows below are only fillers, since chords() returns
        // before it compares them.
        QTest::newRow("two chords") << QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::Key_C) << false << 0u << 0u
                                    << "";
        QTest::newRow("a modifier alone") << QKeySequence(Qt::CTRL | Qt::Key_Control) << false << 0u << 0u << "";
        QTest::newRow("no name on the platforms") << QKeySequence(Qt::CTRL | Qt::Key_VolumeUp) << false << 0u << 0u
                                                  << "";
        QTest::newRow("empty") << QKeySequence() << false << 0u << 0u << "";
    }
    void chords()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(bool, usable);
        QFETCH(uint, keysym);
        QFETCH(uint, virtual_key);
        QFETCH(QString, trigger);
        const ChordOrProblem chord = single_chord(keys);
        QCOMPARE(bool(chord.chord), usable);
        // A chord and a problem exclude each other: a usable sequence has no problem text, a
        // refused one must say why.
        QCOMPARE(chord.problem.isEmpty(), usable);
        if (!usable)
            return;
        QCOMPARE(x11_keysym(chord.chord->key), keysym);
        QCOMPARE(windows_virtual_key(chord.chord->key), virtual_key);
        QCOMPARE(portal_trigger(*chord.chord), trigger);
    }

    // The base class's rules, through the recording implementation.
    void suspension_mutes_and_state_follows_binds()
    {
        RecordingGlobalShortcuts shortcuts;
        QSignalSpy activated(&shortcuts, &GlobalShortcuts::activated);
        QSignalSpy changed(&shortcuts, &GlobalShortcuts::changed);

        shortcuts.bind(ShortcutAction::Select, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!shortcuts.state(ShortcutAction::Select).in_force.isEmpty());
        QVERIFY(!shortcuts.state(ShortcutAction::Select).pending);

        shortcuts.press(ShortcutAction::Select);
        QCOMPARE(activated.count(), 1);
        shortcuts.set_suspended(true);
        shortcuts.press(ShortcutAction::Select);
        // The muted press is dropped, not kept for later: after resuming, one new press brings the
        // count to 2, not 3.
        QCOMPARE(activated.count(), 1);
        shortcuts.set_suspended(false);
        shortcuts.press(ShortcutAction::Select);
        QCOMPARE(activated.count(), 2);
        QCOMPARE(shortcuts.suspensions, (QList<bool>{true, false}));

        // Released: no keys in force, and the change is said.
        shortcuts.bind(ShortcutAction::Select, QKeySequence());
        // Still one per bind: suspending and resuming in between announced no change.
        QCOMPARE(changed.count(), 2);
        QVERIFY(shortcuts.state(ShortcutAction::Select).in_force.isEmpty());
        QVERIFY(shortcuts.state(ShortcutAction::Select).wanted.isEmpty());

        // An answer that comes later, as the portal's may.
        shortcuts.refuse = QStringLiteral("taken");
        shortcuts.bind(ShortcutAction::Ghost, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G));
        QCOMPARE(shortcuts.state(ShortcutAction::Ghost).problem, QStringLiteral("taken"));
    }
};

QTEST_MAIN(TestKeyChord)
#include "test_key_chord.moc"
