// The stored Zotero account as Settings shows it, over the account commands.
import { failureText, invoke } from "../bridge";

export interface ZoteroLibrary {
  ref: { type: "user" | "group"; id: number };
  name: string;
  writable: boolean;
}

export interface ZoteroAccountInfo {
  username: string;
  userId?: number;
  libraries: ZoteroLibrary[];
}

export interface ZoteroAccountState {
  account: ZoteroAccountInfo | null;
  loaded: boolean;
  authFailed: boolean;
  error: string | null;
}

export class ZoteroAccountStore {
  private value: ZoteroAccountState = { account: null, loaded: false, authFailed: false, error: null };
  private readonly listeners = new Set<() => void>();

  get state(): ZoteroAccountState {
    return this.value;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  async load(): Promise<void> {
    try {
      const account = await invoke<ZoteroAccountInfo | null>("zotero_account");
      this.set({ account: account ?? null, loaded: true, error: null });
    } catch (error) {
      this.set({ account: null, loaded: true, error: failureText(error) });
    }
  }

  // Fails with the command's message.
  async connect(key: string): Promise<ZoteroAccountInfo> {
    const account = await invoke<ZoteroAccountInfo>("zotero_connect", { key });
    this.set({ account, loaded: true, authFailed: false, error: null });
    return account;
  }

  async disconnect(): Promise<void> {
    await invoke("zotero_disconnect");
    this.set({ account: null, authFailed: false });
  }

  private set(patch: Partial<ZoteroAccountState>): void {
    this.value = { ...this.value, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}

// The writable library a stored reference names, else the first writable one.
export function defaultZoteroLibrary(account: ZoteroAccountInfo | null, stored: { type: string; id: number } | null): ZoteroLibrary | null {
  if (!account) return null;
  const writable = account.libraries.filter((library) => library.writable);
  const named = stored ? writable.find((library) => library.ref.type === stored.type && library.ref.id === stored.id) : undefined;
  return named ?? writable[0] ?? null;
}
