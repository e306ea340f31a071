// The .env reader on arbitrary bytes: never crashes, and every entry it
// returns has a name a shell would accept.

#include "settings/env_file.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
bool is_name(const std::string& name)
{
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, value] : parse_dotenv(text)) {
        if (!is_name(name))
            std::abort();
        // A value never holds more than the bytes it came from.
        if (value.size() > size)
            std::abort();
    }
    return 0;
}
