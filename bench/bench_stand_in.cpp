#include "bench_stand_in.h"

#include "x_session.h"

#include <cstdio>

BenchStandIn::BenchStandIn(Connections connections)
{
    QString error;
    if (!dir_.isValid() || !make_test_certificates(dir_.path(), &certs_, &error)) {
        std::fprintf(stderr, "certificates: %s\n", qPrintable(error));
        return;
    }
    mock_ = std::make_unique<GeminiMock>(certs_);
    if (!mock_->is_listening()) {
        std::fprintf(stderr, "mock: %s\n", qPrintable(mock_->error()));
        return;
    }
    mock_->set_record_bodies(false);
    mock_->set_keep_alive(connections == Connections::KeptAlive);
    ready_ = true;
}

BenchStandIn::~BenchStandIn() = default;

void BenchStandIn::hand_to(AppProcess& app, const QString& key, quint16 relay_port) const
{
    app.env.insert(QStringLiteral("GEMINI_API_KEY"), key);
    app.env.insert(QStringLiteral("GOOGLE_GEMINI_BASE_URL"),
                   relay_port ? QStringLiteral("https://127.0.0.1:%1").arg(relay_port) : mock_->base_url());
    app.env.insert(QStringLiteral("SSL_CERT_FILE"), certs_.ca_file);
}
