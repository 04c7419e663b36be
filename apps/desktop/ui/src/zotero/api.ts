// The front end's doors to the Zotero commands: the web side (account, links, sync) and the
// local connector that cites from the Zotero program.
import { invoke } from "../bridge";
import type { ZoteroAccountInfo } from "../settings/zoteroAccount";

export interface LibraryRef {
  type: "user" | "group";
  id: number;
}

export interface Link {
  library: LibraryRef;
  collection: string;
  groups: Record<string, string>;
}

export interface SyncReport {
  pulled: number;
  pushed: number;
  removed: number;
  changedFiles: boolean;
  notices: string[];
}

export type SyncOutcome = { status: "busy" } | { status: "done"; result: SyncReport };
export type EnableOutcome = { status: "busy" } | { status: "done"; result: Link };

export type SyncErrorKind = "auth" | "offline" | "rateLimited" | "notLinked" | "collectionMissing" | "other";

export interface SyncError {
  kind: SyncErrorKind | string;
  message: string;
  retryAfter: number | null;
}

export type ConnectorStatus = "ready" | "notRunning" | "noBetterBibtex";

export interface ZoteroApi {
  connect(key: string): Promise<ZoteroAccountInfo>;
  account(): Promise<ZoteroAccountInfo | null>;
  refreshAccount(): Promise<ZoteroAccountInfo | null>;
  disconnect(): Promise<void>;
  space(root: string): Promise<Link | null>;
  enable(root: string, library: LibraryRef, name: string): Promise<EnableOutcome>;
  disable(root: string): Promise<void>;
  sync(root: string, uploadFiles: boolean): Promise<SyncOutcome>;
}

export interface ZoteroConnectorApi {
  probe(): Promise<ConnectorStatus>;
  pick(): Promise<string[] | null>;
  cancel(): Promise<void>;
  export(keys: string[], biblatex: boolean): Promise<string>;
}

export const zoteroApi: ZoteroApi = {
  connect: (key) => invoke("zotero_connect", { key }),
  account: () => invoke("zotero_account"),
  refreshAccount: () => invoke("zotero_refresh_account"),
  disconnect: () => invoke("zotero_disconnect"),
  space: (root) => invoke("zotero_space", { root }),
  enable: (root, library, name) => invoke("zotero_enable", { root, library, name }),
  disable: (root) => invoke("zotero_disable", { root }),
  sync: (root, uploadFiles) => invoke("zotero_sync", { root, uploadFiles }),
};

export const zoteroConnectorApi: ZoteroConnectorApi = {
  probe: () => invoke("zotero_probe"),
  pick: () => invoke("zotero_pick"),
  cancel: () => invoke("zotero_cancel"),
  export: (keys, biblatex) => invoke("zotero_export", { keys, biblatex }),
};
