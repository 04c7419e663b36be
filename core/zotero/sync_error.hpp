// Why a Zotero sync stopped, in the engine and in the answer the front end reads.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vask::zotero {

// A failed request to Zotero that ends the sync.
struct RemoteError {
  enum class Kind { Auth, Offline, RateLimited, Unexpected };
  Kind kind = Kind::Unexpected;
  std::string detail;          // Offline and Unexpected
  std::uint64_t seconds = 0;   // RateLimited

  static RemoteError auth() { return {Kind::Auth, {}, 0}; }
  static RemoteError offline(std::string detail) { return {Kind::Offline, std::move(detail), 0}; }
  static RemoteError rate_limited(std::uint64_t seconds) { return {Kind::RateLimited, {}, seconds}; }
  static RemoteError unexpected(std::string detail) { return {Kind::Unexpected, std::move(detail), 0}; }
};

std::string remote_error_text(const RemoteError& error);

// The engine's error for a whole sync.
struct SyncFailure {
  enum class Kind { NotLinked, CollectionMissing, Remote, Save };
  Kind kind = Kind::NotLinked;
  RemoteError remote;  // Remote
  std::string detail;  // Save: the file-system error's text

  static SyncFailure not_linked() { return {Kind::NotLinked, {}, {}}; }
  static SyncFailure collection_missing() { return {Kind::CollectionMissing, {}, {}}; }
  static SyncFailure from_remote(RemoteError error) { return {Kind::Remote, std::move(error), {}}; }
  static SyncFailure save(std::string detail) { return {Kind::Save, {}, std::move(detail)}; }
};

std::string sync_failure_text(const SyncFailure& failure);

inline constexpr std::string_view kNoApiKeyMessage = "Connect your Zotero account in Settings to sync.";

// The error object of the Zotero commands.
struct SyncError {
  std::string kind;  // "auth", "offline", "rateLimited", "notLinked", "collectionMissing", "other"
  std::string message;
  std::optional<std::uint64_t> retry_after;  // only for "rateLimited"

  static SyncError other(std::string message) { return {"other", std::move(message), std::nullopt}; }
  static SyncError no_api_key() { return {"auth", std::string(kNoApiKeyMessage), std::nullopt}; }
};

SyncError to_sync_error(const SyncFailure& failure);

// {"kind": ..., "message": ..., "retryAfter": seconds or null}, keys in this order.
nlohmann::ordered_json sync_error_json(const SyncError& error);

}  // namespace vask::zotero
