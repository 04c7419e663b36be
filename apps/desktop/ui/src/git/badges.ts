// What version control shows outside the sync panel: the Sync menu's words, the sidebar's
// status entry and the palette's entries for saving, syncing and branches.
import { DEFAULT_SYNC_TERMS, type SyncTerms as MenuSyncTerms } from "../menu/model";
import type { PaletteItem } from "../menu/palette";
import type { SyncProvider } from "./provider";
import type { SyncState } from "./store";
import type { SyncMessages } from "./terms";
import type { GitBranch, GitStatus } from "./types";

export const defaultMenuTerms: MenuSyncTerms = DEFAULT_SYNC_TERMS;

export function syncMenuTerms(provider: SyncProvider | null): MenuSyncTerms {
  if (!provider) return defaultMenuTerms;
  const { terms, capabilities } = provider;
  return { save: terms.save, pull: terms.pull, push: terms.push, remote: capabilities.remote, history: capabilities.history, branches: capabilities.branches };
}

export interface SyncStatusItem {
  label: string;
  value: string;
  title: string;
}

export function syncStatusItem(state: SyncState, provider: SyncProvider | null, status: GitStatus | null): SyncStatusItem | null {
  if (state === "loading" || state === "missing") return null;
  if (state === "none") return { label: "Sync", value: "Not set up", title: "Choose how to keep versions of this project" };
  if (!provider || !status) return null;
  const branch = provider.capabilities.branches ? (status.branch.head ?? "Older version") : null;
  const n = status.changes.length;
  const count = n > 0 ? `${n} ${n === 1 ? "change" : "changes"}` : branch ? null : "Up to date";
  const value = [branch, count].filter((part): part is string => !!part).join(", ");
  return { label: provider.name, value, title: `${value}. Open the sync panel.` };
}

export interface SyncPaletteFacts {
  terms: SyncMessages;
  provider: SyncProvider | null;
  status: GitStatus | null;
  branches: readonly GitBranch[];
  merging: boolean;
  active: string | null;
}

export interface SyncPaletteActions {
  run(id: string): void;
  switchBranch(branch: GitBranch): void;
  merge(name: string): void;
}

// The entries after the palette's own "sync" entry.
export function syncPaletteItems(facts: SyncPaletteFacts, actions: SyncPaletteActions): PaletteItem[] {
  const { terms, provider, status } = facts;
  if (!status) return [];
  const items: PaletteItem[] = [];
  const run = (id: string, label: string, detail?: string | null) =>
    items.push({ id, group: "Run", label, ...(detail ? { detail } : {}), run: () => actions.run(id) });
  const capabilities = provider?.capabilities;
  run("sync-save", `${terms.save} changes`, `${status.changes.length} changed`);
  if (capabilities?.remote) {
    run("sync-pull", `${terms.pull} from the server`);
    run("sync-push", `${terms.push} to the server`);
  }
  if (capabilities?.history) run("sync-file-history", `Show ${terms.version} history of this file`, facts.active);
  if (capabilities?.branches) run("sync-branch", `Create a ${terms.branch}`);
  if (facts.merging) return items;
  const name = provider?.name ?? "Sync";
  for (const branch of facts.branches) {
    if (branch.current) continue;
    items.push({
      id: `sync-switch:${branch.remote ?? ""}:${branch.name}`,
      group: "Run",
      label: `Switch to branch ${branch.name}`,
      detail: branch.remote ? "On the server" : name,
      run: () => actions.switchBranch(branch),
    });
    if (branch.remote === null && status.branch.head) {
      items.push({
        id: `sync-merge:${branch.name}`,
        group: "Run",
        label: `Merge ${branch.name} into ${status.branch.head}`,
        detail: name,
        run: () => actions.merge(branch.name),
      });
    }
  }
  return items;
}
