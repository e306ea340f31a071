// The program's arguments: what starts a window and what ends at once.

#include "app/command_line.h"

#include <QTest>

using Action = CommandLine::Action;

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parses_data()
    {
        // Rows leave out the program name, which the test puts in front. An empty `out` or `err`
        // means that nothing at all may be said there.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        const QString usage = QStringLiteral("Usage: quillmere [options]");
        const QString hint = QStringLiteral("Try 'quillmere --help' for more information.");
        QTest::newRow("none") << QStringList{} << Action::Run << 0 << QString() << QString();
        QTest::newRow("--help") << QStringList{"--help"} << Action::Exit << 0 << usage << QString();
        QTest::newRow("-h") << QStringList{"-h"} << Action::Exit << 0 << usage << QString();
        QTest::newRow("--help-all") << QStringList{"--help-all"} << Action::Exit << 0 << usage << QString();
        // --select alone would give Action::Select; beside --help it is ignored.
        QTest::newRow("help wins") << QStringList{"--select", "--help"} << Action::Exit << 0 << usage << QString();
        // The one version row that spells out the number and the line end; the -v row checks just
        // the beginning.
        QTest::newRow("--version") << QStringList{"--version"} << Action::Exit << 0
                                   << QStringLiteral("Quillmere " QUILLMERE_VERSION "\n") << QString();
        QTest::newRow("-v") << QStringList{"-v"} << Action::Exit << 0 << QStringLiteral("Quillmere ") << QString();
        QTest::newRow("--select") << QStringList{"--select"} << Action::Select << 0 << QString() << QString();
        // Options of Qt's own take a value and must be accepted, because no application object has
        // removed them from the list. The value must not be taken for a stray argument either.
        QTest::newRow("Qt's -platform") << QStringList{"-platform", "offscreen"} << Action::Run << 0 << QString()
                                        << QString();
        QTest::newRow("Qt's --display") << QStringList{"--display", ":3", "--select"} << Action::Select << 0
                                        << QString() << QString();
        // Gives the whole message, with the program's name in front and the hint on a line of its
        // own; the error rows below check only a part.
        QTest::newRow("unknown long") << QStringList{"--frobnicate"} << Action::Exit << 2 << QString()
                                      << QStringLiteral("quillmere: Unknown option 'frobnicate'.\n") + hint + "\n";
        QTest::newRow("unknown short") << QStringList{"-x"} << Action::Exit << 2 << QString()
                                       << QStringLiteral("Unknown option 'x'.");
        // One unknown option is enough to end the program with 2, even though --select by itself
        // is valid.
        QTest::newRow("unknown beside known")
            << QStringList{"--select", "--nope"} << Action::Exit << 2 << QString() << hint;
        // --select is a plain switch, so giving it a value is an error and not a selection.
        QTest::newRow("value for a flag") << QStringList{"--select=now"} << Action::Exit << 2 << QString() << hint;
        // The reverse case: an option that needs a value and gets none.
        QTest::newRow("missing value") << QStringList{"-platform"} << Action::Exit << 2 << QString() << hint;
        QTest::newRow("argument") << QStringList{"file.png"} << Action::Exit << 2 << QString()
                                  << QStringLiteral("Unexpected argument 'file.png'.");
    }

    void parses()
    {
        QFETCH(QStringList, args);
        QFETCH(Action, action);
        QFETCH(int, exit_code);
        QFETCH(QString, out);
        QFETCH(QString, err);

        // The first entry is the program's path, not an argument. The usage line must still begin
        // with the bare name "quillmere", whatever the directory.
        args.prepend(QStringLiteral("/usr/local/bin/quillmere"));
        const CommandLine parsed = parse_command_line(args);
        QCOMPARE(parsed.action, action);
        QCOMPARE(parsed.exit_code, exit_code);
        // Expected texts are beginnings: the rest is Qt's wording.
        QVERIFY2(parsed.out.startsWith(out) && (out.isEmpty() == parsed.out.isEmpty()), qPrintable(parsed.out));
        // Searched for anywhere, unlike `out`, since some rows give only the hint that follows the
        // message. Comparing emptiness is needed as well: an empty string is contained in every
        // text, so unexpected output would otherwise pass.
        QVERIFY2(parsed.err.contains(err) && (err.isEmpty() == parsed.err.isEmpty()), qPrintable(parsed.err));
        if (exit_code != 0)
            QVERIFY(parsed.out.isEmpty());
    }

    void help_names_every_option()
    {
        const QString help = parse_command_line({QStringLiteral("quillmere"), QStringLiteral("--help")}).out;
        // Kept by hand: a new option has to be added here for its help text to be checked.
        for (const char* option : {"--help", "--version", "--select"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
        QVERIFY(!help.contains(QLatin1String("platform"))); // Qt's own are left out
        QVERIFY(help.endsWith(QLatin1Char('\n')));
    }
};

// Runs without an application object, so parse_command_line() has to work before one exists.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
