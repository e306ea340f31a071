// The Wayland session fixture itself, run from a checkout under /tmp: the
// program copies itself into a fresh folder there and runs from it, handed
// paths inside it the way the sanitizer pass hands its suppression files and
// report folder. The session's private /tmp must not hide them, and a wait on
// the compositor that gives up must say what it waited for.

#include "pattern_window.h"
#include "wayland_session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kCheckout = "QM_SESSION_CHECKOUT";
const QByteArray kSuppressions = "leak:nothing_of_ours\n";
const QString kFromSession = QStringLiteral("reports/written-in-the-session");

QString checkout()
{
    return qEnvironmentVariable(kCheckout);
}

QString shell(const QString& script, QString* error, const QProcessEnvironment& env = WaylandSession::environment())
{
    QProcess sh;
    sh.setProcessEnvironment(env);
    sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    if (!sh.waitForFinished(10000) || sh.exitStatus() != QProcess::NormalExit || sh.exitCode() != 0)
        *error = QStringLiteral("sh -c '%1' failed (exit code %2): %3")
                     .arg(script)
                     .arg(sh.exitCode())
                     .arg(QString::fromLocal8Bit(sh.readAllStandardError()));
    return QString::fromLocal8Bit(sh.readAllStandardOutput());
}

// "suppressions=/a/b:x=1" with each suppressions file copied into `dir`.
QByteArray with_copied_suppressions(const QByteArray& options, const QString& dir)
{
    QByteArrayList parts = options.split(':');
    for (QByteArray& part : parts) {
        if (!part.startsWith("suppressions="))
            continue;
        const QString from = QString::fromLocal8Bit(part.mid(13));
        const QString to = dir + QLatin1Char('/') + QFileInfo(from).fileName();
        QFile::remove(to);
        QFile::copy(from, to);
        part = "suppressions=" + to.toLocal8Bit();
    }
    return parts.join(':');
}

// Outside the session: makes the checkout, runs this program from it, then
// checks what the session wrote there and removes it.
int run_from_checkout(char** argv)
{
    char dir_template[] = "/tmp/quillmere-checkout-XXXXXX";
    if (!::mkdtemp(dir_template)) {
        std::perror("mkdtemp");
        return 1;
    }
    const QString dir = QString::fromLocal8Bit(dir_template);
    const QString program = dir + QStringLiteral("/test_e2e_wayland_session");
    // As a clone would be: others may read it. The report folder is open to
    // the session's user, as scripts/sanitize.sh makes it.
    ::chmod(dir_template, 0755);
    QDir(dir).mkpath(QStringLiteral("reports"));
    ::chmod(qPrintable(dir + QStringLiteral("/reports")), 01777);
    QFile supp(dir + QStringLiteral("/probe.supp"));
    if (!QFile::copy(QStringLiteral("/proc/self/exe"), program) || !supp.open(QIODevice::WriteOnly)
        || supp.write(kSuppressions) != kSuppressions.size()) {
        std::fprintf(stderr, "cannot make the checkout in %s\n", dir_template);
        return 1;
    }
    supp.close();
    ::chmod(qPrintable(program), 0755);
    qputenv(kCheckout, dir.toLocal8Bit());
    qputenv(
        "QM_PROBE_OPTIONS",
        QStringLiteral("log_path=%1/reports/probe:suppressions=%1/probe.supp:halt_on_error=1").arg(dir).toLocal8Bit());
    // Under the sanitizers, their own files come from the checkout too: a
    // sanitized program that cannot read them dies at start.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(name))
            qputenv(name, with_copied_suppressions(qgetenv(name), dir));

    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir_template) == 0)
            ::execv(qPrintable(program), argv);
        std::perror("running the test from the checkout");
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    QFile written(dir + QLatin1Char('/') + kFromSession);
    if (rc == 0 && (!written.open(QIODevice::ReadOnly) || written.readAll() != "from nobody\n")) {
        std::fprintf(stderr, "FAIL: what the session wrote into %s did not reach it\n", qPrintable(written.fileName()));
        rc = 1;
    }
    QDir(dir).removeRecursively();
    return rc;
}

} // namespace

class TestE2eWaylandSession : public QObject {
    Q_OBJECT

    QProcess pattern_;

private slots:
    void handed_paths_are_there_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("a file named in the environment")
            << QStringLiteral("IFS=:; for kv in $QM_PROBE_OPTIONS; do case $kv in suppressions=*) cat \"${kv#*=}\";; "
                              "esac; done");
        QTest::newRow("the test's folder") << QStringLiteral("cat ./probe.supp");
        QTest::newRow("a sanitizer's own, when set") << QStringLiteral(
            "for o in \"$ASAN_OPTIONS\" \"$LSAN_OPTIONS\" \"$UBSAN_OPTIONS\"; do IFS=:; for kv in $o; "
            "do case $kv in suppressions=*) test -r \"${kv#*=}\" || exit 1;; esac; done; done; "
            "cat probe.supp");
    }

    // Read by a process of the session, as user nobody.
    void handed_paths_are_there()
    {
        QFETCH(QString, script);
        QString error;
        QCOMPARE(shell(script, &error), QString::fromLatin1(kSuppressions));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void reports_reach_the_checkout()
    {
        QString error;
        shell(QStringLiteral("echo 'from nobody' > \"$%1/%2\"").arg(QLatin1String(kCheckout), kFromSession), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The launcher outside the session reads it back when this test ends.
    }

    // The failure first seen: a native Wayland window handed these paths.
    void program_with_handed_paths_shows()
    {
        QProcessEnvironment env = WaylandSession::environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        pattern_.setProcessEnvironment(env);
        pattern_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pattern_.start(WaylandSession::program(QStringLiteral("pattern_window")),
                       pattern_window_arguments(QRect(0, 0, 300, 200), PatternLook::Blocks));
        QVERIFY2(pattern_.waitForStarted(10000), qPrintable(pattern_.errorString()));
        QVERIFY(wait_sway_window(native_window(QStringLiteral("pattern_window"))));
    }

    void waits_say_what_they_waited_for()
    {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Waited 300 ms for the native window with app_id "
                                                               "no_such_window to show; sway shows: .*app_id "
                                                               "pattern_window \"Quillmere pattern\"")));
        QVERIFY(!wait_sway_window(native_window(QStringLiteral("no_such_window")), 300));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^sway refused \"\\[app_id=no_such_window\\] move "
                                                               "position 0 0\": .+")));
        QVERIFY(!sway_command(QStringLiteral("[app_id=no_such_window] move position 0 0")));
    }

    void cleanupTestCase()
    {
        pattern_.kill();
        pattern_.waitForFinished(5000);
    }
};

int main(int argc, char** argv)
{
    if (checkout().isEmpty())
        return run_from_checkout(argv);
    return run_in_wayland_session<TestE2eWaylandSession>(argc, argv,
                                                         {QSize(1280, 720), {QStringLiteral(QM_PATTERN_WINDOW)}});
}

#include "test_e2e_wayland_session.moc"
