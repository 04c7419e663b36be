// The connected Zotero account of this window, for Settings, the sync stores and the research
// view. Windows keep in step through "zotero://account"; each reloads from the native side.
import { emit, failureText, listen, type Unlisten } from "../bridge";
import { zoteroApi, type ZoteroApi } from "../zotero/api";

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

export const ACCOUNT_EVENT = "zotero://account";

export interface ZoteroAccountDeps {
  api?: Pick<ZoteroApi, "account" | "connect" | "refreshAccount" | "disconnect">;
  listen?: (event: string, handler: (payload: unknown) => void) => Promise<Unlisten>;
  emit?: (event: string, payload: unknown) => Promise<void>;
}

export class ZoteroAccount {
  private value: ZoteroAccountState = { account: null, loaded: false, authFailed: false, error: null };
  private readonly listeners = new Set<() => void>();
  readonly api: NonNullable<ZoteroAccountDeps["api"]>;
  listening: Promise<Unlisten> | null = null;
  loading: Promise<void> | null = null;
  private readonly deps: ZoteroAccountDeps;

  constructor(deps: ZoteroAccountDeps = {}) {
    this.deps = deps;
    this.api = deps.api ?? zoteroApi;
  }

  get state(): ZoteroAccountState {
    return this.value;
  }
  get account(): ZoteroAccountInfo | null {
    return this.value.account;
  }
  get loaded(): boolean {
    return this.value.loaded;
  }
  get authFailed(): boolean {
    return this.value.authFailed;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // Once per window: the subscription and the first report; later calls reuse both.
  load(): Promise<void> {
    if (!this.loading) {
      const subscribe = this.deps.listen ?? ((event, handler) => listen(event, ({ payload }) => handler(payload)));
      let subscribed: Promise<Unlisten>;
      try {
        subscribed = subscribe(ACCOUNT_EVENT, (payload) => {
          if ((payload as { connected?: unknown } | null)?.connected === true) this.set({ authFailed: false });
          void this.reload();
        });
      } catch (error) {
        subscribed = Promise.reject(error);
      }
      this.listening = subscribed.catch(() => () => undefined);
      this.loading = this.reload();
    }
    return this.loading;
  }

  async reload(): Promise<void> {
    try {
      const account = await this.api.account();
      this.set({ account: account ?? null, loaded: true, error: null });
    } catch (error) {
      this.set({ account: null, loaded: true, error: failureText(error) });
    }
  }

  // Fails with the command's message and changes nothing then.
  async connect(key: string): Promise<ZoteroAccountInfo> {
    const account = await this.api.connect(key);
    this.set({ account, loaded: true, authFailed: false, error: null });
    this.announce(true);
    return account;
  }

  async refresh(): Promise<ZoteroAccountInfo | null> {
    const account = (await this.api.refreshAccount()) ?? null;
    this.set({ account, loaded: true });
    this.announce(account !== null);
    return account;
  }

  async disconnect(): Promise<void> {
    await this.api.disconnect();
    this.set({ account: null, authFailed: false });
    this.announce(false);
  }

  markAuthFailed(): void {
    this.set({ authFailed: true });
  }

  private announce(connected: boolean): void {
    const send = this.deps.emit ?? emit;
    try {
      send(ACCOUNT_EVENT, { connected }).catch(() => undefined);
    } catch {
      // A window that can't send still has its own state right.
    }
  }

  private set(patch: Partial<ZoteroAccountState>): void {
    this.value = { ...this.value, ...patch };
    for (const listener of [...this.listeners]) listener();
  }
}

let windowAccount: ZoteroAccount | null = null;
// The one account store of this window.
export function zoteroAccount(): ZoteroAccount {
  windowAccount ??= new ZoteroAccount();
  return windowAccount;
}

// The writable library a stored reference names, else the first writable one.
export function defaultZoteroLibrary(account: ZoteroAccountInfo | null, stored: { type: string; id: number } | null): ZoteroLibrary | null {
  if (!account) return null;
  const writable = account.libraries.filter((library) => library.writable);
  const named = stored ? writable.find((library) => library.ref.type === stored.type && library.ref.id === stored.id) : undefined;
  return named ?? writable[0] ?? null;
}
