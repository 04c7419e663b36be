import { describe, expect, it } from "vitest";
import { chordLabel, normalizeStoredChord, parseChord } from "./chord";
import { bestChord, chordCandidates, type KeyPress } from "./keyPress";
import { assignChord, bindingOf, matchCommand, resetChord } from "./bindings";
import { COMMANDS, GROUP_ORDER } from "./table";

function press(code: string, key: string, mods: string = "", altGraph = false): KeyPress {
  return {
    code,
    key,
    ctrlKey: mods.includes("c"),
    altKey: mods.includes("a"),
    shiftKey: mods.includes("s"),
    metaKey: mods.includes("m"),
    getModifierState: (name) => name === "AltGraph" && altGraph,
  };
}

describe("chord texts", () => {
  it.each([
    ["Mod+Shift+ArrowUp", "Ctrl+Shift+Up"],
    ["Mod+,", "Ctrl+,"],
    ["F12", "F12"],
    ["Mod+Alt+Shift+E", "Ctrl+Alt+Shift+E"],
    ["Mod+Enter", "Ctrl+Enter"],
    ["Mod+Escape", "Ctrl+Esc"],
    ["Alt+PageDown", "Alt+Page Down"],
    ["Mod+Shift+Backspace", "Ctrl+Shift+Backspace"],
    ["Mod++", "Ctrl++"],
    ["Shift+Mod+K", "Shift+Mod+K"],
  ])("%s shows as %s", (chord, label) => {
    expect(chordLabel(chord)).toBe(label);
  });

  it.each([["Shift+Mod+K"], ["Mod+Mod+K"], ["Mod+Hyper+K"], ["Mod+Shift+"], [""], ["Mod+Banana"]])(
    "%j is no chord",
    (text) => {
      expect(parseChord(text)).toBeNull();
    },
  );

  it.each([
    ["Mod+Shift+Digit1", "Mod+!"],
    ["Mod+Digit1", "Mod+1"],
    ["Mod+KeyB", "Mod+B"],
    ["Mod+Shift+KeyB", "Mod+Shift+B"],
    ["Mod+Alt+Slash", "Mod+Alt+/"],
    ["Mod+Shift+Equal", "Mod++"],
    ["Mod+Shift+B", "Mod+Shift+B"],
    ["not a chord", "not a chord"],
  ])("the stored chord %s normalises to %s", (stored, normal) => {
    expect(normalizeStoredChord(stored)).toBe(normal);
  });
});

describe("chords of a key press", () => {
  it.each<[string, KeyPress, string[]]>([
    ["Ctrl+B", press("KeyB", "b", "c"), ["Mod+B"]],
    ["Ctrl+Shift+B", press("KeyB", "B", "cs"), ["Mod+Shift+B"]],
    ["Ctrl+Shift+1 on US", press("Digit1", "!", "cs"), ["Mod+!"]],
    ["Ctrl+Alt+Shift+E", press("KeyE", "E", "cas"), ["Mod+Alt+Shift+E"]],
    ["Ctrl+R on a Russian layout", press("KeyR", "к", "c"), ["Mod+К", "Mod+R"]],
    ["Ctrl+Shift+R on a Russian layout", press("KeyR", "К", "cs"), ["Mod+Shift+К", "Mod+Shift+R"]],
    ["Ctrl+1 on a Russian layout", press("Digit1", "1", "c"), ["Mod+1"]],
    ["Ctrl+Shift+ArrowUp", press("ArrowUp", "ArrowUp", "cs"), ["Mod+Shift+ArrowUp"]],
    ["F12 alone", press("F12", "F12"), ["F12"]],
    ["Shift+F5", press("F5", "F5", "s"), ["Shift+F5"]],
    ["Escape alone", press("Escape", "Escape"), []],
    ["Ctrl+NumpadEnter", press("NumpadEnter", "Enter", "c"), ["Mod+Enter"]],
    ["Ctrl+Space", press("Space", " ", "c"), ["Mod+Space"]],
    ["a letter without Control", press("KeyB", "b"), []],
    ["Alt+B without Control", press("KeyB", "b", "a"), []],
    ["Control alone", press("ControlLeft", "Control", "c"), []],
    ["no code and no key", press("", ""), []],
    ["a named key without a code", press("", "Enter", "c"), ["Mod+Enter"]],
    ["AltGr+E typing the euro sign", press("KeyE", "€", "ca", true), []],
    ["AltGr+Q typing @ on a German layout", press("KeyQ", "@", "ca", true), []],
    ["Ctrl+Alt+E with AltGraph state but the plain letter", press("KeyE", "e", "ca", true), ["Mod+Alt+E"]],
    ["a held Meta key", press("KeyB", "b", "cm"), []],
    ["a private-use key value", press("KeyB", "\uF700", "c"), ["Mod+B"]],
  ])("%s", (_what, keyPress, chords) => {
    expect(chordCandidates(keyPress).map((c) => c.chord)).toEqual(chords);
  });

  it.each<[string, KeyPress, string | null]>([
    ["the Latin character", press("KeyB", "b", "c"), "Mod+B"],
    ["the US fallback for a Cyrillic letter", press("KeyR", "к", "c"), "Mod+R"],
    ["nothing for a lone modifier", press("ShiftLeft", "Shift", "s"), null],
  ])("records %s", (_what, keyPress, chord) => {
    expect(bestChord(keyPress)).toBe(chord);
  });
});

