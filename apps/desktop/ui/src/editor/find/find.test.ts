import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import {
  applyTextEdits,
  closeFind,
  createFindBar,
  emptyFindSpec,
  escapeRegExp,
  findMatches,
  findNext,
  findOptionChord,
  findPanel,
  findPrevious,
  isValidFind,
  letterForKey,
  matchCountLabel,
  openFind,
  replacementEdits,
  type FindSpec,
  type KeyboardLayout,
} from ".";
import { panelState } from "./state";

const spec = (search: string, rest: Partial<FindSpec> = {}): FindSpec => ({ ...emptyFindSpec, search, ...rest });
const texts = (text: string, s: FindSpec) => findMatches(text, s).matches.map((m) => text.slice(m.from, m.to));

describe("findMatches", () => {
  it.each([
    ["plain text ignores case by default", "Cat cat CAT", spec("cat"), ["Cat", "cat", "CAT"]],
    ["match case", "Cat cat CAT", spec("cat", { caseSensitive: true }), ["cat"]],
    ["whole word", "cat concat cats cat.", spec("cat", { wholeWord: true }), ["cat", "cat"]],
    ["a plain \\n is a backslash and n", "a\\nb\nc", spec("\\n"), ["\\n"]],
    ["a regular expression", "x1 y22 z", spec("[a-z](\\d+)", { regexp: true }), ["x1", "y22"]],
    ["a regular expression reads \\n as a line break", "a\nb", spec("a\\nb", { regexp: true }), ["a\nb"]],
    ["empty matches are skipped", "axxb", spec("x*", { regexp: true }), ["xx"]],
    ["an invalid expression finds nothing", "a(b", spec("(", { regexp: true }), []],
    ["an empty search finds nothing", "abc", spec(""), []],
  ])("%s", (_name, text, s, expected) => {
    expect(texts(text, s)).toEqual(expected);
  });

  it("stops at the cap and says so only when a further match exists", () => {
    expect(findMatches("aaaa", spec("a"), 4)).toMatchObject({ capped: false });
    const capped = findMatches("aaaaa", spec("a"), 4);
    expect([capped.matches.length, capped.capped]).toEqual([4, true]);
  });

  it("judges validity", () => {
    expect([isValidFind(spec("(", { regexp: true })), isValidFind(spec("(")), isValidFind(spec("a+", { regexp: true }))]).toEqual([
      false,
      true,
      true,
    ]);
  });
});

describe("replacementEdits and applyTextEdits", () => {
  const run = (text: string, s: FindSpec) => applyTextEdits(text, replacementEdits(text, s));
  it.each([
    ["a plain replacement is inserted as written", "a-b", spec("-", { replace: "$1\\n" }), "a$1\\nb"],
    ["$1 followed by 0 with two groups", "ab", spec("(a)(b)", { regexp: true, replace: "$10" }), "a0"],
    ["$0 stays as written", "ab", spec("a", { regexp: true, replace: "$0" }), "$0b"],
    ["$$ gives one dollar", "ab", spec("a", { regexp: true, replace: "$$" }), "$b"],
    ["$& gives the match", "ab", spec("a", { regexp: true, replace: "[$&]" }), "[a]b"],
    ["a group that took no part is empty", "b", spec("(a)?b", { regexp: true, replace: "<$1>" }), "<>"],
    ["escapes in a regular-expression replacement", "a b", spec(" ", { regexp: true, replace: "\\t\\n\\\\" }), "a\t\n\\b"],
    ["no cap on replacements", "x".repeat(12000), spec("x", { replace: "y" }), "y".repeat(12000)],
  ])("%s", (_name, text, s, expected) => {
    expect(run(text, s)).toBe(expected);
  });

  it("applies edits in order of their starts whatever their order in the list", () => {
    expect(applyTextEdits("abcd", [{ from: 3, to: 4, insert: "D" }, { from: 0, to: 1, insert: "A" }])).toBe("AbcD");
  });

  it("escapes every special character", () => {
    expect(escapeRegExp(".*+?^${}()|[]\\x")).toBe("\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\x");
    expect(new RegExp(escapeRegExp("a.b(c)")).test("a.b(c)")).toBe(true);
  });
});

