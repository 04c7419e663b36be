// The four bridge operations: named commands, and named events in both directions.
import { shell, type ShellEvent } from "./shell";

export type { ShellEvent } from "./shell";
export type Unlisten = () => void;

export interface InvokeOptions {
  // Request headers of the raw-body commands; their body is a byte array in place of args.
  headers?: Record<string, string>;
}

// Resolves with the command's JSON result (an ArrayBuffer for the byte-answer commands) and
// rejects with the command's error value exactly as it came: a message string for most
// commands, an error object for the Git and Zotero sync commands.
export function invoke<T = unknown>(name: string, args: unknown = {}, options?: InvokeOptions): Promise<T> {
  let call: Promise<unknown>;
  try {
    call = options?.headers ? shell().invoke(name, args, { headers: options.headers }) : shell().invoke(name, args);
  } catch (error) {
    return Promise.reject(error);
  }
  return call as Promise<T>;
}

let eventCounter = 0;

// Subscribes to a named event from any window, or only to events meant for `target`. Each
// delivery carries an id; the shell's own is kept when it gives one.
export function listen<T = unknown>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
  options: { target?: string } = {},
): Promise<Unlisten> {
  try {
    const wrapped = (received: ShellEvent) =>
      handler({ event: received.event, id: received.id ?? ++eventCounter, payload: received.payload as T });
    return options.target ? shell().listen(event, wrapped, { target: options.target }) : shell().listen(event, wrapped);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function emit(event: string, payload: unknown = null): Promise<void> {
  try {
    return shell().emit(event, payload);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
  try {
    return shell().emitTo(label, event, payload);
  } catch (error) {
    return Promise.reject(error);
  }
}

// The window this page lives in.
export const currentWindow = {
  get label(): string {
    return shell().label;
  },
  listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten> {
    return listen(event, handler, { target: shell().label });
  },
};

// Turns a rejection value into the words to show: the message of a string or error object.
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error && typeof error.message === "string") return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
