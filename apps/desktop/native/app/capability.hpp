// Which of the shell's built-in commands ("plugin:<name>|<command>") a window may call, and
// the URL scope of the opener. Fixed data; the application's own commands need no grant.
#pragma once

#include <string>
#include <string_view>

namespace vask::app {

// True when a page of the application's own origin in `window` may call `key`.
bool capability_allows(std::string_view key, std::string_view window);

// "Command {key} not allowed by ACL"
std::string not_allowed_message(std::string_view key);

// The opener's scope: any https address and the plain-http word-list site.
bool opener_url_allowed(std::string_view url);

}  // namespace vask::app
