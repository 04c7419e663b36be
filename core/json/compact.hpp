// The one compact JSON text form of the files the program writes for itself and for Pandoc:
// no white space, keys in byte order, floats in their shortest round-trip digits.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vask {

// Appends the compact text of `value` to `out`. Objects of nlohmann's default json keep their
// keys sorted by bytes already.
void write_json_value(const nlohmann::json& value, std::string& out);

// Appends `text` as a JSON string with the standard escapes only (control characters as
// \u00xx); the bytes are taken as they are.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vask
