/*
 * Turns a failure into the two things a caller needs: a sentence for the user, and a short kind
 * string with an optional pause. The text for remote errors is built separately and reused inside
 * the general failure text. The structured error takes its message from there, and the JSON form
 * is then made from that error alone.
 */
#include "core/zotero/sync_error.hpp"

namespace vask::zotero {

std::string remote_error_text(const RemoteError& error) {
  switch (error.kind) {
    case RemoteError::Kind::Auth:
      return "Zotero didn't accept the API key. Reconnect your account in Settings.";
    case RemoteError::Kind::Offline:
      return "Vask couldn't reach Zotero: " + error.detail + ".";
    case RemoteError::Kind::RateLimited:
      // A pause of 30 gives "wait 30 seconds"; the same number becomes `retry_after` in
      // to_sync_error.
      return "Zotero asked Vask to wait " + std::to_string(error.seconds) + " seconds before syncing again.";
    case RemoteError::Kind::Unexpected:
      return "Zotero answered in a way Vask didn't expect: " + error.detail;
  }
  return {};
}

std::string sync_failure_text(const SyncFailure& failure) {
  switch (failure.kind) {
    case SyncFailure::Kind::NotLinked:
      return "This space isn't connected to Zotero yet. Turn on Zotero sync for it first.";
    case SyncFailure::Kind::CollectionMissing:
      return "The Zotero collection for this space was deleted. Turn Zotero sync off and on again to "
             "create a new one.";
    case SyncFailure::Kind::Remote:
      return remote_error_text(failure.remote);
    case SyncFailure::Kind::Save:
      return "Vask couldn't save the synced cards: " + failure.detail +
             ". Check that the folder is writable and sync again.";
  }
  return {};
}

SyncError to_sync_error(const SyncFailure& failure) {
  // Starts as "other", which save failures and unexpected answers keep; the cases below only
  // replace the kind where a more exact one exists. A new enumerator without a case would also be
  // reported as "other", but with an empty message.
  SyncError error{"other", sync_failure_text(failure), std::nullopt};
  switch (failure.kind) {
    case SyncFailure::Kind::NotLinked: error.kind = "notLinked"; break;
    case SyncFailure::Kind::CollectionMissing: error.kind = "collectionMissing"; break;
    case SyncFailure::Kind::Save: break;
    case SyncFailure::Kind::Remote:
      switch (failure.remote.kind) {
        case RemoteError::Kind::Auth: error.kind = "auth"; break;
        case RemoteError::Kind::Offline: error.kind = "offline"; break;
        case RemoteError::Kind::RateLimited:
          error.kind = "rateLimited";
          error.retry_after = failure.remote.seconds;
          break;
        case RemoteError::Kind::Unexpected: break;
      }
      break;
  }
  return error;
}

// The "retryAfter" member is present in each result, as a number or null, so a reader needn't test
// for it.
nlohmann::ordered_json sync_error_json(const SyncError& error) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = error.kind;
  out["message"] = error.message;
  // Only a rate limit carries a pause; every other kind says null even if one was set.
  if (error.kind == "rateLimited" && error.retry_after)
    out["retryAfter"] = *error.retry_after;
  else
    out["retryAfter"] = nullptr;
  return out;
}

}  // namespace vask::zotero
