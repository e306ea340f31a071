/*
 * Exercises the .env parser, the in-place text editor and the file reader and writer with Qt Test,
 * mostly through tables of rows. Text-level tests feed bytes to parse_dotenv and edit_dotenv and
 * compare the exact result, while file-level tests build a .env in a fresh temporary folder, call
 * save_dotenv, save_dotenv_key or read_dotenv, and then look at content, mode and neighbouring
 * files. Helpers at the top create files that cannot be read, give the reason expected for each,
 * and record a folder tree so that a refused save can be shown to leave it as it was. The helpers
 * rely on POSIX calls such as symlink, mkfifo and chmod.
 */
#include "core/error.h"
#include "settings/env_file.h"
#include "tests/support/file_size_limit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

// Registers the types with Qt's meta-type system; QTest::addColumn and QFETCH carry row values by
// meta-type and do not compile for an unregistered one.
Q_DECLARE_METATYPE(EnvEntries)
Q_DECLARE_METATYPE(DotenvChanges)

namespace {

const std::string kKey = "GEMINI_API_KEY";
const std::string kModel = "GEMINI_MODEL";

// Borrows the bytes without copying, so the array must outlive the view. The explicit size keeps
// an embedded NUL from ending the text early.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    // Any failed open, not just an absent file, yields "<missing>". saves_file uses the same text
    // in its rows to mean that no file exists, so both places must agree.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure, so a test does not go on with a half-made fixture.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

mode_t file_mode(const QString& path)
{
    // stat follows links, so for a link this is the mode of its target. The mask drops the
    // file-type bits, leaving the permission, set-id and sticky bits; a failed stat gives 0, which
    // no caller expects as a valid mode.
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Everything under `dir`, links not followed: what a refused save must leave
// exactly as it was.
QStringList snapshot(const QString& dir)
{
    QStringList entries;
    // System is needed for the listing to include FIFOs and links whose target is gone; Hidden is
    // needed for .env itself.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString what;
        // The link test has to come first: isDir and isFile look at the target, so a link to a
        // folder would otherwise be recorded as a folder. A FIFO falls through to "other" without
        // being opened, since opening one for reading can block until a writer appears.
        if (info.isSymbolicLink())
            what = "link to " + info.symLinkTarget();
        else if (info.isDir())
            what = "folder";
        else if (info.isFile())
            what =
                QString::number(info.permissions(), 16) + " " + QString::fromLatin1(read_file(info.filePath()).toHex());
        else
            what = "other";
        entries << QDir(dir).relativeFilePath(info.filePath()) + ": " + what;
    }
    // QDirIterator promises no order, so two snapshots of the same tree compare equal only once
    // sorted.
    entries.sort();
    return entries;
}

// Puts what `state` names at `path`: a .env that cannot be read.
bool make_unreadable(const QString& state, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // The folder holds a file with a key line of its own, so that the snapshot has content to
    // compare after a refused save.
    if (state == "folder")
        return QDir().mkpath(path) && write_file(path + "/inside", "GEMINI_API_KEY=in-folder\n");
    // The relative target is resolved from the link's own folder, where no "absent" folder is
    // made, so the link dangles.
    if (state == "link to nothing")
        return ::symlink("absent/.env", native.constData()) == 0;
    // The link text is the fixed name ".env.d", which matches path + ".d" only because the
    // callers' path ends in ".env".
    if (state == "link to a folder")
        return QDir().mkpath(path + ".d") && ::symlink(".env.d", native.constData()) == 0;
    if (state == "FIFO")
        return ::mkfifo(native.constData(), 0600) == 0;
    // The first line takes 19 bytes and the filler kMaxDotenvBytes more, so the file is 19 bytes
    // over the limit. It is otherwise well formed: a key line, then one long comment.
    if (state == "too large")
        return write_file(path, "GEMINI_API_KEY=big\n" + QByteArray(kMaxDotenvBytes, '#'));
    // Mode 0 does not stop root from reading, so tests using this state skip when the effective
    // user is root.
    if (state == "unreadable")
        return write_file(path, "GEMINI_API_KEY=hidden\n") && ::chmod(native.constData(), 0) == 0;
    // An unknown state fails the caller's QVERIFY instead of running the test against a file that
    // was not set up.
    return false;
}

// The reason the user reads for a .env made by make_unreadable.
QString unreadable_reason(const QString& state, const QString& path)
{
    // A link to a folder is reported like the folder itself: the reason describes what the link
    // leads to.
    if (state == "folder" || state == "link to a folder")
        return QStringLiteral("it is a folder");
    // The reason gives the link's target as an absolute path, although the link stores
    // "absent/.env". For /tmp/x/.env it names /tmp/x/absent/.env.
    if (state == "link to nothing")
        return "it is a link to " + QFileInfo(path).absolutePath() + "/absent/.env, which does not exist";
    if (state == "FIFO")
        return QStringLiteral("it is not a regular file");
    // The size is spelled out here, so it does not follow a change to kMaxDotenvBytes by itself.
    if (state == "too large")
        return QStringLiteral("it is larger than 1024 KiB");
    // Left for "unreadable": the system's own text for a permission error, fetched at run time
    // because it depends on platform and locale.
    return QString::fromLocal8Bit(std::strerror(EACCES));
}

// The caller must already have added one QString column, because each row streams a single value.
// The state name doubles as the row name.
void add_unreadable_rows()
{
    for (const char* state : {"folder", "link to nothing", "link to a folder", "FIFO", "too large", "unreadable"})
        QTest::newRow(state) << QString::fromLatin1(state);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs before its namesake and
// fills the table, and the namesake then runs once per row, fetching values by column name.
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
        // Empty input is valid and gives no entries, not an error.
        QTest::newRow("missing file content") << QByteArray() << EnvEntries{};
        QTest::newRow("blank lines and comments")
            << QByteArray("\n# a comment\n   \nGEMINI_API_KEY=AIza-Sy_123\n  # indented\n") << key;
        QTest::newRow("export prefix") << QByteArray("export GEMINI_API_KEY=AIza-Sy_123\n") << key;
        QTest::newRow("blanks around =") << QByteArray("GEMINI_API_KEY = AIza-Sy_123  \n") << key;
        // Inside single quotes the # starts no comment and the blank before the closing quote
        // belongs to the value.
        QTest::newRow("single quotes keep # and blanks") << QByteArray("A='x # y '\n") << EnvEntries{{"A", "x # y "}};
        // In the file this is a backslash followed by n, and backslash-quote pairs. The parser
        // turns them into a real line feed and plain quotes, then drops the comment after the
        // closing quote.
        QTest::newRow("double quotes with escapes")
            << QByteArray("A=\"line\\nnext \\\"q\\\"\"  # c\n") << EnvEntries{{"A", "line\nnext \"q\""}};
        // A # starts a comment only after a blank: "value # note" is cut to "value", while
        // "no#comment" stays whole.
        QTest::newRow("inline comment after blank")
            << QByteArray("A=value # note\nB=no#comment\n") << EnvEntries{{"A", "value"}, {"B", "no#comment"}};
        QTest::newRow("empty value") << QByteArray("A=\n") << EnvEntries{{"A", ""}};
        QTest::newRow("value keeps inner =") << QByteArray("A=b=c\n") << EnvEntries{{"A", "b=c"}};
        // The lines fail in turn for lacking an =, an empty name, a name starting with a digit,
        // two quotes left open, and text after a closing quote. An open quote does not run on into
        // the next line, or C=ok would be swallowed.
        QTest::newRow("unparsable lines skipped, others kept")
            << QByteArray("just words\n=novalue\n1BAD=x\nA='open\nB=\"open\nC=ok\nD='x' junk\n")
            << EnvEntries{{"C", "ok"}};
        // The three mark bytes must be dropped before the name is read; otherwise they would
        // become part of the first name.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFGEMINI_API_KEY=AIza-Sy_123\n") << key;
        // The parser itself does not merge duplicates: both entries come back in file order.
        QTest::newRow("later line wins order kept") << QByteArray("A=1\nA=2\n") << EnvEntries{{"A", "1"}, {"A", "2"}};
    }

