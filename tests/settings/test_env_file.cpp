#include "core/error.h"
#include "settings/env_file.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

Q_DECLARE_METATYPE(EnvEntries)

class TestEnvFile : public QObject {
    Q_OBJECT

private slots:
    void parses_dotenv_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<EnvEntries>("expected");

        const EnvEntries key{{"GEMINI_API_KEY", "AIza-Sy_123"}};
        QTest::newRow("line a save writes (LF)") << QByteArray("GEMINI_API_KEY=AIza-Sy_123\n") << key;
        QTest::newRow("line a save writes (CR LF)") << QByteArray("GEMINI_API_KEY=AIza-Sy_123\r\n") << key;
        QTest::newRow("no line end") << QByteArray("GEMINI_API_KEY=AIza-Sy_123") << key;
        QTest::newRow("missing file content") << QByteArray() << EnvEntries{};
        QTest::newRow("blank lines and comments")
            << QByteArray("\n# a comment\n   \nGEMINI_API_KEY=AIza-Sy_123\n  # indented\n") << key;
        QTest::newRow("export prefix") << QByteArray("export GEMINI_API_KEY=AIza-Sy_123\n") << key;
        QTest::newRow("blanks around =") << QByteArray("GEMINI_API_KEY = AIza-Sy_123  \n") << key;
        QTest::newRow("single quotes keep # and blanks") << QByteArray("A='x # y '\n") << EnvEntries{{"A", "x # y "}};
        QTest::newRow("double quotes with escapes")
            << QByteArray("A=\"line\\nnext \\\"q\\\"\"  # c\n") << EnvEntries{{"A", "line\nnext \"q\""}};
        QTest::newRow("inline comment after blank")
            << QByteArray("A=value # note\nB=no#comment\n") << EnvEntries{{"A", "value"}, {"B", "no#comment"}};
        QTest::newRow("empty value") << QByteArray("A=\n") << EnvEntries{{"A", ""}};
        QTest::newRow("value keeps inner =") << QByteArray("A=b=c\n") << EnvEntries{{"A", "b=c"}};
        QTest::newRow("unparsable lines skipped, others kept")
            << QByteArray("just words\n=novalue\n1BAD=x\nA='open\nB=\"open\nC=ok\nD='x' junk\n")
            << EnvEntries{{"C", "ok"}};
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFGEMINI_API_KEY=AIza-Sy_123\n") << key;
        QTest::newRow("later line wins order kept") << QByteArray("A=1\nA=2\n") << EnvEntries{{"A", "1"}, {"A", "2"}};
    }

    void parses_dotenv()
    {
        QFETCH(QByteArray, text);
        QFETCH(EnvEntries, expected);
        QCOMPARE(parse_dotenv(std::string_view(text.constData(), text.size())), expected);
    }

    void load_replaces_inherited_variable()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(".env").toStdString();
        std::ofstream(path, std::ios::binary) << "QM_TEST_KEY=from-file\r\nQM_TEST_OTHER=2\r\n";
        qputenv("QM_TEST_KEY", "inherited");
        load_dotenv(path);
        QCOMPARE(qgetenv("QM_TEST_KEY"), QByteArray("from-file"));
        QCOMPARE(qgetenv("QM_TEST_OTHER"), QByteArray("2"));
    }

    void saved_line_reads_back_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("typical key") << QByteArray("AIzaSyD-0123456789_abcdefghijklmnopqrstu");
        QTest::newRow("one character") << QByteArray("x");
        QTest::newRow("signs only") << QByteArray("-_-");
        QTest::newRow("leading digits and hyphen") << QByteArray("0-a");
    }

    void saved_line_reads_back()
    {
        QFETCH(QByteArray, key);
        const std::string line = dotenv_key_line(key.toStdString());
#ifdef Q_OS_WIN
        QCOMPARE(line, "GEMINI_API_KEY=" + key.toStdString() + "\r\n");
#else
        QCOMPARE(line, "GEMINI_API_KEY=" + key.toStdString() + "\n");
#endif
        QCOMPARE(parse_dotenv(line), (EnvEntries{{"GEMINI_API_KEY", key.toStdString()}}));

        QTemporaryDir dir;
        const std::string path = dir.filePath(".env").toStdString();
        save_dotenv_key(path, key.toStdString());
        qunsetenv("GEMINI_API_KEY");
        load_dotenv(path);
        QCOMPARE(qgetenv("GEMINI_API_KEY"), key);
    }

    void refuses_key_with_line_break_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("LF") << QByteArray("good\nOTHER=injected");
        QTest::newRow("CR") << QByteArray("good\rbad");
        QTest::newRow("NUL") << QByteArray("good\0bad", 8);
    }

    void refuses_key_with_line_break()
    {
        QFETCH(QByteArray, key);
        QTemporaryDir dir;
        const std::string path = dir.filePath(".env").toStdString();
        std::ofstream(path, std::ios::binary) << "GEMINI_API_KEY=old\n";
        QVERIFY_THROWS_EXCEPTION(QuillmereError, save_dotenv_key(path, key.toStdString()));
        std::ifstream in(path, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), std::string("GEMINI_API_KEY=old\n"));
    }

    void missing_file_changes_nothing()
    {
        QTemporaryDir dir;
        qputenv("QM_TEST_KEY", "inherited");
        load_dotenv(dir.filePath("absent.env").toStdString());
        QCOMPARE(qgetenv("QM_TEST_KEY"), QByteArray("inherited"));
    }
};

QTEST_GUILESS_MAIN(TestEnvFile)
#include "test_env_file.moc"
