#pragma once

// The service's error envelope, {"error": {"code", "message", "status",
// "details": [...]}}, read in one place for the rules that act on it and the
// texts that quote it. For summary/'s own sources: it hands out JSON.

#include <QByteArrayView>

#include <nlohmann/json.hpp>
#include <optional>

// The "error" object of `body`, when the body is JSON that has one. Read as
// deep as any rule looks (a QuotaFailure violation's quotaId: root 0, error 1,
// details 2, a detail 3, violations 4, a violation 5, its members 6); anything
// deeper is dropped while it is read, so a deeply nested body costs no more
// than its scan.
std::optional<nlohmann::json> service_error(QByteArrayView body);
