import { describe, expect, it, vi } from "vitest";
import { buildMenuModel, type MenuNode } from "../menu/model";
import { syncMenuTerms, syncPaletteItems, syncStatusItem } from "./badges";
import type { SyncState } from "./store";
import { syncMessages } from "./terms";
import { scriptedProvider, status } from "./testing/provider";
import type { GitBranch, GitStatus } from "./types";

const git = scriptedProvider();
const changes = (n: number) => Array.from({ length: n }, (_, i) => ({ path: `f${i}.tex`, oldPath: null, kind: "modified" as const }));

describe("syncStatusItem", () => {
  it.each<[string, SyncState, boolean, GitStatus | null, { label: string; value: string; title: string } | null]>([
    ["loading", "loading", true, null, null],
    ["Git missing", "missing", true, null, null],
    ["a project that isn't tracked", "none", false, null, { label: "Sync", value: "Not set up", title: "Choose how to keep versions of this project" }],
    ["a clean repository on main", "ready", true, status(), { label: "Git", value: "main", title: "main. Open the sync panel." }],
    ["a detached HEAD", "ready", true, status({ branch: { head: null, oid: "a", upstream: null, ahead: 0, behind: 0 } }), { label: "Git", value: "Older version", title: "Older version. Open the sync panel." }],
    ["three changes", "ready", true, status({ changes: changes(3) }), { label: "Git", value: "main, 3 changes", title: "main, 3 changes. Open the sync panel." }],
    ["one change", "ready", true, status({ changes: changes(1) }), { label: "Git", value: "main, 1 change", title: "main, 1 change. Open the sync panel." }],
    ["no provider yet", "ready", false, status(), null],
  ])("%s", (_name, state, withProvider, read, expected) => {
    expect(syncStatusItem(state, withProvider ? git : null, read)).toEqual(expected);
  });

  it("says up to date without a branch part", () => {
    const flat = scriptedProvider({ capabilities: { ...git.capabilities, branches: false } });
    expect(syncStatusItem("ready", flat, status())?.value).toBe("Up to date");
    expect(syncStatusItem("ready", flat, status({ changes: changes(2) }))?.value).toBe("2 changes");
  });
});

describe("the Sync menu", () => {
  const syncItems = (provider: typeof git | null) => {
    const menu = buildMenuModel({
      chord: () => null,
      isEnabled: () => true,
      dialogOpen: false,
      checked: { sidebar: true, document: false, bibliography: false, sync: false, preview: true, focus: false, spellcheck: true, reopenLastProject: true },
      theme: "system",
      editorMode: "source",
      recent: [],
      sync: syncMenuTerms(provider),
      updaterEnabled: false,
      windows: false,
    } as Parameters<typeof buildMenuModel>[0]);
    const sync = menu.find((node): node is Extract<MenuNode, { kind: "submenu" }> => node.kind === "submenu" && node.text === "Sync")!;
    return sync.items.flatMap((node) => (node.kind === "item" || node.kind === "check" ? [node.text] : []));
  };
  it.each<[string, typeof git | null, string[]]>([
    ["Git", git, ["Show Sync Panel", "Commit...", "Pull", "Push", "Show Version History of This File...", "New Branch..."]],
    ["no provider yet", null, ["Show Sync Panel", "Save a Version...", "Get Changes", "Send Changes", "Show Version History of This File...", "New Branch..."]],
    ["a provider without a server", scriptedProvider({ capabilities: { ...git.capabilities, remote: false, history: false, branches: false } }), ["Show Sync Panel", "Commit..."]],
  ])("reads for %s", (_name, provider, items) => {
    expect(syncItems(provider)).toEqual(items);
  });
});

describe("palette entries", () => {
  const branch = (name: string, patch: Partial<GitBranch> = {}): GitBranch => ({ name, current: false, remote: null, upstream: null, ahead: 0, behind: 0, gone: false, time: 0, summary: "", ...patch });
  const branches = [branch("main", { current: true }), branch("draft"), branch("review", { remote: "origin" })];
  const items = (read: GitStatus | null, merging = false) =>
    syncPaletteItems(
      { terms: syncMessages(git.terms), provider: git, status: read, branches, merging, active: "intro.tex" },
      { run: vi.fn(), switchBranch: vi.fn(), merge: vi.fn() },
    ).map((item) => `${item.id}|${item.label}|${item.detail ?? ""}`);

  it("offers nothing for a project without a status", () => {
    expect(items(null)).toEqual([]);
  });

  it("offers saving, syncing, history, branches, and switching and merging other branches", () => {
    expect(items(status({ changes: changes(2) }))).toEqual([
      "sync-save|Commit changes|2 changed",
      "sync-pull|Pull from the server|",
      "sync-push|Push to the server|",
      "sync-file-history|Show commit history of this file|intro.tex",
      "sync-branch|Create a branch|",
      "sync-switch::draft|Switch to branch draft|Git",
      "sync-merge:draft|Merge draft into main|Git",
      "sync-switch:origin:review|Switch to branch review|On the server",
    ]);
  });

  it("offers no switching or merging while a merge is in progress, and no merging on a detached HEAD", () => {
    expect(items(status(), true).some((item) => item.startsWith("sync-switch") || item.startsWith("sync-merge"))).toBe(false);
    const detached = items(status({ branch: { head: null, oid: "a", upstream: null, ahead: 0, behind: 0 } }));
    expect(detached.some((item) => item.startsWith("sync-merge"))).toBe(false);
    expect(detached.some((item) => item.startsWith("sync-switch"))).toBe(true);
  });
});
