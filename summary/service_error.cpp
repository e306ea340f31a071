/*
 * Parses a body without throwing and moves its "error" object out, or returns none when the shape
 * differs.
 */
#include "summary/service_error.h"

std::optional<nlohmann::json> service_error(QByteArrayView body)
{
    using nlohmann::json;
    // Returning false discards that value and parsing goes on.
    const json::parser_callback_t shallow = [](int depth, json::parse_event_t, json&) { return depth <= 6; };
    json parsed = json::parse(body.begin(), body.end(), shallow, false);
    if (!parsed.is_object())
        return std::nullopt;
    const auto error = parsed.find("error");
    if (error == parsed.end() || !error->is_object())
        return std::nullopt;
    return std::move(*error);
}
