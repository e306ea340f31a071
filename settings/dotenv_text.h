#pragma once

// The text of a .env file: reading it and editing it, without touching any
// file (env_file.h does the reading and writing).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// Reads what common dotenv files hold: NAME=value lines with LF or CR LF,
// blank lines, # comments, an `export ` prefix, single- or double-quoted values.
// A line it cannot parse is skipped. Later lines of the same name come after
// earlier ones: the last one is the one in force.
EnvEntries parse_dotenv(std::string_view text);

// What a save changes, by variable name: a value sets that variable's line,
// none removes it.
using DotenvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// `text` with `changes` applied, so that parse_dotenv of the result gives each
// set variable exactly its value and has no line of a removed one.
// - A set variable's last line is rewritten in place, keeping what comes
//   before its value (indentation, `export `, blanks around `=`) and a comment
//   after it; its earlier lines, out of force already, go, so the file holds
//   one definition and no old value lingers. A variable with no line gets one
//   at the end.
// - A removed variable loses every line that defines it.
// - Every other line stays byte for byte, in order, with its own line end; a
//   byte-order mark stays in front. New lines take the line end of the file's
//   first line, or `new_file_line_end` when it has none.
// A value is written bare when parse_dotenv reads it back unchanged so, else
// double-quoted with `\` and `"` escaped. Throws QuillmereError for a value
// holding a line break or a NUL (no environment variable can hold those as
// one line) and for a name parse_dotenv would not read; `text` is then not
// used.
std::string edit_dotenv(std::string_view text, const DotenvChanges& changes, std::string_view new_file_line_end);

// The line end of a new file on this platform: CR LF on Windows, LF elsewhere.
std::string_view platform_line_end();

// `name=value` plus `line_end`, the value written as edit_dotenv writes it.
// Throws QuillmereError like edit_dotenv.
std::string dotenv_line(std::string_view name, std::string_view value, std::string_view line_end);
