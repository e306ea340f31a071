/*
 * Makes short-lived certificate chains by running openssl in the caller's directory, and measures
 * their signatures with a small DER reader. One pass writes the config files, the CA, the server
 * key and request, and the signed certificate, then optionally signs the request again through an
 * intermediate. The passes share their state through fixed file names in that directory, so the
 * steps depend on their order and a new pass overwrites the files of the last. Whole passes are
 * repeated until the signatures in the CA file and the server file have full size.
 */
#include "tests/support/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>

namespace {

// Arguments go to the process as a list, without a shell, and relative file names in them resolve
// against dir.
bool run_openssl(const QString& dir, const QStringList& args, QString* error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    // openssl writes its diagnostics to stderr; merged, they are part of what readAll() puts into
    // the error text.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), args);
    // waitForFinished is also false when the program could not be started, so a missing openssl
    // ends here too. The exit code means something only after a normal exit, hence the order of
    // the checks.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error =
            QStringLiteral("openssl %1 failed: %2 %3")
                .arg(args.join(QLatin1Char(' ')), openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

bool write_file(const QString& path, const QByteArray& text, QString* error)
{
    QFile file(path);
    // WriteOnly truncates, so a further pass replaces the file. A short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Re-issues server.pem through an intermediate CA signed by ca.pem; server.pem
// then holds the leaf and the intermediate, as a server sends them.
bool add_intermediate(const QString& dir, const QStringList& ec_key, QString* error)
{
    const QByteArray config = "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nCN=Quillmere Test Intermediate CA\n";
    // pathlen:0 lets this CA sign end certificates but no further CA. Its subject key identifier
    // is what the leaf's authorityKeyIdentifier=keyid refers to.
    const QByteArray ext = "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n"
                           "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n";
    const QDir d(dir);
    // Needs ca.pem, ca.key, server.csr and server.ext from make_once. The existing request is
    // signed a second time, now with the intermediate's key, so server.key still matches the new
    // leaf. The first step that fails ends the sequence with its error set.
    if (!write_file(d.filePath(QStringLiteral("intermediate.cnf")), config, error)
        || !write_file(d.filePath(QStringLiteral("intermediate.ext")), ext, error)
        || !run_openssl(dir,
                        QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"),
                                    QStringLiteral("intermediate.cnf")}
                            + ec_key
                            + QStringList{QStringLiteral("-keyout"), QStringLiteral("intermediate.key"),
                                          QStringLiteral("-out"), QStringLiteral("intermediate.csr")},
                        error)
        || !run_openssl(dir,
                        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         QStringLiteral("intermediate.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                         QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                         QStringLiteral("intermediate.ext"), QStringLiteral("-out"),
                         QStringLiteral("intermediate.pem")},
                        error)
        || !run_openssl(dir,
                        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("intermediate.pem"),
                         QStringLiteral("-CAkey"), QStringLiteral("intermediate.key"),
                         QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                         QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                         QStringLiteral("leaf.pem")},
                        error))
        return false;
    QFile leaf(d.filePath(QStringLiteral("leaf.pem")));
    QFile intermediate(d.filePath(QStringLiteral("intermediate.pem")));
    if (!leaf.open(QIODevice::ReadOnly) || !intermediate.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the new certificates");
        return false;
    }
    // The leaf comes first, since a TLS server's chain starts with its own certificate and each
    // following one certifies the one before.
    return write_file(d.filePath(QStringLiteral("server.pem")), leaf.readAll() + intermediate.readAll(), error);
}

// A DER element: its tag, and where its contents begin and end in the buffer.
struct Element {
    unsigned char tag = 0;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Reads the header at pos and returns nothing unless the whole element fits before limit, which
// callers set to the end of the enclosing element. A length byte below 0x80 is the length itself;
// otherwise its low seven bits count the length bytes that follow. For 30 82 01 0a the count is 2,
// the length 0x010a = 266, and the contents begin at pos + 4.
std::optional<Element> element_at(const QByteArray& der, qsizetype pos, qsizetype limit)
{
    // char may be signed: without the cast a byte such as 0x82 would turn negative and spoil the
    // length.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(der[i]); };
    if (pos < 0 || limit > der.size() || pos + 2 > limit)
        return std::nullopt;
    Element e;
    e.tag = byte(pos);
    qsizetype length = byte(pos + 1);
    e.begin = pos + 2;
    if (length & 0x80) {
        const int count = int(length & 0x7f);
        // A count of 0 is the indefinite form, which DER does not allow; more than four length
        // bytes are refused.
        if (count == 0 || count > 4 || e.begin + count > limit)
            return std::nullopt;
        length = 0;
        for (int i = 0; i < count; ++i)
            length = length << 8 | byte(e.begin++);
    }
    // Compared with the room that is left instead of adding first, so a huge length cannot
    // overflow the sum.
    if (length > limit - e.begin)
        return std::nullopt;
    e.end = e.begin + length;
    return e;
}

// A DER INTEGER is signed, so a value whose top bit is set carries an extra zero byte in front. A
// 33-byte integer starting 00 9f therefore counts as 32, and one of 31 bytes without a leading
// zero as 31.
int unsigned_size(const QByteArray& der, const Element& integer)
{
    qsizetype first = integer.begin;
    while (first < integer.end && der[first] == 0)
        ++first;
    return int(integer.end - first);
}

// Under Wine, crypt32 hands an ECDSA signature to bcrypt as r and s simply
// put one after the other: an r or s that is shorter than the curve's 32 bytes
// (about one signature in 128) shifts the pair, and the certificate is
// refused as "signature invalid". Windows itself pads them, and real
// services' certificates are not ours to choose, so only the throw-away test
// chains avoid it: they are made again until every signature is of full size.
bool full_size_signatures(const QString& pem_file)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pem_file, QSsl::Pem);
    // An unreadable file gives an empty list, which the loop below would otherwise pass as full
    // size.
    if (certificates.isEmpty())
        return false;
    for (const QSslCertificate& certificate : certificates) {
        const auto sizes = ecdsa_signature_sizes(certificate.toDer());
        if (!sizes || sizes->r != 32 || sizes->s != 32)
            return false;
    }
    return true;
}

bool make_once(const QString& dir, TestCertificates* out, QString* error, CertificateChain chain);

} // namespace

