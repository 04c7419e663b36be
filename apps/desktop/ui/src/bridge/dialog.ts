// The shell's dialog and opener services, reached as built-in commands of the shell.
import { invoke } from "./invoke";

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title: string;
  kind: MessageKind;
  // One to three button labels; the answer is the label chosen.
  buttons: string[];
}

export function messageBox(message: string, options: MessageOptions): Promise<string> {
  if (options.buttons.length < 1 || options.buttons.length > 3) {
    throw new Error("A message box needs one, two or three buttons.");
  }
  return invoke<string>("plugin:dialog|message", {
    message,
    title: options.title,
    kind: options.kind,
    buttons: options.buttons,
  });
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface PickOptions {
  title: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
  defaultPath?: string;
}

// A path, a list of paths (multiple), or null when the user cancelled.
export async function pick(options: PickOptions): Promise<string | string[] | null> {
  const answer = await invoke<string | string[] | null>("plugin:dialog|open", {
    title: options.title,
    directory: options.directory ?? false,
    multiple: options.multiple ?? false,
    filters: options.filters ?? [],
    defaultPath: options.defaultPath ?? null,
  });
  return answer ?? null;
}

export async function pickOne(options: Omit<PickOptions, "multiple">): Promise<string | null> {
  const answer = await pick({ ...options, multiple: false });
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer;
}

export async function pickMany(options: Omit<PickOptions, "multiple">): Promise<string[]> {
  const answer = await pick({ ...options, multiple: true });
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

export function openUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}

export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

// Closes the calling window at once, without a close request.
export function destroyWindow(): Promise<void> {
  return invoke<void>("plugin:window|destroy");
}
