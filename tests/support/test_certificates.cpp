#include "tests/support/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

bool run_openssl(const QString& dir, const QStringList& args, QString* error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), args);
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
    const QByteArray ext = "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\n"
                           "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n";
    const QDir d(dir);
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
    return write_file(d.filePath(QStringLiteral("server.pem")), leaf.readAll() + intermediate.readAll(), error);
}

} // namespace

bool make_test_certificates(const QString& dir, TestCertificates* out, QString* error, CertificateChain chain)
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
    const QStringList ec_key = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QDir d(dir);
    if (!write_file(d.filePath(QStringLiteral("ca.cnf")), ca_config, error)
        || !write_file(d.filePath(QStringLiteral("server.ext")), server_ext, error)
        || !write_file(d.filePath(QStringLiteral("server.cnf")), server_config, error))
        return false;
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
    if (chain == CertificateChain::WithIntermediate && !add_intermediate(dir, ec_key, error))
        return false;
    out->ca_file = d.filePath(QStringLiteral("ca.pem"));
    out->cert_file = d.filePath(QStringLiteral("server.pem"));
    out->key_file = d.filePath(QStringLiteral("server.key"));
    return true;
}
