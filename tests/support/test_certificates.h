#pragma once

// A throw-away CA and a server certificate for 127.0.0.1 / localhost signed by
// it, made with the openssl command-line tool, for local TLS servers in tests.

#include <QString>

struct TestCertificates {
    QString ca_file; // PEM, the value for SSL_CERT_FILE
    QString cert_file; // server certificate, PEM
    QString key_file; // server private key, PEM (EC P-256)
};

// Writes the files into `dir` (which must exist). False with `error` set when
// openssl fails.
bool make_test_certificates(const QString& dir, TestCertificates* out, QString* error);