// Walks the certificate from sibling to sibling: each element starts where the one before ends,
// bounded by its parent. The first part is only stepped over by its length. An element that does
// not fit, or an unexpected tag where one is checked, ends the walk with nothing.
std::optional<SignatureSizes> ecdsa_signature_sizes(const QByteArray& der)
{
    // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signatureValue BIT STRING },
    // the bits holding SEQUENCE { r INTEGER, s INTEGER }.
    static const QByteArray ecdsa_with_sha = QByteArray::fromHex("06082a8648ce3d0403"); // 1.2.840.10045.4.3.x
    const auto certificate = element_at(der, 0, der.size());
    if (!certificate || certificate->tag != 0x30)
        return std::nullopt;
    const auto tbs = element_at(der, certificate->begin, certificate->end);
    const auto algorithm = tbs ? element_at(der, tbs->end, certificate->end) : std::nullopt;
    // The prefix holds the identifier's tag, its length and all but its last byte, so ECDSA
    // matches with any of the SHA-2 hashes, while an RSA certificate stops here.
    if (!algorithm || algorithm->tag != 0x30 || der.mid(algorithm->begin, ecdsa_with_sha.size()) != ecdsa_with_sha)
        return std::nullopt;
    const auto bits = element_at(der, algorithm->end, certificate->end);
    // The first content byte of a BIT STRING counts its unused bits. It must exist and be 0 for
    // the rest to be whole bytes; the signature is then read from the byte after it.
    if (!bits || bits->tag != 0x03 || bits->begin >= bits->end || der[bits->begin] != 0)
        return std::nullopt;
    const auto signature = element_at(der, bits->begin + 1, bits->end);
    const auto r =
        signature && signature->tag == 0x30 ? element_at(der, signature->begin, signature->end) : std::nullopt;
    const auto s = r && r->tag == 0x02 ? element_at(der, r->end, signature->end) : std::nullopt;
    if (!s || s->tag != 0x02)
        return std::nullopt;
    return SignatureSizes{unsigned_size(der, *r), unsigned_size(der, *s)};
}

bool make_test_certificates(const QString& dir, TestCertificates* out, QString* error, CertificateChain chain)
{
    // Each try fails with a chance of about 1 in 40; 20 tries make it nil.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Only short signatures lead to another try; a failure of openssl or of a file is returned
        // at once with its error.
        if (!make_once(dir, out, error, chain))
            return false;
        // The server file also holds the intermediate, if there is one. That makes three
        // signatures to pass, each short about once in 128, so 3/128 or about 1 in 43 tries;
        // without an intermediate it is two, 1 in 64.
        if (full_size_signatures(out->ca_file) && full_size_signatures(out->cert_file))
            return true;
    }
    *error = QStringLiteral("openssl made no certificates with full-size signatures in 20 tries");
    return false;
}

namespace {

// Fills out only after every step has succeeded; files written before a failure stay in dir.
bool make_once(const QString& dir, TestCertificates* out, QString* error, CertificateChain chain)
{
    // Own config files, so that the system's openssl.cnf plays no part.
    const QByteArray ca_config = "[req]\ndistinguished_name=dn\nx509_extensions=ca\nprompt=no\n"
                                 "[dn]\nCN=Quillmere Test CA\n"
                                 "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                                 "subjectKeyIdentifier=hash\n";
    const QByteArray server_ext =
        "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
        "subjectAltName=IP:127.0.0.1,DNS:localhost\nauthorityKeyIdentifier=keyid\n";
    const QByteArray server_config = "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nCN=127.0.0.1\n";
    // -nodes leaves the private key unencrypted, so openssl asks for no passphrase. Each use of
    // these arguments makes a new P-256 key, whose r and s have at most 32 bytes.
    const QStringList ec_key = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QDir d(dir);
    if (!write_file(d.filePath(QStringLiteral("ca.cnf")), ca_config, error)
        || !write_file(d.filePath(QStringLiteral("server.ext")), server_ext, error)
        || !write_file(d.filePath(QStringLiteral("server.cnf")), server_config, error))
        return false;
    // The CA must exist before the last command, which signs the server's request with ca.key.
    if (!run_openssl(dir,
                     QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"),
                                 QStringLiteral("ca.cnf")}
                         + ec_key
                         + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                       QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2")},
                     error)
        || !run_openssl(dir,
                        QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"),
                                    QStringLiteral("server.cnf")}
                            + ec_key
                            + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                          QStringLiteral("-out"), QStringLiteral("server.csr")},
                        error)
        || !run_openssl(dir,
                        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                         QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                         QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.pem")},
                        error))
        return false;
    // Runs last because it reuses the request and the CA's files, and replaces the server.pem just
    // written.
    if (chain == CertificateChain::WithIntermediate && !add_intermediate(dir, ec_key, error))
        return false;
    out->ca_file = d.filePath(QStringLiteral("ca.pem"));
    out->cert_file = d.filePath(QStringLiteral("server.pem"));
    out->key_file = d.filePath(QStringLiteral("server.key"));
    return true;
}

} // namespace
