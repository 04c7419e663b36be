/*
 * Builds the JavaScript that gives a page its channel to the native side, by filling a template
 * with the invoke key and the window's label. In the page, invoke() posts a command to the ipc
 * scheme with the key in a header, and turns the answer into bytes, JSON or a thrown failure.
 * Native events come the other way through __deliver, which calls the handlers that listen()
 * stored. Emitting events, message boxes and links to the outside are themselves commands sent
 * through invoke().
 */
#include "apps/desktop/native/shell/page_script.hpp"

#include <nlohmann/json.hpp>

namespace vask::app {
namespace {

// A second run in the same document ends at the first check. The bridge object is frozen and its
// property can't be reassigned or redefined. deliver() walks a copy of the set, so a handler may
// remove listeners while an event is going out, and one that throws is logged without stopping the
// rest. A listener with a target label skips events sent to another label or to every window: one
// bound to "main" is passed over when target is null.
constexpr std::string_view kScript = R"JS(
(() => {
  "use strict";
  if (window.__VASK_SHELL__) return;
  const KEY = __VASK_KEY__;
  const LABEL = __VASK_LABEL__;
  const listeners = new Map();

  async function invoke(name, args, options) {
    const headers = { "x-vask-invoke-key": KEY };
    let body;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      headers["content-type"] = "application/octet-stream";
      body = args;
    } else {
      headers["content-type"] = "application/json";
      body = JSON.stringify(args === undefined ? {} : args);
    }
    if (options && options.headers) Object.assign(headers, options.headers);
    const response = await fetch("ipc://localhost/" + encodeURIComponent(name), { method: "POST", headers, body });
    const type = response.headers.get("content-type") || "";
    if (response.ok) {
      if (type.startsWith("application/octet-stream")) return await response.arrayBuffer();
      const text = await response.text();
      return text.length ? JSON.parse(text) : null;
    }
    const text = await response.text();
    let failure;
    try { failure = JSON.parse(text); } catch { failure = text; }
    throw failure;
  }

  const post = (message) => {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vaskShell;
    if (handler) handler.postMessage(message);
  };

  // The shell holds a window's close only while its page listens for close requests.
  const CLOSE = "window://close-requested";
  function listen(event, handler, options) {
    const entry = { handler, target: options && options.target ? options.target : null };
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(entry);
    if (event === CLOSE) post("close-listeners:" + set.size);
    return Promise.resolve(() => {
      set.delete(entry);
      if (event === CLOSE) post("close-listeners:" + set.size);
    });
  }

  // Called by the native side with each event for this window; `target` is the label an
  // event was sent to, or null for every window.
  function deliver(event, payload, target) {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      if (entry.target && entry.target !== target) continue;
      try { entry.handler({ event, payload }); } catch (error) { console.error(error); }
    }
  }

  const emit = (event, payload) => invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload });
  const emitTo = (label, event, payload) =>
    invoke("plugin:event|emit_to", { target: label, event, payload: payload === undefined ? null : payload });

  Object.defineProperty(window, "__VASK_SHELL__", {
    value: Object.freeze({ invoke, listen, emit, emitTo, label: LABEL, __deliver: deliver }),
    writable: false,
    configurable: false,
  });

  // Native message boxes in place of the page's own; confirm answers asynchronously.
  window.alert = (message) => {
    invoke("plugin:dialog|message", { message: String(message), kind: "info", buttons: ["OK"] }).catch(() => {});
  };
  window.confirm = (message) =>
    invoke("plugin:dialog|message", { message: String(message), kind: "info", buttons: ["Ok", "Cancel"] })
      .then((chosen) => chosen === "Ok", () => false);

  // Links meant for a new window, or clicked with Ctrl or Shift, open in the desktop's
  // default application; the shell checks the address against its scope.
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement && node.href);
    if (!anchor) return;
    if (!(anchor.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    if (!/^(https?:|mailto:|tel:)/i.test(anchor.href)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: anchor.href }).catch((error) => console.warn(error));
  });

  document.addEventListener("DOMContentLoaded", () => post("dom-content-loaded"), { once: true });
})();
)JS";

// Swaps the first occurrence only, so the template holds each marker once. The marker must be
// present: otherwise find() gives npos and std::string::replace throws std::out_of_range.
void replace(std::string& text, std::string_view from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
}

}  // namespace

std::string page_script(std::string_view invoke_key, std::string_view label) {
  std::string script(kScript);
  // dump() adds the quotes and the escapes, so the label main arrives in the script as "main", and
  // a quote or backslash inside a value can't end the JavaScript string early.
  replace(script, "__VASK_KEY__", nlohmann::json(std::string(invoke_key)).dump());
  replace(script, "__VASK_LABEL__", nlohmann::json(std::string(label)).dump());
  return script;
}

}  // namespace vask::app
