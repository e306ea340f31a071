#pragma once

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