describe("matching and binding edits", () => {
  it.each<[string, KeyPress, Record<string, string | null>, unknown]>([
    ["Ctrl+R runs build", press("KeyR", "r", "c"), {}, { kind: "command", id: "build" }],
    ["Ctrl+R on a Russian layout runs build", press("KeyR", "к", "c"), {}, { kind: "command", id: "build" }],
    ["Ctrl+C is reserved", press("KeyC", "c", "c"), {}, { kind: "reserved", label: "Copy" }],
    ["an override wins", press("KeyJ", "j", "c"), { build: "Mod+J" }, { kind: "command", id: "build" }],
    ["a removed chord matches nothing", press("KeyR", "r", "c"), { build: null }, null],
    ["Ctrl+, opens settings", press("Comma", ",", "c"), {}, { kind: "command", id: "settings" }],
    ["an unparsable stored chord never matches", press("KeyT", "t", "c"), { build: "Mod+Tee" }, null],
    ["Ctrl+Alt+1 picks source mode", press("Digit1", "1", "ca"), {}, { kind: "command", id: "editor-mode-source" }],
  ])("%s", (_what, keyPress, shortcuts, expected) => {
    const match = matchCommand(keyPress, shortcuts);
    if (expected === null) expect(match).toBeNull();
    else expect(match).toMatchObject(expected as object);
  });

  it("moves a chord from the command that had it", () => {
    const outcome = assignChord("find", "Mod+B", {});
    expect(outcome).toEqual({ kind: "assigned", shortcuts: { bold: null, find: "Mod+B" }, movedFrom: ["bold"] });
  });

  it("refuses a reserved chord and names its owner", () => {
    expect(assignChord("find", "Mod+C", {})).toEqual({ kind: "refused", chord: "Mod+C", label: "Copy" });
  });

  it("drops the override when the chord given is the default", () => {
    expect(assignChord("build", "Mod+R", { build: "Mod+J" })).toMatchObject({ shortcuts: {} });
  });

  it("takes the default back on reset and leaves the other holder without a chord", () => {
    const moved = assignChord("find", "Mod+B", {});
    if (moved.kind !== "assigned") throw new Error("expected an assignment");
    const reset = resetChord("bold", moved.shortcuts);
    expect(bindingOf("bold", reset)).toBe("Mod+B");
    expect(bindingOf("find", reset)).toBeNull();
  });

  it("keeps the table's ids unique and every group in the editor's order", () => {
    expect(new Set(COMMANDS.map((c) => c.id)).size).toBe(COMMANDS.length);
    for (const c of COMMANDS) expect(GROUP_ORDER).toContain(c.group);
    for (const c of COMMANDS) if (c.chord) expect(parseChord(c.chord)).not.toBeNull();
  });
});
