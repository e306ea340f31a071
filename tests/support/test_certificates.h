#pragma once

// A throw-away CA and a server certificate for 127.0.0.1 / localhost signed by
// it, made with the openssl command-line tool, for local TLS servers in tests.

#include <QByteArray>
#include <QString>

#include <optional>

struct TestCertificates {
    QString ca_file; // PEM, the value for SSL_CERT_FILE
    QString cert_file; // server certificate, PEM (then its intermediate CA, if any)
    QString key_file; // server private key, PEM (EC P-256)
};

// How the server's certificate is issued: by the CA itself, or, as real
// services do, by an intermediate CA that the server sends along.
enum class CertificateChain { LeafOnly, WithIntermediate };

// Writes the files into `dir` (which must exist). False with `error` set when
// openssl fails.
bool make_test_certificates(const QString& dir, TestCertificates* out, QString* error,
                            CertificateChain chain = CertificateChain::LeafOnly);

// The byte lengths of r and s in the ECDSA signature of a DER certificate
// (leading zero bytes not counted); nothing when it holds no such signature.
struct SignatureSizes {
    int r = 0;
    int s = 0;
    bool operator==(const SignatureSizes&) const = default;
};
std::optional<SignatureSizes> ecdsa_signature_sizes(const QByteArray& der);
