#pragma once

#include "settings/dotenv_text.h"

#include <optional>
#include <string>
#include <string_view>

// A .env larger than this is not read (nor rewritten): no settings file is
// anywhere near it, and memory stays bounded.
inline constexpr long long kMaxDotenvBytes = 1024 * 1024;

// A .env as read: its lines, or why it was not read. A missing file is no
// problem: no lines, no reason.
struct DotenvRead {
    bool exists = false;
    EnvEntries entries;
    // Set when the file exists but was not read: a folder, a link to nothing,
    // not a regular file, too large, unreadable, or (with OwnedPrivately) not
    // the user's own or writable by others.
    std::optional<std::string> problem;
};

enum class DotenvTrust {
    Any,
    // Only a file that belongs to the user and that no one else may write
    // (on Windows, where the folder's rights decide, any).
    OwnedPrivately,
};

// Reads the file at `path` (through a symbolic link). Never blocks on a FIFO
// or device; never changes the process environment.
DotenvRead read_dotenv(const std::string& path, DotenvTrust trust = DotenvTrust::Any);

// The line a save writes into a new file: "GEMINI_API_KEY=" + key + the
// platform's text line end (CR LF on Windows, LF elsewhere). A key of letters,
// digits, '-' and '_' stands bare; one parse_dotenv would misread is quoted.
std::string dotenv_key_line(std::string_view key);

// save_dotenv of the key alone.
void save_dotenv_key(const std::string& path, std::string_view key);

// Applies `changes` to the file at `path` (see edit_dotenv: other lines stay
// as they are), owner-only and all or nothing. A new file holds just the
// changed lines, with the platform's line end; no file is made for removals
// alone. A symbolic link is written through to the file it points to, which
// stays a link and whose file becomes owner-only; a link to nothing, a
// folder, a file that cannot be read and anything but a regular file are
// refused, so nothing the save could not read is ever replaced.
// Throws QuillmereError naming the file and the reason.
void save_dotenv(const std::string& path, const DotenvChanges& changes);
