#pragma once

#include <optional>
#include <string>

// GEMINI_API_KEY in the process environment, read and written under one
// process-wide lock (a summary job may read it while the settings window
// writes it).
std::optional<std::string> read_api_key(); // no value when unset
void write_api_key(const std::string& key);
