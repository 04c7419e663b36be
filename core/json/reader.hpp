// A quick reader for well-formed JSON: builds the values in one pass over the text, with the
// same results as the strict parser (first of duplicate keys kept, later ones under
// kDuplicateKeyPrefix, integers as unsigned unless negative). It gives up on anything that
// parser would refuse, and on rare forms it leaves to that parser (a byte order mark, a float
// out of range), so that the parser words the complaint.
#pragma once

#include <optional>
#include <string_view>

#include "core/json/decode.hpp"

namespace vask {

std::optional<Json> read_well_formed_json(std::string_view text);

}  // namespace vask