describe("option chords and the count label", () => {
  const cyrillic: KeyboardLayout = { keys: { KeyA: ["ф"], KeyC: ["с"], KeyW: ["ц"] } };
  const azerty: KeyboardLayout = { keys: { KeyA: ["q"], KeyQ: ["a"], KeyZ: ["w"], KeyC: ["c"], Digit1: ["&"] } };
  it.each([
    ["a US key without layout", "KeyC", null, "c"],
    ["a Cyrillic layout falls back to the physical key", "KeyC", cyrillic, "c"],
    ["a Latin layout follows the layout", "KeyZ", azerty, "w"],
    ["a Latin layout's non-letter key", "Digit1", azerty, null],
    ["an unknown code", "Digit1", null, null],
  ])("letterForKey: %s", (_name, code, layout, expected) => {
    expect(letterForKey(code, layout)).toBe(expected);
  });

  const key = (code: string, mods: Partial<KeyboardEvent> = {}) =>
    ({ code, altKey: true, shiftKey: false, metaKey: false, ctrlKey: false, ...mods }) as KeyboardEvent;
  it.each([
    [key("KeyC"), cyrillic, "caseSensitive"],
    [key("KeyW"), null, "wholeWord"],
    [key("KeyR"), null, "regexp"],
    [key("KeyC", { shiftKey: true }), null, null],
    [key("KeyC", { altKey: false }), null, null],
    [key("KeyX"), null, null],
  ])("findOptionChord %#", (event, layout, expected) => {
    expect(findOptionChord(event, layout)).toBe(expected);
  });

  it.each([
    [[0, null, false, false, false], ""],
    [[0, null, false, true, true], "Invalid pattern"],
    [[0, null, false, false, true], "No matches"],
    [[1, null, false, false, true], "1 match"],
    [[1, 1, false, false, true], "1 of 1"],
    [[12345, null, false, false, true], "12,345 matches"],
    [[10000, 1234, true, false, true], "1,234 of 10,000+"],
    [[10000, null, true, false, true], "10,000+ matches"],
  ] as const)("matchCountLabel %o", (args, expected) => {
    expect(matchCountLabel(args[0], args[1], args[2], args[3], args[4])).toBe(expected);
  });
});

