// The local Zotero program through its Better BibTeX add-on on the loopback address: the
// probe, the citation picker (on a thread of its own, cancellable) and the BibTeX export.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/base/result.hpp"

namespace vask::app {

// The cancel flag of the newest pick; the lock is held only to swap or raise it.
struct ZoteroStateRecord {
  std::mutex lock;
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct ConnectorSettings {
  std::string address = "127.0.0.1:23119";
  std::chrono::milliseconds probe{3000};
  std::chrono::milliseconds picker{300000};
  std::chrono::milliseconds exporting{20000};
  std::chrono::milliseconds connect{2000};

  // VASK_ZOTERO_CONNECTOR, taken only when it names a loopback address.
  static ConnectorSettings from_environment();
};

// Host "127.0.0.1", "localhost" or "[::1]" and a port of 0 to 65535, nothing else.
bool is_local_connector_address(std::string_view address);
// "http://{address}"; throws std::logic_error for an address that isn't local.
std::string local_connector_base(const ConnectorSettings& settings);

struct ConnectorError {
  enum class Kind { NotRunning, NoBetterBibtex, PickerTimedOut, Unexpected };
  Kind kind = Kind::Unexpected;
  std::string detail;
  std::string message() const;
};

// The citation keys of the picker's LaTeX answer, first appearance first.
std::vector<std::string> citation_keys(std::string_view text);
// Empty, over 200 bytes, control characters or white space anywhere refuse the export.
bool usable_citation_keys(const std::vector<std::string>& keys);
// {"id":1,"jsonrpc":"2.0","method":"item.export","params":[keys, translator]}
std::string export_request_body(const std::vector<std::string>& keys, bool biblatex);
// The BibTeX of an export answer's body.
Result<std::string, ConnectorError> export_answer_text(std::string_view body);

void register_zotero_connector_commands(CommandTable& table, ConnectorSettings settings);

}  // namespace vask::app
