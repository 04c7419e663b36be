/*
 * Checks how each failure of a sync becomes the kind, message and JSON that are reported. One
 * table passes every SyncFailure through to_sync_error and, where a JSON text is given, on through
 * sync_error_json. The JSON has the same three keys each time, with null for a wait that doesn't
 * apply.
 */
#include "core/zotero/sync_error.hpp"

#include <gtest/gtest.h>

namespace vask::zotero {
namespace {

// An empty `json` means that only kind, message and wait are compared for that case.
struct ErrorCase {
  SyncFailure failure;
  std::string kind;
  std::string message;
  std::string json;
};

// A wait of 0 seconds is still a wait: it gives `"retryAfter":0`, not null. Failed saves and
// unexpected answers share the kind `other`, and only the message tells them apart.
TEST(SyncError, EachFailureMapsToKindMessageAndRetry) {
  const std::vector<ErrorCase> cases = {
      {SyncFailure::not_linked(), "notLinked",
       "This space isn't connected to Zotero yet. Turn on Zotero sync for it first.",
       R"({"kind":"notLinked","message":"This space isn't connected to Zotero yet. Turn on Zotero sync for it first.","retryAfter":null})"},
      {SyncFailure::collection_missing(), "collectionMissing",
       "The Zotero collection for this space was deleted. Turn Zotero sync off and on again to create a new one.",
       ""},
      {SyncFailure::from_remote(RemoteError::auth()), "auth",
       "Zotero didn't accept the API key. Reconnect your account in Settings.", ""},
      {SyncFailure::from_remote(RemoteError::offline("the connection timed out")), "offline",
       "Vask couldn't reach Zotero: the connection timed out.",
       R"({"kind":"offline","message":"Vask couldn't reach Zotero: the connection timed out.","retryAfter":null})"},
      {SyncFailure::from_remote(RemoteError::rate_limited(30)), "rateLimited",
       "Zotero asked Vask to wait 30 seconds before syncing again.",
       R"({"kind":"rateLimited","message":"Zotero asked Vask to wait 30 seconds before syncing again.","retryAfter":30})"},
      {SyncFailure::from_remote(RemoteError::rate_limited(0)), "rateLimited",
       "Zotero asked Vask to wait 0 seconds before syncing again.",
       R"({"kind":"rateLimited","message":"Zotero asked Vask to wait 0 seconds before syncing again.","retryAfter":0})"},
      {SyncFailure::from_remote(RemoteError::unexpected("status 500")), "other",
       "Zotero answered in a way Vask didn't expect: status 500", ""},
      {SyncFailure::save("Permission denied (os error 13)"), "other",
       "Vask couldn't save the synced cards: Permission denied (os error 13). Check that the folder is writable "
       "and sync again.",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const SyncError error = to_sync_error(c.failure);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.message, c.message);
    // The wait must be set for rate limits and for no other kind.
    EXPECT_EQ(error.retry_after.has_value(), c.kind == "rateLimited");
    if (!c.json.empty()) {
      EXPECT_EQ(sync_error_json(error).dump(), c.json);
    }
  }
}

TEST(SyncError, RetryAfterIsNullOutsideRateLimits) {
  // Carries a wait of 12 under the kind `auth`, to show that the JSON goes by the kind and not by
  // whether a value is present.
  SyncError error{"auth", "x", 12};
  EXPECT_EQ(sync_error_json(error).dump(), R"({"kind":"auth","message":"x","retryAfter":null})");
  // A key that was never entered has the same kind as a refused one; the message makes the
  // difference.
  EXPECT_EQ(sync_error_json(SyncError::no_api_key()).dump(),
            R"({"kind":"auth","message":"Connect your Zotero account in Settings to sync.","retryAfter":null})");
}

}  // namespace
}  // namespace vask::zotero