    void parses_dotenv()
    {
        QFETCH(QByteArray, text);
        QFETCH(EnvEntries, expected);
        QCOMPARE(parse_dotenv(std::string_view(text.constData(), text.size())), expected);
    }

    // Reading never touches the process environment: no child inherits a line of it.
    void read_leaves_environment_alone()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(".env").toStdString();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before read_dotenv opens the file.
        std::ofstream(path, std::ios::binary) << "QM_TEST_KEY=from-file\r\nQM_TEST_OTHER=2\r\n";
        // One name is set and the other unset, so the checks below catch both an overwritten
        // variable and a newly added one.
        qputenv("QM_TEST_KEY", "inherited");
        qunsetenv("QM_TEST_OTHER");
        const DotenvRead read = read_dotenv(path);
        QVERIFY(read.exists);
        QVERIFY(!read.problem);
        QCOMPARE(read.entries, (EnvEntries{{"QM_TEST_KEY", "from-file"}, {"QM_TEST_OTHER", "2"}}));
        QCOMPARE(qgetenv("QM_TEST_KEY"), QByteArray("inherited"));
        QVERIFY(!qEnvironmentVariableIsSet("QM_TEST_OTHER"));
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
        // dotenv_key_line ends its line the platform's way: CR LF on Windows, LF elsewhere. The
        // parser must accept either, as the check after the #endif requires.
        const std::string line = dotenv_key_line(key.toStdString());
#ifdef Q_OS_WIN
        QCOMPARE(line, "GEMINI_API_KEY=" + key.toStdString() + "\r\n");
#else
        QCOMPARE(line, "GEMINI_API_KEY=" + key.toStdString() + "\n");
#endif
        QCOMPARE(parse_dotenv(line), (EnvEntries{{"GEMINI_API_KEY", key.toStdString()}}));

