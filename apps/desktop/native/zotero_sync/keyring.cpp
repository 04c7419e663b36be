/*
 * Keeps one secret in the Secret Service through libsecret's blocking calls. zotero_key_entry
 * checks that the service answers and hands out a KeyEntry, which holds no state, so each of its
 * calls looks the item up again by the same two attributes. read_api_key joins both steps and
 * separates a missing key from a failing keyring.
 */
#include "apps/desktop/native/zotero_sync/keyring.hpp"

#include <libsecret/secret.h>

namespace vask::zotero {
namespace {

// These two values are the whole lookup; changing either one leaves a key stored earlier unfound.
constexpr const char* kService = "Vask";
constexpr const char* kAccount = "zotero-api-key";

const SecretSchema* key_schema() {
  // The schema name is not matched, so only the two attributes find the item.
  static const SecretSchema schema = {
      "io.vask.app.ZoteroKey",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards. A null error
// still gives a usable text.
KeyringError take_error(GError* error) {
  KeyringError out{false, error && error->message ? error->message : "the keyring failed"};
  if (error) g_error_free(error);
  return out;
}

}  // namespace

Result<KeyEntry, KeyringError> zotero_key_entry() {
  GError* error = nullptr;
  // Fetched only to learn whether the service can be reached, then released again.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr) return take_error(error);
  g_object_unref(service);
  return KeyEntry{};
}

Result<std::string, KeyringError> KeyEntry::get_secret() const {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, "service", kService, "account",
                                              kAccount, nullptr);
  // The lookup returns null both on failure and when there is no item, so the error has to be
  // checked first.
  if (error != nullptr) return take_error(error);
  if (secret == nullptr) return KeyringError{true, "no matching entry was found in the keyring"};
  std::string out(secret);
  // The secret is copied out before libsecret's own buffer is freed with its matching function.
  secret_password_free(secret);
  return out;
}

Result<vask::Unit, KeyringError> KeyEntry::set_secret(const std::string& secret) const {
  GError* error = nullptr;
  // Storing under the same attributes replaces the earlier item, so a new key doesn't pile up
  // beside the old one.
  const gboolean stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Vask: Zotero API key",
                                                     secret.c_str(), nullptr, &error, "service", kService, "account",
                                                     kAccount, nullptr);
  if (!stored || error != nullptr) return take_error(error);
  return vask::Unit{};
}

Result<vask::Unit, KeyringError> KeyEntry::delete_credential() const {
  GError* error = nullptr;
  const gboolean removed =
      secret_password_clear_sync(key_schema(), nullptr, &error, "service", kService, "account", kAccount, nullptr);
  if (error != nullptr) return take_error(error);
  // False without an error means that nothing matched; no_entry lets disconnecting treat that as
  // done.
  if (!removed) return KeyringError{true, "no matching entry was found in the keyring"};
  return vask::Unit{};
}

Result<std::optional<std::string>, std::string> read_api_key() {
  auto entry = zotero_key_entry();
  if (!entry) return "Vask couldn't open the system keychain: " + entry.error().text;
  auto secret = entry->get_secret();
  if (secret) return std::optional<std::string>(std::move(*secret));
  if (secret.error().no_entry) return std::optional<std::string>();
  return "Vask couldn't read the Zotero key from the system keychain: " + secret.error().text;
}

}  // namespace vask::zotero
