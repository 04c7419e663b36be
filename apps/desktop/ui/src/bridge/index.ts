// The front end's only way to the native side.
export { invoke, listen, emit, emitTo, currentWindow, failureText } from "./invoke";
export type { InvokeOptions, ShellEvent, Unlisten } from "./invoke";
export { Channel } from "./channel";
export { messageBox, pick, pickOne, pickMany, openUrl, appVersion, destroyWindow } from "./dialog";
export type { MessageKind, MessageOptions, PickOptions, FileFilter } from "./dialog";
export * from "./commands";
export type * from "./types";
export { hasShell } from "./shell";
