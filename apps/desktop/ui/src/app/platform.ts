// Platform flags, fixed at load from the webview's user agent. They only change texts and
// chord symbols; the program itself runs on Linux.
export type Platform = "macos" | "windows" | "linux";

export function platformOf(userAgent: string): Platform {
  if (userAgent.includes("Macintosh")) return "macos";
  if (userAgent.includes("Windows")) return "windows";
  return "linux";
}

export const PLATFORM: Platform = platformOf(typeof navigator === "undefined" ? "" : navigator.userAgent);
export const IS_MAC = PLATFORM === "macos";
export const REVEAL_LABEL = PLATFORM === "windows" ? "Show in Explorer" : IS_MAC ? "Show in Finder" : "Show in Folder";
export const SUBMIT_CHORD_LABEL = IS_MAC ? "⌘↵" : "Ctrl+↵";
