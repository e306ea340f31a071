// A .env save then load: whatever the file held, the saved variable reads
// back exactly (or the value is refused), every other variable reads back as
// before, and saving the same again changes nothing.
//
// Input: one byte choosing the variable and set or remove, then the file's
// text, then a NUL and the value (after the last NUL; none: an empty value).

#include "core/error.h"
#include "settings/dotenv_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

EnvEntries without(EnvEntries entries, const std::string& name)
{
    std::erase_if(entries, [&](const auto& entry) { return entry.first == name; });
    return entries;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const std::string kNames[] = {"GEMINI_API_KEY", "GEMINI_MODEL", "A", "export"};
    const std::string& name = kNames[data[0] & 3];
    const bool remove = data[0] & 0x80;
    const std::string_view line_end = data[0] & 0x40 ? "\r\n" : "\n";
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto nul = rest.rfind('\0');
    const std::string_view text = nul == std::string_view::npos ? rest : rest.substr(0, nul);
    const std::string value(nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1));

    DotenvChanges changes{{name, remove ? std::nullopt : std::optional(value)}};
    std::string saved;
    try {
        saved = edit_dotenv(text, changes, line_end);
    } catch (const QuillmereError&) {
        // Refused only for what one line cannot hold.
        check(!remove && value.find_first_of("\r\n") != std::string::npos);
        return 0;
    }
    check(remove || value.find_first_of("\r\n") == std::string::npos);

    const EnvEntries loaded = parse_dotenv(saved);
    EnvEntries mine;
    for (const auto& entry : loaded)
        if (entry.first == name)
            mine.push_back(entry);
    if (remove)
        check(mine.empty());
    else
        check(mine.size() == 1 && mine.front().second == value);
    check(without(loaded, name) == without(parse_dotenv(text), name));
    check(edit_dotenv(saved, changes, line_end) == saved);
    return 0;
}
