#pragma once

// The local stand-in of the service that the benchmarks run the program
// against: test certificates of its own, the HTTPS mock (which keeps no
// request bodies), and what the program is handed to reach it.

#include "tests/support/gemini_mock.h"
#include "tests/support/test_certificates.h"

#include <QTemporaryDir>

#include <memory>

class AppProcess;

class BenchStandIn {
public:
    // Connections: closed after each answer, or kept open as the service does.
    enum class Connections { Closed, KeptAlive };

    explicit BenchStandIn(Connections connections = Connections::Closed);
    ~BenchStandIn();
    BenchStandIn(const BenchStandIn&) = delete;
    BenchStandIn& operator=(const BenchStandIn&) = delete;

    // False, and said on standard error, when it could not be set up.
    bool ready() const { return ready_; }
    GeminiMock& mock() { return *mock_; }
    const TestCertificates& certificates() const { return certs_; }

    // Hands `app` the key and the way to the stand-in: straight to the mock,
    // or through a relay of the benchmark's listening on `relay_port`.
    void hand_to(AppProcess& app, const QString& key, quint16 relay_port = 0) const;

private:
    QTemporaryDir dir_;
    TestCertificates certs_;
    std::unique_ptr<GeminiMock> mock_;
    bool ready_ = false;
};