        // Repeats the round trip through a real file that does not exist yet, so the save has to
        // create it.
        QTemporaryDir dir;
        const std::string path = dir.filePath(".env").toStdString();
        save_dotenv_key(path, key.toStdString());
        QCOMPARE(read_dotenv(path).entries, (EnvEntries{{"GEMINI_API_KEY", key.toStdString()}}));
    }

    void refuses_key_with_line_break_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("LF") << QByteArray("good\nOTHER=injected");
        QTest::newRow("CR") << QByteArray("good\rbad");
        // The length is given because construction from a plain C string would stop at the NUL: 4
        // + 1 + 3 = 8 bytes.
        QTest::newRow("NUL") << QByteArray("good\0bad", 8);
    }

    void refuses_key_with_line_break()
    {
        QFETCH(QByteArray, key);
        QTemporaryDir dir;
        const std::string path = dir.filePath(".env").toStdString();
        // An existing key lets the test show that the refusal comes before the file is touched,
        // not just that an exception is thrown.
        std::ofstream(path, std::ios::binary) << "GEMINI_API_KEY=old\n";
        QVERIFY_THROWS_EXCEPTION(QuillmereError, save_dotenv_key(path, key.toStdString()));
        std::ifstream in(path, std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), std::string("GEMINI_API_KEY=old\n"));
    }

    void edits_in_place_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<DotenvChanges>("changes");
        QTest::addColumn<QByteArray>("after");

        const DotenvChanges key{{kKey, "new"}};
        // With no line to copy a line end from, the new line uses the one passed to edit_dotenv.
        QTest::newRow("new file holds just the key line") << QByteArray() << key << QByteArray("GEMINI_API_KEY=new\n");
        QTest::newRow("only the key line changes")
            << QByteArray("# Quillmere\n\nGOOGLE_GEMINI_BASE_URL=https://127.0.0.1:8443\nGEMINI_API_KEY=old\n"
                          "SSL_CERT_FILE=/etc/ca.pem\n   \nOTHER_TOOL='x # y'\n# end")
            << key
            << QByteArray("# Quillmere\n\nGOOGLE_GEMINI_BASE_URL=https://127.0.0.1:8443\nGEMINI_API_KEY=new\n"
                          "SSL_CERT_FILE=/etc/ca.pem\n   \nOTHER_TOOL='x # y'\n# end");
        // Just the value is swapped, and its quotes go with it because "new" reads back correctly
        // without them.
        QTest::newRow("export, indentation and blanks around = kept")
            << QByteArray("  export GEMINI_API_KEY = 'old'\n") << key << QByteArray("  export GEMINI_API_KEY = new\n");
        QTest::newRow("comment after the value kept") << QByteArray("GEMINI_API_KEY=old   # work account\nA=1\n") << key
                                                      << QByteArray("GEMINI_API_KEY=new   # work account\nA=1\n");
        // The old quote separated value and comment. Written as "new# c", the line would read back
        // as the value "new# c", so a blank is inserted.
        QTest::newRow("comment after a quote gets a blank")
            << QByteArray("GEMINI_API_KEY=\"old\"# c\n") << key << QByteArray("GEMINI_API_KEY=new # c\n");
        // An empty value with a comment behind it is written as a pair of quotes, which keeps it
        // visibly apart from the comment.
        QTest::newRow("empty value before a comment is quoted")
            << QByteArray("GEMINI_API_KEY=old # c\n") << DotenvChanges{{kKey, ""}}
            << QByteArray("GEMINI_API_KEY=\"\" # c\n");
        QTest::newRow("CR LF kept, also for a new line")
            << QByteArray("# c\r\nA=1\r\n") << key << QByteArray("# c\r\nA=1\r\nGEMINI_API_KEY=new\r\n");
        // The first line ends in CR LF, so the appended line does too, even though the line right
        // before it ends in LF. Existing line ends are not normalised.
        QTest::newRow("line end of the first line wins")
            << QByteArray("A=1\r\nB=2\n") << key << QByteArray("A=1\r\nB=2\nGEMINI_API_KEY=new\r\n");
        QTest::newRow("no final line end: kept when edited")
            << QByteArray("A=1\nGEMINI_API_KEY=old") << key << QByteArray("A=1\nGEMINI_API_KEY=new");
        // Without the added line end the result would be "A=1GEMINI_API_KEY=new", one entry with a
        // wrong value.
        QTest::newRow("no final line end: added before a new line")
            << QByteArray("A=1") << key << QByteArray("A=1\nGEMINI_API_KEY=new\n");
        // The file's line end is CR LF and the last line already has its CR, so just the LF is
        // added; adding the full pair would give CR CR LF.
        QTest::newRow("lone CR at the end: completed, not doubled")
            << QByteArray("B=2\r\nA=1\r") << key << QByteArray("B=2\r\nA=1\r\nGEMINI_API_KEY=new\r\n");
        // The surviving line is the last one, with its position and export prefix. Earlier
        // duplicates are removed whole, line end included.
        QTest::newRow("duplicates: the last one in force is edited, the rest go")
            << QByteArray("GEMINI_API_KEY=first\nA=1\nexport GEMINI_API_KEY=second\nB=2\n") << key
            << QByteArray("A=1\nexport GEMINI_API_KEY=new\nB=2\n");
        QTest::newRow("byte-order mark stays in front") << QByteArray("\xEF\xBB\xBFGEMINI_API_KEY=old\nA=1\n") << key
                                                        << QByteArray("\xEF\xBB\xBFGEMINI_API_KEY=new\nA=1\n");
        // Removing the first line completely would move the three mark bytes to the start of the
        // file, where they would be taken as a byte-order mark and turn the OTHER line into a
        // valid entry. The emptied line therefore stays as a bare line end.
        QTest::newRow("a mark further down stays out of the front")
            << QByteArray("GEMINI_API_KEY=old\n\xEF\xBB\xBFOTHER=1\nGEMINI_API_KEY=older\n") << key
            << QByteArray("\n\xEF\xBB\xBFOTHER=1\nGEMINI_API_KEY=new\n");
        QTest::newRow("key missing: appended")
            << QByteArray("OTHER=1\n\n") << key << QByteArray("OTHER=1\n\nGEMINI_API_KEY=new\n");
        QTest::newRow("commented-out and look-alike names untouched")
            << QByteArray("# GEMINI_API_KEY=old\nGEMINI_API_KEY_2=x\nMY_GEMINI_API_KEY=y\n") << key
            << QByteArray("# GEMINI_API_KEY=old\nGEMINI_API_KEY_2=x\nMY_GEMINI_API_KEY=y\nGEMINI_API_KEY=new\n");
        // The parser skips this line, but the editor still recognises it by its name and rewrites
        // it, instead of leaving it and appending a second one.
        QTest::newRow("unreadable key line replaced")
            << QByteArray("GEMINI_API_KEY='never closed\nA=1\n") << key << QByteArray("GEMINI_API_KEY=new\nA=1\n");
        // Unquoted, the value would read back as "abc", since a # after a blank starts a comment.
        QTest::newRow("value that would be cut is quoted")
            << QByteArray("GEMINI_API_KEY=old\n") << DotenvChanges{{kKey, "abc #tail"}}
            << QByteArray("GEMINI_API_KEY=\"abc #tail\"\n");
        // std::nullopt means remove: both GEMINI_MODEL lines go, and the comment between them
        // stays.
        QTest::newRow("model set back to default: its line goes")
            << QByteArray("GEMINI_API_KEY=k\nGEMINI_MODEL=gemini-3-flash\n# keep\nGEMINI_MODEL=gemini-x\n")
            << DotenvChanges{{kKey, "k"}, {kModel, std::nullopt}} << QByteArray("GEMINI_API_KEY=k\n# keep\n");
        // Missing names are appended in the order of the changes. Removing GEMINI_FALLBACK_MODEL,
        // which has no line, adds nothing.
        QTest::newRow("model chosen: appended after the key")
            << QByteArray("GEMINI_API_KEY=old\r\n")
            << DotenvChanges{{kKey, "k"}, {kModel, "gemini-3-flash"}, {"GEMINI_FALLBACK_MODEL", std::nullopt}}
            << QByteArray("GEMINI_API_KEY=k\r\nGEMINI_MODEL=gemini-3-flash\r\n");
        // Not even the missing final line end is added when there is no line to append.
        QTest::newRow("removing what is not there changes nothing")
            << QByteArray("A=1") << DotenvChanges{{kModel, std::nullopt}} << QByteArray("A=1");
        QTest::newRow("removing the only line leaves an empty file")
            << QByteArray("GEMINI_MODEL=x\n") << DotenvChanges{{kModel, std::nullopt}} << QByteArray();
        QTest::newRow("the same name twice: the last change wins")
            << QByteArray() << DotenvChanges{{kKey, "a"}, {kKey, "b"}} << QByteArray("GEMINI_API_KEY=b\n");
    }

    void edits_in_place()
    {
        QFETCH(QByteArray, before);
        QFETCH(DotenvChanges, changes);
        QFETCH(QByteArray, after);
        // The last argument is the line end for text that has none of its own; the CR LF rows show
        // that the text's own line end takes precedence.
        const std::string edited = edit_dotenv(view(before), changes, "\n");
        QCOMPARE(QByteArray::fromStdString(edited), after);
        // Saving the same again changes nothing more.
        QCOMPARE(QByteArray::fromStdString(edit_dotenv(edited, changes, "\n")), after);
    }

    void value_round_trips_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("ordinary key") << QByteArray("AIzaSyD-0123456789_abc");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank inside") << QByteArray("two words");
        QTest::newRow("leading blank") << QByteArray(" lead");
        QTest::newRow("trailing tab") << QByteArray("trail\t");
        QTest::newRow("blanks only") << QByteArray("  ");
        QTest::newRow("# at the start") << QByteArray("#first");
        QTest::newRow("# inside") << QByteArray("a#b");
        QTest::newRow("blank then #") << QByteArray("abc #tail");
        QTest::newRow("tab then #") << QByteArray("abc\t#tail");
        QTest::newRow("double quote first") << QByteArray("\"quoted\"");
        QTest::newRow("single quote first") << QByteArray("'single'");
        QTest::newRow("both quotes") << QByteArray("it's \"x\"");
        QTest::newRow("lone quote") << QByteArray("\"");
        QTest::newRow("=") << QByteArray("a=b==");
        // The trailing backslash is the hard part: if the value were put in double quotes
        // unescaped, it would escape the closing quote.
        QTest::newRow("backslash") << QByteArray("C:\\path\\");
        // Backslash and n must come back as two characters, not as the line feed that the same
        // pair means inside double quotes.
        QTest::newRow("\\n as two characters") << QByteArray("a\\nb");
        QTest::newRow("escaped quote as text") << QByteArray("\\\"");
        QTest::newRow("$") << QByteArray("$HOME ${X}");
        QTest::newRow("export as a value") << QByteArray("export A=1");
        // The value holds UTF-8 sequences of two, three and four bytes, which must pass through
        // byte for byte.
        QTest::newRow("non-ASCII") << QByteArray("sleutel-\xC3\xA9\xE2\x82\xAC-\xF0\x9F\x94\x91");
        QTest::newRow("control characters") << QByteArray("a\x01\x1b\x7f");
        // 102,400 + 2 + 10 = 102,412 bytes, well below the size that read_dotenv rejects. The
        // blank and # at the end would cut the value if it were written without quotes.
        QTest::newRow("100 KB") << QByteArray(100 * 1024, 'k') + " #" + QByteArray(10, '"');
    }

    // Whatever a save accepts, the next start reads back unchanged, whatever
    // the file held before.
    void value_round_trips()
    {
        QFETCH(QByteArray, value);
        const std::string expected = value.toStdString();
        const DotenvChanges changes{{kKey, expected}};
        const EnvEntries others{{"A", "1"}, {"B", "x # y"}};
        // The starting texts cover an empty file, an appended key, a key with a comment after it
        // in a CR LF file, and a file with a byte-order mark and two key lines. Every non-empty
        // one also defines A and B, with B quoted in different ways, so both can be compared with
        // `others`.
        for (const char* before : {"", "A=1\nB='x # y'\n", "A=1\r\nGEMINI_API_KEY=old # note\r\nB=\"x # y\"",
                                   "\xEF\xBB\xBFGEMINI_API_KEY='old'\nexport A=1\nGEMINI_API_KEY=\nB='x # y'\n"}) {
            const std::string text = edit_dotenv(before, changes, "\n");
            EnvEntries entries = parse_dotenv(text);
            const auto key =
                std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.first == kKey; });
            QVERIFY2(key != entries.end(), before);
            QCOMPARE(key->second, expected);
            // One key entry is erased, so the comparison that follows also fails if a second key
            // line survived the edit.
            entries.erase(key);
            if (*before)
                QCOMPARE(entries, others);
            else
                QVERIFY(entries.empty());
        }

        QTemporaryDir dir;
        const std::string path = dir.filePath(".env").toStdString();
        // The old line carries a comment, so each value is also tested with "# note" following it
        // on the same line.
        std::ofstream(path, std::ios::binary) << "A=1\nGEMINI_API_KEY=old # note\n";
        save_dotenv(path, changes);
        const DotenvRead read = read_dotenv(path);
        QVERIFY(!read.problem);
        QCOMPARE(read.entries, (EnvEntries{{"A", "1"}, {kKey, expected}}));
    }

    void refuses_what_env_cannot_hold_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        // Written as is, the line feed would end the model line and turn the rest into a second
        // key line that overrides the real one.
        QTest::newRow("LF in value") << QByteArray("GEMINI_MODEL") << QByteArray("m\nGEMINI_API_KEY=stolen");
        QTest::newRow("CR in value") << QByteArray("GEMINI_MODEL") << QByteArray("m\r");
        QTest::newRow("NUL in value") << QByteArray("GEMINI_MODEL") << QByteArray("m\0x", 3);
        QTest::newRow("empty name") << QByteArray() << QByteArray("v");
        QTest::newRow("name starting with a digit") << QByteArray("1A") << QByteArray("v");
        QTest::newRow("name with =") << QByteArray("A=B") << QByteArray("v");
        // "export A=v" would read back as the name A with an export prefix, not as the name given.
        QTest::newRow("name with a blank") << QByteArray("export A") << QByteArray("v");
    }

    void refuses_what_env_cannot_hold()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        // A valid change comes first, so the test shows that one bad entry refuses the whole set
        // and the good one is not saved by itself.
        const DotenvChanges changes{{kKey, "fine"}, {name.toStdString(), value.toStdString()}};
        QVERIFY_THROWS_EXCEPTION(QuillmereError, edit_dotenv("A=1\n", changes, "\n"));

        QTemporaryDir dir;
        const QString path = dir.filePath(".env");
        QVERIFY(write_file(path, "GEMINI_API_KEY=old\n"));
        QVERIFY_THROWS_EXCEPTION(QuillmereError, save_dotenv(path.toStdString(), changes));
        QCOMPARE(read_file(path), QByteArray("GEMINI_API_KEY=old\n"));
    }

    void saves_file_data()
    {
        QTest::addColumn<QByteArray>("before"); // "<missing>": no file
        QTest::addColumn<DotenvChanges>("changes");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray("<missing>") << DotenvChanges{{kKey, "k"}}
                                  << QByteArray("GEMINI_API_KEY=k\n");
        // The save creates no empty file when the removals leave nothing to write.
        QTest::newRow("removals alone make no file")
            << QByteArray("<missing>") << DotenvChanges{{kModel, std::nullopt}} << QByteArray("<missing>");
        QTest::newRow("world-readable file edited and made private")
            << QByteArray("# mine\nGEMINI_API_KEY=old\nA=1") << DotenvChanges{{kKey, "k"}}
            << QByteArray("# mine\nGEMINI_API_KEY=k\nA=1");
    }

    void saves_file()
    {
        QFETCH(QByteArray, before);
        QFETCH(DotenvChanges, changes);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(".env");
        if (before != "<missing>") {
            QVERIFY(write_file(path, before));
            // The mode is set explicitly because the one a new file gets depends on the umask; the
            // 0600 check below then proves that the save tightened it.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
        save_dotenv(path.toStdString(), changes);
        QCOMPARE(read_file(path), after);
        if (after != "<missing>") {
            QCOMPARE(file_mode(path), mode_t(0600));
            // The folder may hold nothing but .env, so a temporary file left by the save would
            // fail here.
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{".env"});
        }
    }

    void saves_through_link_data()
    {
        QTest::addColumn<QStringList>("links"); // .env, then each link's target in turn; the last is the file
        QTest::newRow("relative link") << QStringList{".env", "config/env"};
        QTest::newRow("absolute link") << QStringList{".env", "<abs>config/env"};
        QTest::newRow("link to a link") << QStringList{".env", "config/link", "../real/env"};
    }

    // The link stays a link and its file is edited in place, owner-only.
    void saves_through_link()
    {
        QFETCH(QStringList, links);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("config") && QDir(dir.path()).mkpath("real"));
        // `at` walks along the chain: each round creates a link at `at` and then moves `at` to
        // where that link leads. After the loop it is the path of the real file.
        QString at = dir.filePath(links[0]);
        for (int i = 1; i < links.size(); ++i) {
            QString target = links[i];
            target.replace("<abs>", dir.path() + "/");
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
            // A relative target counts from the folder of its link, not from the test folder:
            // "../real/env" in config/link leads to real/env. An absolute target is taken as it
            // stands.
            at = QFileInfo(QFileInfo(at).absolutePath(), target).absoluteFilePath();
        }
        const QString file = at;
        QVERIFY(write_file(file, "# shared\nGEMINI_API_KEY=old\nOTHER=1\n"));
        // Both targets are recorded before the save. In the rows without config/link its entry is
        // empty, and the later comparison then checks that no such link has appeared.
        const QStringList link_targets = [&] {
            QStringList targets;
            for (const QString& name : {QStringLiteral(".env"), QStringLiteral("config/link")})
                targets << QFileInfo(dir.filePath(name)).symLinkTarget();
            return targets;
        }();

        save_dotenv(dir.filePath(".env").toStdString(), {{kKey, "new"}});

        QVERIFY(QFileInfo(dir.filePath(".env")).isSymbolicLink());
        QCOMPARE(QFileInfo(dir.filePath(".env")).symLinkTarget(), link_targets[0]);
        QCOMPARE(QFileInfo(dir.filePath("config/link")).symLinkTarget(), link_targets[1]);
        QCOMPARE(read_file(file), QByteArray("# shared\nGEMINI_API_KEY=new\nOTHER=1\n"));
        QCOMPARE(file_mode(file), mode_t(0600));
        // Looks in the real file's folder, not the link's, for anything the save left beside the
        // file.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"env"});
    }

    void refused_save_changes_nothing_data()
    {
        QTest::addColumn<QString>("state");
        add_unreadable_rows();
        // Here the file is readable and the write is what fails, so this row applies to saving and
        // is not among the rows shared with the load test.
        QTest::newRow("disk refuses the bytes") << QStringLiteral("size limit");
    }

    // Nothing that could not be read is replaced, and a failed write leaves
    // the old file: the message names the file and the reason.
    void refused_save_changes_nothing()
    {
        QFETCH(QString, state);
        if (state == "unreadable" && ::geteuid() == 0)
            QSKIP("root reads files without read permission");
        QTemporaryDir dir;
        const QString path = dir.filePath(".env");
        QString reason;
        if (state == "size limit") {
            QVERIFY(write_file(path, "# mine\nGEMINI_API_KEY=old\nA=1\n"));
            reason = QString::fromLocal8Bit(std::strerror(EFBIG));
        } else {
            QVERIFY(make_unreadable(state, path));
            reason = unreadable_reason(state, path);
        }
        // Taken after the fixture is complete and before the save, so any difference later is the
        // save's doing.
        const QStringList before = snapshot(dir.path());

        QString message;
        try {
            // Declared inside the try block so that it is destroyed on leaving the block, also by
            // exception, before the checks below run. It stays empty for the other states.
            std::optional<FileSizeLimit> limit;
            if (state == "size limit")
                limit.emplace(8);
            // The new key is longer than the old one, so the edited text outgrows the original as
            // well.
            save_dotenv(path.toStdString(), {{kKey, "a-much-longer-new-key"}});
        } catch (const QuillmereError& error) {
            message = error.message();
        }
        // If the save throws nothing, `message` stays empty and this check fails, so no separate
        // check for the exception is needed.
        QVERIFY2(message.contains(path) && message.contains(reason), qPrintable(message));
        QCOMPARE(snapshot(dir.path()), before);
    }

    void load_reports_unreadable_file_data()
    {
        QTest::addColumn<QString>("state");
        add_unreadable_rows();
    }

    void load_reports_unreadable_file()
    {
        QFETCH(QString, state);
        if (state == "unreadable" && ::geteuid() == 0)
            QSKIP("root reads files without read permission");
        QTemporaryDir dir;
        const QString path = dir.filePath(".env");
        QVERIFY(make_unreadable(state, path));

        const DotenvRead read = read_dotenv(path.toStdString());
        // A dangling link counts as existing too: the name is there, and the reader reports a
        // problem instead of treating the file as absent.
        QVERIFY(read.exists);
        QCOMPARE(QString::fromStdString(read.problem.value_or("<none>")), unreadable_reason(state, path));
        QVERIFY(read.entries.empty());
    }

    void missing_file_is_no_problem()
    {
        QTemporaryDir dir;
        // Nothing at all has this name, unlike a dangling link, so the result is neither a file
        // nor a problem.
        const DotenvRead read = read_dotenv(dir.filePath("absent.env").toStdString());
        QVERIFY(!read.exists);
        QVERIFY(!read.problem);
        QVERIFY(read.entries.empty());
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The .moc include is required
// because a class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestEnvFile)
#include "test_env_file.moc"
