// The page interface the native shell installs before the front end loads. Only the bridge
// reaches it; every other module goes through the functions of this folder.

export interface ShellEvent<T = unknown> {
  event: string;
  id?: number;
  payload: T;
}

export interface ShellInvokeOptions {
  headers?: Record<string, string>;
}

export interface VaskShell {
  invoke(name: string, args?: unknown, options?: ShellInvokeOptions): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void, options?: { target?: string }): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  readonly label: string;
}

declare global {
  interface Window {
    __VASK_SHELL__?: VaskShell;
  }
}

export function shell(): VaskShell {
  const found = typeof window === "undefined" ? undefined : window.__VASK_SHELL__;
  if (!found) throw new Error("The native shell interface is missing; the page must run inside the Vask window.");
  return found;
}

export function hasShell(): boolean {
  return typeof window !== "undefined" && window.__VASK_SHELL__ !== undefined;
}
