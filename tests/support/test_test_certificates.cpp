// The throw-away test chains: what the signature check reads from a
// certificate, and that every chain made has only full-size signatures (Wine
// refuses the others; tests/support/test_certificates.cpp says why).

#include "tests/support/test_certificates.h"

#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened gives an empty array, not an error.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// addColumn and QFETCH pass these types through Qt's meta-type system; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(std::optional<SignatureSizes>)
Q_DECLARE_METATYPE(CertificateChain)

class TestTestCertificates : public QObject {
    Q_OBJECT

private slots:
    void signature_sizes_data()
    {
        QTest::addColumn<QByteArray>("der");
        QTest::addColumn<std::optional<SignatureSizes>>("expected");
        const QByteArray full = fixture(QStringLiteral("ecdsa_full.der"));
        // The cut rows below are made from these bytes. Had the file been missing, they would be
        // empty and still give the expected nothing.
        QVERIFY(!full.isEmpty());
        QTest::newRow("full") << full << std::optional(SignatureSizes{32, 32});
        QTest::newRow("short r") << fixture(QStringLiteral("ecdsa_short_r.der"))
                                 << std::optional(SignatureSizes{31, 32});
        QTest::newRow("short s") << fixture(QStringLiteral("ecdsa_short_s.der"))
                                 << std::optional(SignatureSizes{32, 31});
        QTest::newRow("RSA") << fixture(QStringLiteral("rsa.der")) << std::optional<SignatureSizes>();
        // With its last five bytes gone, the outer element's length reaches past the buffer, so
        // the first read already refuses it.
        QTest::newRow("truncated") << full.left(full.size() - 5) << std::optional<SignatureSizes>();
        QTest::newRow("cut in the header") << full.left(3) << std::optional<SignatureSizes>();
        QTest::newRow("empty") << QByteArray() << std::optional<SignatureSizes>();
        // Read as DER, the second dash (0x2d) is a length of 45, but only 25 of the 27 bytes
        // follow the header.
        QTest::newRow("not DER") << QByteArray("-----BEGIN CERTIFICATE-----") << std::optional<SignatureSizes>();
    }

    void signature_sizes()
    {
        QFETCH(QByteArray, der);
        QFETCH(std::optional<SignatureSizes>, expected);
        QCOMPARE(ecdsa_signature_sizes(der), expected);
    }

    void chains_have_full_size_signatures_data()
    {
        QTest::addColumn<CertificateChain>("chain");
        // Counts what the server file holds: the leaf, plus the intermediate if there is one, but
        // not the CA.
        QTest::addColumn<int>("certificates");
        QTest::newRow("leaf only") << CertificateChain::LeafOnly << 1;
        QTest::newRow("with intermediate") << CertificateChain::WithIntermediate << 2;
    }

    // A fault shows in about one chain in 40: a few chains, each run.
    void chains_have_full_size_signatures()
    {
        QFETCH(CertificateChain, chain);
        QFETCH(int, certificates);
        for (int i = 0; i < 5; ++i) {
            // A new directory for each chain, so no file of the previous one can be read by
            // mistake.
            QTemporaryDir dir;
            TestCertificates certs;
            QString error;
            QVERIFY2(make_test_certificates(dir.path(), &certs, &error, chain), qPrintable(error));
            const QList<QSslCertificate> sent = QSslCertificate::fromPath(certs.cert_file);
            // Checked before the loop, which would pass without a word over certificates that are
            // absent.
            QCOMPARE(sent.size(), certificates);
            // The CA is added because its own signature must have full size too.
            for (const QSslCertificate& c : sent + QSslCertificate::fromPath(certs.ca_file))
                QCOMPARE(ecdsa_signature_sizes(c.toDer()), std::optional(SignatureSizes{32, 32}));
        }
    }
};

// Needs no display: only a QCoreApplication is created.
QTEST_GUILESS_MAIN(TestTestCertificates)
#include "test_test_certificates.moc"
