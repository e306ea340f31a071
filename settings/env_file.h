#pragma once

#include "settings/dotenv_text.h"

#include <optional>
#include <string>
#include <string_view>

// A .env larger than this is not read (nor rewritten): no settings file is
// anywhere near it, and memory stays bounded.
inline constexpr long long kMaxDotenvBytes = 1024 * 1024;

// What load_dotenv found.
struct DotenvLoad {
    // Set when the file exists but could not be read (a folder, a link to
    // nothing, not a regular file, too large, unreadable): one sentence for
    // the status line naming the file and the reason. A missing file is no
    // problem.
    std::optional<std::string> problem;
};

// Puts the variables of the file at `path` into the process environment. A
// value from the file replaces an inherited one, so that a key saved in the
// settings window wins at the next start. Never blocks on a FIFO or device.
// Call before any other thread exists: it takes no lock.
DotenvLoad load_dotenv(const std::string& path = ".env");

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
