#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// Reads what common dotenv files hold: NAME=value lines with LF or CR LF,
// blank lines, # comments, an `export ` prefix, single- or double-quoted values.
// A line it cannot parse is skipped.
EnvEntries parse_dotenv(std::string_view text);

// Puts the variables of the file at `path` into the process environment. A
// value from the file replaces an inherited one, so that a key saved in the
// settings window wins at the next start. A missing file is no error.
// Call before any other thread exists: it takes no lock.
void load_dotenv(const std::string& path = ".env");

// The line a save writes: "GEMINI_API_KEY=" + key + the platform's text line
// end (CR LF on Windows, LF elsewhere). No quoting: parse_dotenv reads a key of
// letters, digits, '-' and '_' back unchanged.
std::string dotenv_key_line(std::string_view key);

// Replaces the file at `path` with that one line, owner-only and all or
// nothing. A key with a line break is refused: it would split the line.
// Throws QuillmereError with the reason.
void save_dotenv_key(const std::string& path, std::string_view key);

// What a save changes, by variable name: a value sets that variable's line,
// none removes it.
using DotenvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Applies `changes` to the file at `path`, owner-only and all or nothing.
// Throws QuillmereError with the reason.
void save_dotenv(const std::string& path, const DotenvChanges& changes);
