/*
 * Turns the server's JSON text into an offer for one platform, or into the answer that nothing
 * newer exists. Checks run from the outside in: the JSON itself, the two versions, then the
 * platform's entry. The version comparison comes before the package is looked at, so an up-to-date
 * program doesn't care whether the manifest lists its platform.
 */
#include "core/update/manifest.hpp"

#include "core/json/decode.hpp"
#include "core/update/version.hpp"

namespace vask {

// Has three outcomes: a failure, a success holding nullopt for no newer version, and a success
// holding the offer. Callers must test both layers.
Result<std::optional<AvailableUpdate>> read_update_manifest(std::string_view text, std::string_view current_version,
                                                            std::string_view platform) {
  using Answer = Result<std::optional<AvailableUpdate>>;
  const auto fail = [](std::string why) { return Answer::failure("The update manifest couldn't be read: " + why); };
  Json manifest;
  try {
    manifest = Json::parse(text);
  } catch (const std::exception&) {
    return fail("it isn't JSON.");
  }
  if (!manifest.is_object()) return fail("it isn't a JSON object.");
  // A missing key and a value of another type both give nullopt, so a `version` of 5 without
  // quotes is reported as missing.
  auto text_field = [&](const Json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto version_text = text_field(manifest, "version");
  if (!version_text) return fail("`version` is missing.");
  const auto offered = parse_version(*version_text);
  if (!offered) return fail("`" + *version_text + "` isn't a version.");
  const auto current = parse_version(current_version);
  if (!current) return fail("the running version `" + std::string(current_version) + "` isn't a version.");
  if (compare_versions(*offered, *current) <= 0) return std::optional<AvailableUpdate>();

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return fail("`platforms` is missing.");
  auto entry = platforms->find(std::string(platform));
  // A newer version without a package for this platform is a failure, not "no update".
  if (entry == platforms->end() || !entry->is_object()) return fail("it has no package for " + std::string(platform) + ".");
  AvailableUpdate update;
  update.version = *version_text;
  update.current_version = std::string(current_version);
  update.date = text_field(manifest, "pub_date").value_or("");
  update.notes = text_field(manifest, "notes").value_or("");
  // Both are required but only tested for being present; download_update checks the address and
  // decodes the signature.
  auto url = text_field(*entry, "url");
  auto signature = text_field(*entry, "signature");
  // The field names stay out of the text: a failed check must not read as a signature failure.
  if (!url || url->empty() || !signature || signature->empty())
    return fail("the package of " + std::string(platform) + " is incomplete.");
  update.url = *url;
  update.signature = *signature;
  return std::optional<AvailableUpdate>(std::move(update));
}

}  // namespace vask
