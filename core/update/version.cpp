/*
 * Turns release version text into numbers and identifiers and ranks two parsed versions. Parsing
 * peels the text from the back: build metadata is checked and discarded, then the pre-release is
 * cut off, and what remains must be three numbers. Comparison relies on the parser having refused
 * leading zeros, because it ranks numeric pre-release identifiers as text without converting them.
 */
#include "core/update/version.hpp"

#include <charconv>

namespace vask {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::uint64_t> number(std::string_view text) {
  // "0" passes but "01" doesn't. from_chars below rejects values above 64 bits, such as
  // 18446744073709551616.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool identifier_ok(std::string_view text, bool numeric_leading_zero_allowed) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  // Build metadata may hold "001"; a pre-release may not, though "0a" is fine because it isn't all
  // digits.
  if (!numeric_leading_zero_allowed && all_digits(text) && text.size() > 1 && text[0] == '0') return false;
  return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    // Empty pieces are kept, so "1..2" gives three parts and empty text gives one. The callers'
    // own checks then refuse them.
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::optional<ReleaseVersion> parse_version(std::string_view text) {
  // Build metadata goes first because it may contain "-": in "1.0.0+a-b" the dash doesn't start a
  // pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!identifier_ok(part, true)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view prerelease;
  bool has_prerelease = false;
  // Only the first dash separates; "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    prerelease = text.substr(dash + 1);
    has_prerelease = true;
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  ReleaseVersion version;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto value = number(core[i]);
    if (!value) return std::nullopt;
    *fields[i] = *value;
  }
  if (has_prerelease) {
    for (auto part : split(prerelease, '.')) {
      if (!identifier_ok(part, false)) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
  }
  return version;
}

int compare_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
  auto order = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = order(a.major, b.major)) return c;
  if (int c = order(a.minor, b.minor)) return c;
  if (int c = order(a.patch, b.patch)) return c;
  // A release ranks above its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : a.prerelease.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool x_numeric = all_digits(x), y_numeric = all_digits(y);
    if (x_numeric && y_numeric) {
      // Equal-length digit strings without leading zeros compare like their numbers.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      // The identifiers have no size limit, so they stay text: "9" sorts before "10" by length,
      // "10" before "11" by characters.
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (x_numeric != y_numeric) {
      // A numeric identifier sorts before one with letters: "1.0.0-1" comes before "1.0.0-alpha".
      return x_numeric ? -1 : 1;
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // With all shared identifiers equal, the shorter list sorts first: "alpha" before "alpha.1".
  return order(a.prerelease.size(), b.prerelease.size());
}

}  // namespace vask
