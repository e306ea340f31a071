// Peak memory of one summary call for a 10 MB image, against the local mock.
// Prints the body's size and the rise of the resident set during the call.

#include "summary/gemini_request.h"
#include "summary/gemini_summary.h"
#include "tests/support/gemini_mock.h"
#include "tests/support/summary_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qsizetype kImageSize = 10 * 1024 * 1024;

// VmRSS or VmHWM in KiB.
long status_kib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

bool write_image(const QString& path)
{
    // Written in small pieces so that making the file does not raise the peak.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator gen(7);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qsizetype written = 0; written < kImageSize; written += chunk.size()) {
        gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TestCertificates certs;
    QString error;
    if (!dir.isValid() || !make_test_certificates(dir.path(), &certs, &error)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return 1;
    }
    GeminiMock mock(certs);
    mock.set_record_bodies(false);
    mock.set_answer(QStringLiteral("gemini-flash-latest"),
                    MockAnswer{200, "OK", R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})"});
    const QString image = QDir(dir.path()).filePath(QStringLiteral("big.png"));
    if (!mock.is_listening() || !write_image(image)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(mock.error()));
        return 1;
    }
    SummarySettings settings;
    settings.api_key = QStringLiteral("bench-key");
    settings.base_url = mock.base_url();
    settings.ca_bundle_path = certs.ca_file;

    // Start the peak afresh: writing 5 to clear_refs resets VmHWM.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long before = status_kib("VmRSS:");
    const QString text = summarize_image(image, settings).text;
    const long peak = status_kib("VmHWM:");

    const qint64 body = mock.requests().value(0).body_size;
    std::printf("answer: %s\n", qPrintable(text));
    std::printf("body: %.1f MiB\n", body / 1048576.0);
    std::printf("resident before the call: %.1f MiB, peak during it: %.1f MiB, rise: %.1f MiB = %.2f x body\n",
                before / 1024.0, peak / 1024.0, (peak - before) / 1024.0, (peak - before) * 1024.0 / body);
    return 0;
}
