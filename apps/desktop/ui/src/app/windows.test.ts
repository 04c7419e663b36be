import { beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "../bridge/testing";
import { researchEntry } from "./entry";
import { concernsWindow, openSettingsInMain } from "./windowBridge";
import { chordToAccelerator, keyToCode } from "../commands/accelerator";
import { platformOf } from "./platform";

describe("the research window's entry", () => {
  it.each<[string, unknown, unknown]>([
    ["a full record", { project: "/p", title: "Notes", space: "library" }, { project: "/p", title: "Notes", space: "library" }],
    ["defaults for title and space", { project: "/p" }, { project: "/p", title: "Research", space: "project" }],
    ["an unknown space as project", { project: "/p", title: 3, space: "cloud" }, { project: "/p", title: "Research", space: "project" }],
    ["no record without a text project", { project: 7 }, null],
    ["nothing when absent", undefined, null],
  ])("reads %s", (_what, value, expected) => {
    expect(researchEntry(value)).toEqual(expected);
  });
});

describe("between windows", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell("research");
    shell.handle("research_focus_main", () => null);
  });

  it.each([
    ["its own change", { project: "/p", origin: "research", what: "cards" }, false],
    ["another project's change", { project: "/q", origin: "main", what: "cards" }, false],
    ["the other window's change of the same project", { project: "/p", origin: "main", what: "cards" }, true],
  ])("a window reacts to %s: %s", (_what, change, expected) => {
    expect(concernsWindow(change, "research", "/p")).toBe(expected);
  });

  it("focuses the main window before asking it to open Settings", async () => {
    await openSettingsInMain("zotero");
    expect(shell.calls.map((c) => c.name)).toEqual(["research_focus_main"]);
    expect(shell.emitted).toEqual([{ event: "vask://settings", payload: { section: "zotero" }, label: "main" }]);
  });
});

describe("accelerators and platforms", () => {
  it.each<[string, string | null]>([
    ["Mod+Shift+K", "Control+Shift+KeyK"],
    ["Mod+Alt+1", "Control+Alt+Digit1"],
    ["Ctrl+,", "Control+Comma"],
    ["Mod+Shift+ArrowUp", "Control+Shift+ArrowUp"],
    ["Alt+F12", "Alt+F12"],
    // No modifier, or Shift alone, would take the key from every other program.
    ["F12", null],
    ["Shift+K", null],
    // Only unshifted characters name a key; "!" is Shift+1 and is not guessed.
    ["Mod+!", null],
    ["Mod+К", null],
    ["nonsense", null],
  ])("%s registers as %s", (chord, accelerator) => {
    expect(chordToAccelerator(chord, null, false)).toBe(accelerator);
  });

  it("uses Command for Mod on macOS and the keyboard layer's key when it has one", () => {
    expect(chordToAccelerator("Mod+Shift+K", null, true)).toBe("Command+Shift+KeyK");
    const layout = { physicalKey: () => ({ code: "Semicolon", meta: false, ctrl: true, alt: false, shift: true }) };
    expect(chordToAccelerator("Mod+Shift+Ö", layout, false)).toBe("Control+Shift+Semicolon");
  });

  it.each<[string, string | null]>([
    ["k", "KeyK"],
    ["7", "Digit7"],
    ["F24", "F24"],
    ["PageUp", "PageUp"],
    ["[", "BracketLeft"],
    ["§", null],
    ["{", null],
    ["Ж", null],
  ])("key %s has the code %s", (key, code) => {
    expect(keyToCode(key)).toBe(code);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux"],
  ])("%s is %s", (agent, platform) => {
    expect(platformOf(agent)).toBe(platform);
  });
});
