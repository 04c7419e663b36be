import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, NUMBER_RANGES, normalizeSettings, readSettings, steppedValue } from "./schema";
import { SettingsStore } from "./store";

function fromStorage(entries: Record<string, string>) {
  return readSettings((key) => entries[key] ?? null);
}

describe("normalisation", () => {
  it.each<[string, unknown, Partial<Record<string, unknown>>]>([
    ["a font size above the range is clamped", { editorFontSize: 30 }, { editorFontSize: 22 }],
    ["a font size stored as text takes the default", { editorFontSize: "16" }, { editorFontSize: 15.5 }],
    ["a number is clamped, not rounded", { editorLineHeight: 1.333 }, { editorLineHeight: 1.333 }],
    ["an infinite delay takes the default", { buildDelay: Number.POSITIVE_INFINITY }, { buildDelay: 150 }],
    ["a negative delay is clamped to 0", { buildDelay: -5 }, { buildDelay: 0 }],
    ["an unknown theme takes the default", { theme: "blue" }, { theme: "system" }],
    ["a boolean stored as text takes the default", { autosave: "false" }, { autosave: true }],
    ["dimParagraphs falls back to focusByDefault", { focusByDefault: false }, { dimParagraphs: false }],
    ["dimParagraphs itself wins over focusByDefault", { dimParagraphs: true, focusByDefault: false }, { dimParagraphs: true }],
    ["inlineRendering false means Source mode", { inlineRendering: false }, { editorMode: "source" }],
    ["inlineRendering true means Blocks mode", { inlineRendering: true }, { editorMode: "blocks" }],
    ["a valid editorMode wins over inlineRendering", { editorMode: "visual", inlineRendering: false }, { editorMode: "visual" }],
    ["a guide without a fingerprint is null", { guide: { dir: "/g" } }, { guide: null }],
    ["a whole guide is kept", { guide: { dir: "/g", fingerprint: "3:ab" } }, { guide: { dir: "/g", fingerprint: "3:ab" } }],
    ["a library with an unsafe id is null", { zoteroLibrary: { type: "user", id: 2 ** 60 } }, { zoteroLibrary: null }],
    ["a library with a fractional id is null", { zoteroLibrary: { type: "group", id: 1.5 } }, { zoteroLibrary: null }],
    ["a library of an unknown type is null", { zoteroLibrary: { type: "team", id: 4 } }, { zoteroLibrary: null }],
    ["a group library is kept", { zoteroLibrary: { type: "group", id: 42 } }, { zoteroLibrary: { type: "group", id: 42 } }],
    ["a non-finite update time is null", { updatesCheckedAt: "yesterday" }, { updatesCheckedAt: null }],
    ["shortcuts that are no object give {}", { shortcuts: ["Mod+B"] }, { shortcuts: {} }],
    [
      "shortcut entries that are neither text nor null are dropped, chords are normalised",
      { shortcuts: { bold: 5, italic: null, find: "Mod+Shift+Digit1" } },
      { shortcuts: { italic: null, find: "Mod+!" } },
    ],
    ["the old id source moves to editor-mode-next", { shortcuts: { source: "Mod+Alt+0" } }, { shortcuts: { "editor-mode-next": "Mod+Alt+0" } }],
    [
      "the old id source yields to an entry of editor-mode-next",
      { shortcuts: { source: "Mod+Alt+0", "editor-mode-next": null } },
      { shortcuts: { "editor-mode-next": null } },
    ],
  ])("%s", (_what, stored, expected) => {
    expect(normalizeSettings(stored)).toMatchObject(expected);
  });

  it("gives every key, with its default, for anything that is no record", () => {
    for (const value of [null, 5, "x", [1]]) expect(normalizeSettings(value)).toEqual(DEFAULT_SETTINGS);
  });
});

describe("reading storage", () => {
  it.each<[string, Record<string, string>, Partial<Record<string, unknown>>]>([
    ["the settings record", { settings: JSON.stringify({ theme: "dark" }), theme: "light" }, { theme: "dark" }],
    ["the older keys when settings is missing", { theme: "light", spellcheck: "false", "inline-rendering": "false" }, { theme: "light", spellcheck: false, editorMode: "source" }],
    ["the older keys when settings is damaged", { settings: "{not json", theme: "dark" }, { theme: "dark" }],
    ["defaults for older keys of the wrong kind", { theme: "sepia", spellcheck: "yes" }, { theme: "system", spellcheck: true }],
  ])("uses %s", (_what, entries, expected) => {
    expect(fromStorage(entries)).toMatchObject(expected);
  });
});

describe("stepped numbers", () => {
  it.each<[string, string, keyof typeof NUMBER_RANGES, number | null]>([
    ["1.333 line spacing", "1.333", "editorLineHeight", 1.35],
    ["a line spacing below the range", "0.4", "editorLineHeight", 1.3],
    ["a size between steps", "15.3", "editorFontSize", 15.5],
    ["a delay above the range", "2600", "buildDelay", 2000],
    ["a delay between steps", "174", "buildDelay", 150],
    ["text that is no number", "abc", "buildDelay", null],
  ])("%s", (_what, text, key, expected) => {
    expect(steppedValue(text, NUMBER_RANGES[key])).toBe(expected);
  });
});

describe("SettingsStore", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it("writes the whole record on update and restores a default deep-copied on reset", () => {
    const store = new SettingsStore();
    store.update("shortcuts", { bold: null });
    store.update("theme", "dark");
    expect(JSON.parse(localStorage.getItem("settings") as string)).toMatchObject({ theme: "dark", shortcuts: { bold: null }, autosave: true });
    store.reset("shortcuts");
    store.current.shortcuts.find = "Mod+J";
    expect(DEFAULT_SETTINGS.shortcuts).toEqual({});
    store.dispose();
  });

  it("follows a change the other window writes, and ignores other keys", () => {
    const store = new SettingsStore();
    const seen: string[] = [];
    store.subscribe(() => seen.push(store.current.theme));
    localStorage.setItem("settings", JSON.stringify({ theme: "light", editorFontSize: 40 }));
    window.dispatchEvent(new StorageEvent("storage", { key: "recent-projects" }));
    expect(seen).toEqual([]);
    window.dispatchEvent(new StorageEvent("storage", { key: "settings" }));
    expect(seen).toEqual(["light"]);
    expect(store.current.editorFontSize).toBe(22);
    store.dispose();
  });

  it("keeps working when storage refuses reads and writes", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const store = new SettingsStore();
    expect(store.current).toEqual(DEFAULT_SETTINGS);
    store.update("autosave", false);
    expect(store.current.autosave).toBe(false);
    store.dispose();
  });
});
