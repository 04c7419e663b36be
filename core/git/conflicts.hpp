// The versions of one conflicted file during a stopped merge, and the ways to settle it: mark
// it resolved, take one side whole, or stop the merge.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/git/errors.hpp"
#include "core/git/runner.hpp"
#include "core/json/decode.hpp"

namespace vask::git {

enum class ConflictKind { text, binary, deleted_by_us, deleted_by_them, both_added };
enum class ResolveSide { ours, theirs, remove };

struct IncomingCommit {
  std::string author;
  std::uint64_t time = 0;  // milliseconds
  std::string summary;
  std::string short_id;
};

struct GitConflict {
  std::string path;
  ConflictKind kind = ConflictKind::text;
  std::optional<std::string> base;
  std::optional<std::string> ours;
  std::optional<std::string> theirs;
  std::optional<std::string> working;
  std::optional<IncomingCommit> incoming;
};

// Object names of stages 1 (base), 2 (ours) and 3 (theirs) from `ls-files -u -z` output.
using UnmergedStages = std::array<std::optional<std::string>, 3>;
UnmergedStages unmerged_stages(std::string_view output);
bool is_binary_blob(std::string_view bytes);

Json git_conflict_json(const GitConflict& conflict);

GitResult<GitConflict> git_conflict(const GitContext& context, std::string_view path);
GitUnitResult git_mark_resolved(const GitContext& context, std::string_view path);
GitUnitResult git_resolve_side(const GitContext& context, std::string_view path, ResolveSide side);
GitUnitResult git_abort_merge(const GitContext& context);

}  // namespace vask::git

namespace vask {
template <>
struct Decode<git::ResolveSide> {
  static git::ResolveSide from(const Json& value) {
    return static_cast<git::ResolveSide>(decode_variant(value, {"ours", "theirs", "delete"}));
  }
};
}  // namespace vask
