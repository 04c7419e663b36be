// The one compact JSON text form of the files the program writes for itself and for Pandoc:
// no white space, keys in byte order, floats in their shortest round-trip digits.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vask {

// Appends the compact text of `value` to `out`. Objects of nlohmann's default json keep their
// keys sorted by bytes already.
void write_json_value(const nlohmann::json& value, std::string& out);

}  // namespace vask
