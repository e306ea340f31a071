#pragma once

// Every setting Quillmere reads, declared once: its name, its default, where
// a value may come from and whether it is a secret. The loader, the settings
// window, the tests and the README's table follow this list; a new setting is
// one line in kSettingTable.

#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

// Where a setting's value may come from (a set of these).
enum SettingOrigin : unsigned {
    kFromEnvironment = 1u << 0, // the environment Quillmere was started with
    kFromUserFile = 1u << 1, // the per-user settings (the secret store for a secret)
    kFromFolderFile = 1u << 2, // the working folder's .env
};
inline constexpr unsigned kFromAnywhere = kFromEnvironment | kFromUserFile | kFromFolderFile;

struct SettingDeclaration {
    std::string_view name = {};
    QStringView default_value = {}; // what an unset setting means
    unsigned origins = kFromAnywhere;
    // Kept out of every message and out of the environment of children.
    bool secret = false;
    // It decides where the key goes: a working folder's .env may set it only
    // together with a key of its own.
    bool steers_key = false;
    // A knob for tests and benchmarks, not listed for users.
    bool internal = false;
};

inline constexpr SettingDeclaration kSettingTable[] = {
    {.name = "GEMINI_API_KEY", .secret = true},
    // The service's moving aliases: they follow each new release instead of
    // retiring, and the fall-back is served from another pool than the first.
    {.name = "GEMINI_MODEL", .default_value = u"gemini-flash-latest"},
    {.name = "GEMINI_FALLBACK_MODEL", .default_value = u"gemini-flash-lite-latest"},
    {.name = "GOOGLE_GEMINI_BASE_URL", .default_value = u"https://generativelanguage.googleapis.com", .steers_key = true},
    {.name = "SSL_CERT_FILE", .steers_key = true},
    {.name = "QUILLMERE_SAVE_DIR"},
    // Qt's portable key names; set but empty: no shortcut. On Windows Ctrl+Alt
    // is AltGr, and AltGr+Q types "@" on German and other layouts.
#ifdef Q_OS_WIN
    {.name = "QUILLMERE_SHORTCUT", .default_value = u"Ctrl+Alt+Shift+Q"},
#else
    {.name = "QUILLMERE_SHORTCUT", .default_value = u"Ctrl+Alt+Q"},
#endif
    {.name = "QUILLMERE_GHOST_SHORTCUT"},
    {.name = "QUILLMERE_ATTEMPT_DEADLINE_MS", .origins = kFromEnvironment, .internal = true},
};

inline constexpr std::size_t kSettingCount = std::size(kSettingTable);

// A declared setting. Made from its name; a name missing from kSettingTable
// does not compile (use find() for names read at run time).
class Setting {
public:
    consteval Setting(const char* name)
        : index_(index_of(name))
    {
    }

    static constexpr std::optional<Setting> find(std::string_view name)
    {
        for (std::size_t i = 0; i < kSettingCount; ++i) {
            if (kSettingTable[i].name == name)
                return Setting(i);
        }
        return std::nullopt;
    }

    static constexpr Setting at(std::size_t index) { return Setting(index); }

    constexpr std::size_t index() const { return index_; }
    constexpr const SettingDeclaration& declaration() const { return kSettingTable[index_]; }
    constexpr std::string_view name() const { return declaration().name; }

    friend constexpr bool operator==(Setting, Setting) = default;

private:
    constexpr explicit Setting(std::size_t index)
        : index_(index)
    {
    }

    static consteval std::size_t index_of(std::string_view name)
    {
        for (std::size_t i = 0; i < kSettingCount; ++i) {
            if (kSettingTable[i].name == name)
                return i;
        }
        throw "not a declared setting: add it to kSettingTable";
    }

    std::size_t index_;
};

// Every declared setting, in the table's order.
constexpr std::array<Setting, kSettingCount> all_settings()
{
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Setting, kSettingCount>{Setting::at(I)...};
    }(std::make_index_sequence<kSettingCount>{});
}
