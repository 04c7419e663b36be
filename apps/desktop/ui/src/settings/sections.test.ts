import { describe, expect, it } from "vitest";
import { normalizeQuery, searchRows } from "./sections";
import { shortcutsMatch } from "../commands/ShortcutEditor";

describe("settings search", () => {
  it.each<[string, string, boolean, Record<string, string[]>]>([
    ["battery finds the delay only", "battery", false, { building: ["buildDelay"] }],
    ["every word must occur", "line height", false, { editor: ["lineHeight"] }],
    ["the updates row stays hidden while the updater is off", "upgrade", false, {}],
    ["the updates row shows with the updater on", "upgrade", true, { general: ["updates"] }],
    ["case and outer blanks are ignored", "  PANDOC ", false, { building: ["pandoc"] }],
    ["a word can match in several sections", "focus", false, { general: ["autosave"], editor: ["dim"] }],
  ])("%s", (_what, query, updaterEnabled, expected) => {
    expect(Object.fromEntries(searchRows(normalizeQuery(query), updaterEnabled))).toEqual(expected);
  });

  it.each([
    ["a command label", "bold", true],
    ["a shown chord", "ctrl+alt+p", true],
    ["a fixed editor chord's label", "completions", true],
    ["a canvas text", "pinch", true],
    ["the updates command while the updater is off", "check for updates", false],
    ["nothing", "zzzz", false],
  ])("the shortcut section matches %s: %s", (_what, query, expected) => {
    expect(shortcutsMatch(query, {}, false)).toBe(expected);
  });
});