describe("find panel", () => {
  let view: EditorView | null = null;
  afterEach(() => {
    view?.destroy();
    view = null;
    document.body.innerHTML = "";
  });

  function make(doc: string, selection = EditorSelection.cursor(0)) {
    view = new EditorView({
      state: EditorState.create({
        doc,
        selection,
        extensions: findPanel(createFindBar(() => ({ next: "Ctrl+G", previous: null, replace: null }), false)),
      }),
      parent: document.body,
    });
    return view;
  }
  const sel = (v: EditorView) => [v.state.selection.main.from, v.state.selection.main.to];
  const bar = () => document.querySelector(".find-bar") as HTMLElement;
  const status = () => document.getElementById("find-status")!.textContent;
  function type(input: HTMLInputElement, value: string) {
    input.value = value;
    input.dispatchEvent(new Event("input"));
  }

  it("opens with a short one-line selection as the search and focuses the find field", () => {
    const v = make("one two one", EditorSelection.range(8, 11));
    openFind(v, false);
    const input = bar().querySelector<HTMLInputElement>(".find-input")!;
    expect([input.value, document.activeElement === input, status()]).toEqual(["one", true, "2 of 2"]);
    expect(bar().querySelector(".find-replace-row")!.hasAttribute("inert")).toBe(true);
  });

  it("keeps the previous search when the selection is over 200 characters", () => {
    const long = "a".repeat(201);
    const v = make(`x ${long}`);
    openFind(v, false);
    panelState(v).setSpec(spec("x"));
    closeFind(v);
    v.dispatch({ selection: EditorSelection.range(2, 203) });
    openFind(v, false);
    expect(panelState(v).spec().search).toBe("x");
  });

  it("takes a 150-character line when opened again, escaped in regular-expression mode", () => {
    const line = "a.".repeat(75);
    const v = make(line);
    openFind(v, true);
    panelState(v).setSpec(spec("zzz", { regexp: true }));
    v.dispatch({ selection: EditorSelection.range(0, 150) });
    openFind(v, true);
    expect(panelState(v).spec().search).toBe(escapeRegExp(line));
    expect(bar().querySelector(".find-replace-row")!.hasAttribute("inert")).toBe(false);
  });

  it("selects the first match after the anchor, steps with wrapping and counts", () => {
    const v = make("cat dog cat dog cat", EditorSelection.cursor(5));
    openFind(v, false);
    type(bar().querySelector<HTMLInputElement>(".find-input")!, "cat");
    expect([sel(v), status()]).toEqual([[8, 11], "2 of 3"]);
    findNext(v);
    findNext(v);
    expect(sel(v)).toEqual([0, 3]);
    findPrevious(v);
    expect(sel(v)).toEqual([16, 19]);
    type(bar().querySelector<HTMLInputElement>(".find-input")!, "cow");
    expect([sel(v), status()]).toEqual([[5, 5], "No matches"]);
    expect(bar().querySelector(".find-field")!.classList.contains("missing")).toBe(true);
  });

  it("toggles an option with Alt+C in the bar and Escape closes the panel", () => {
    const v = make("Cat cat");
    openFind(v, false);
    panelState(v).setSpec(spec("cat"));
    expect(status()).toBe("1 of 2");
    bar().dispatchEvent(new KeyboardEvent("keydown", { code: "KeyC", key: "ç", altKey: true, bubbles: true }));
    expect([panelState(v).spec().caseSensitive, status()]).toEqual([true, "1 of 1"]);
    expect(bar().querySelector('[aria-label="Match case"]')!.getAttribute("aria-pressed")).toBe("true");
    bar().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(document.querySelector(".find-bar")).toBeNull();
  });

  it("shows Invalid pattern for a broken expression and disables stepping", () => {
    const v = make("a(b");
    openFind(v, false);
    panelState(v).setSpec(spec("(", { regexp: true }));
    expect(status()).toBe("Invalid pattern");
    expect(bar().querySelector(".find-input")!.getAttribute("aria-invalid")).toBe("true");
    expect(bar().querySelector<HTMLButtonElement>(".find-next")!.disabled).toBe(true);
  });

  it("replace steps to a match first, then replaces it and selects the next", () => {
    const v = make("a1 a2 a3");
    openFind(v, true);
    panelState(v).setSpec(spec("a(\\d)", { regexp: true, replace: "b$1" }));
    v.dispatch({ selection: EditorSelection.cursor(1) });
    panelState(v).replace();
    expect([v.state.doc.toString(), sel(v)]).toEqual(["a1 a2 a3", [3, 5]]);
    panelState(v).replace();
    expect([v.state.doc.toString(), sel(v)]).toEqual(["a1 b2 a3", [6, 8]]);
  });

  it("replace all reports every replacement, beyond the counting cap", () => {
    const v = make("x ".repeat(12000));
    openFind(v, true);
    panelState(v).setSpec(spec("x", { replace: "y" }));
    expect(status()).toBe("1 of 10,000+");
    const input = bar().querySelector<HTMLInputElement>(".find-replace-input")!;
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true }));
    expect(v.state.doc.toString()).toBe("y ".repeat(12000));
    expect(status()).toBe("Replaced 12,000 matches");
    expect(panelState(v).replaceAll()).toBe(0);
  });
});
