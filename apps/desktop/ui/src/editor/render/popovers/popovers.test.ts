import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { MacroDefinition } from "../../definitions/scan";
import {
  citationEdits,
  citationNoteText,
  citationText,
  closeReferencePopover,
  dominantCitationCommand,
  macroHint,
  macroPopoverField,
  macroTitle,
  openReferencePopover,
  pickerKey,
  pointerMoved,
  readCallArguments,
  referencePopovers,
  safeBody,
  safeNote,
  showMacroPopover,
  type CiteItem,
  type PopoverItem,
  type SuggestionRow,
} from ".";

// jsdom lays out no text; the tooltip's measuring still asks for text rectangles.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

// Items the way the Visual model reports them, read with a small pattern for these fixtures.
function itemsOf(state: EditorState): PopoverItem[] {
  const text = state.doc.toString();
  const items: PopoverItem[] = [];
  for (const match of text.matchAll(/\\(cite[a-z]*\*?|parencite|ref|footnote)((?:\[[^\]]*\])*)\{((?:\\.|[^}\\])*)\}/g)) {
    const from = match.index;
    const to = from + match[0].length;
    const contentTo = to - 1;
    const contentFrom = contentTo - match[3]!.length;
    const command = match[1]!;
    if (command === "footnote") {
      items.push({ kind: "footnote", from, to, contentFrom, contentTo, number: items.filter((i) => i.kind === "footnote").length + 1 });
    } else if (command === "ref") {
      items.push({ kind: "ref", from, to, contentFrom, contentTo, command, labels: [match[3]!] });
    } else {
      const notes: { from: number; to: number }[] = [];
      const at = from + 1 + command.length;
      for (const bracket of match[2]!.matchAll(/\[([^\]]*)\]/g)) {
        notes.push({ from: at + bracket.index + 1, to: at + bracket.index + 1 + bracket[1]!.length });
      }
      items.push({ kind: "cite", from, to, contentFrom, contentTo, command, keys: match[3]!.split(",").filter(Boolean), notes });
    }
  }
  return items;
}

const citeAt = (doc: string) => itemsOf(EditorState.create({ doc })).find((item) => item.kind === "cite") as CiteItem;

describe("citation texts", () => {
  it.each([
    [["a", "b"], "", "cite", "\\cite{a,b}"],
    [["a"], "p. 3", "parencite", "\\parencite[p. 3]{a}"],
    [["a"], "50%", "cite", "\\cite[50\\%]{a}"],
    [["a"], "see [1]", "cite", "\\cite[see [1{]}]{a}"],
    [["a"], "x}", "cite", "\\cite[x\\}]{a}"],
    [["a"], "trailing \\", "cite", "\\cite[trailing ]{a}"],
  ])("%j with note %j as \\%s", (keys, note, command, text) => {
    expect(citationText(keys, note, command)).toBe(text);
  });

  it.each([
    ["\\cite{a} \\citep{b} \\citep{c}", "citep"],
    ["\\textcite{a} \\parencite{b}", "textcite"],
    ["\\citeauthor{a} \\citeauthor{b}", "cite"],
    ["no citations", "cite"],
  ])("the most used command of %j is %s", (text, command) => {
    expect(dominantCitationCommand(text)).toBe(command);
  });

  it.each([
    ["\\cite[see][p.~3]{k}", ["k"], "", "p.~3", "\\cite[see][]{k}"],
    ["\\cite[p.~3]{k}", ["k"], "", "p.~3", "\\cite{k}"],
    ["\\citet{k}", ["k"], "p. 7", "", "\\citet[p. 7]{k}"],
    ["\\cite*{k}", ["k"], "p. 7", "", "\\cite*[p. 7]{k}"],
    ["\\cite{a, b}", ["a", "b"], "", "", "\\cite{a,b}"],
    ["\\cite{a}", ["a", "c"], "", "", "\\cite{a,c}"],
    ["\\cite[p. 1]{a}", ["a"], "50% off]", "p. 1", "\\cite[50\\% off{]}]{a}"],
  ])("%j with keys %j and note %j", (doc, keys, note, initial, result) => {
    const state = EditorState.create({ doc });
    const changes = citationEdits(state, citeAt(doc), keys, note, initial);
    expect(state.update({ changes }).state.doc.toString()).toBe(result);
  });

  it.each([
    ["pp.~3--5", "pp. 3\u20135"],
    ["\\pno~12", "12"],
    ["{see}\\ also\\,this", "see also this"],
    ["\\ed\\ 2", "second edition 2"],
  ])("note %j reads %j", (text, shown) => {
    const definitions = new Map([["ed", { name: "ed", body: "second edition", arity: 0, path: "", offset: 0, line: 1 }]]);
    expect(citationNoteText(text, definitions)).toBe(shown);
  });
});

describe("what popover text may write", () => {
  it.each([
    ["knuth84", "knuth84"],
    [" a b,{c}%\\d", "abcd"],
  ])("key %j is kept as %j", (raw, key) => {
    expect(pickerKey(raw)).toBe(key);
  });

  it.each([
    ["plain", "plain"],
    ["a } b", "a \\} b"],
    ["{open", "{open}"],
    ["x % note", "x % note\n"],
    ["x % {note\ny", "x % {note\ny"],
    ["{a % }", "{a % }\n}"],
    ["50\\% done", "50\\% done"],
    ["ends \\", "ends "],
  ])("body %j is written as %j", (text, written) => {
    expect(safeBody(text)).toBe(written);
  });

  it("leaves escaped characters of a note alone", () => {
    expect(safeNote("\\%\\]\\{")).toBe("\\%\\]\\{");
  });
});

describe("macro titles and the pointer test", () => {
  const plain: MacroDefinition = { name: "R", body: "\\mathbb{R}", arity: 0, path: "macros.tex", offset: 0, line: 4 };
  const withArgs: MacroDefinition = { ...plain, name: "vect", arity: 1 };
  const open = () => {};
  const edit = () => {};

  it.each([
    [plain, { editDefinition: edit }, "Click to edit"],
    [withArgs, { editDefinition: edit }, "Click for details"],
    [plain, {}, "Click for details"],
    [plain, { editDefinition: edit, openDefinition: open }, "Click to edit \u00b7 Ctrl-click to open the definition"],
  ])("hint %#", (definition, context, hint) => {
    expect(macroHint(definition, context)).toBe(hint);
  });

  it("titles a macro with its place and marks an empty one", () => {
    expect(macroTitle("R", plain, {}, true)).toBe("\\R \u00b7 macros.tex:4 \u00b7 empty\nClick for details");
  });

  it("reports movement only after a first event and only for a new position", () => {
    const moved = pointerMoved();
    expect([
      moved({ screenX: 1, screenY: 1 }),
      moved({ screenX: 1, screenY: 1 }),
      moved({ screenX: 2, screenY: 1 }),
    ]).toEqual([false, false, true]);
  });

  it.each([
    ["{a} [b]  {c\\}} rest", ["a", "b", "c\\}"]],
    ["{a}\n{b}", ["a"]],
    ["{a {nested}}", ["a {nested}"]],
    ["{open", []],
  ])("call arguments of %j", (text, args) => {
    expect(readCallArguments(text, 0)).toEqual(args);
  });
});

const sources: SuggestionRow[] = [
  { key: "knuth84", title: "The TeXbook", detail: "Knuth 1984" },
  { key: "lamport94", title: "LaTeX", detail: "Lamport 1994" },
  { key: "evil", title: "<img src=x onerror=alert(1)>", detail: "" },
];
const labels: SuggestionRow[] = [
  { key: "fig:a", title: "Figure 1", detail: "" },
  { key: "fig:b", title: "Figure 2", detail: "" },
];
const filter = (rows: SuggestionRow[], query: string) =>
  rows.filter((row) => `${row.key} ${row.title}`.toLowerCase().includes(query.toLowerCase()));

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

function mount(doc: string, extras: { reveal?: boolean } = {}) {
  const parent = document.createElement("div");
  document.body.append(parent);
  const reveal = vi.fn();
  const popovers = referencePopovers({
    items: itemsOf,
    references: () => ({ citations: (q) => filter(sources, q), labels: (q) => filter(labels, q) }),
    context: () => ({ citation: (key) => (key === "knuth84" ? "Knuth 1984" : null), label: () => null }),
    ...(extras.reveal ? { reveal } : {}),
  });
  const view = new EditorView({ parent, state: EditorState.create({ doc, extensions: [popovers.extension, macroPopoverField] }) });
  cleanup = () => {
    view.destroy();
    parent.remove();
  };
  const popover = () => parent.querySelector(".cm-visual-popover") as HTMLElement | null;
  const search = () => parent.querySelector(".cm-visual-search") as HTMLInputElement;
  const typeIn = (input: HTMLInputElement | HTMLTextAreaElement, text: string) => {
    input.value = text;
    input.dispatchEvent(new Event("input"));
  };
  const key = (target: Element, key: string, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event;
  };
  const open = (kind: "cite" | "ref" | "footnote" | "insert", from: number, to: number) =>
    view.dispatch({ effects: openReferencePopover.of({ kind, from, to }) });
  const texts = (selector: string) => [...parent.querySelectorAll(selector)].map((node) => node.textContent);
  return { view, parent, popover, search, typeIn, key, open, texts, reveal, field: popovers.field };
}

describe("the citation and reference picker", () => {
  it("chooses the one result on Enter, then writes the document's most used command", () => {
    const doc = "\\parencite{x} and \\parencite{y}. See @";
    const m = mount(doc);
    m.open("insert", doc.length - 1, doc.length);
    expect(m.popover()!.getAttribute("aria-label")).toBe("Insert citation");
    m.typeIn(m.search(), "knu");
    expect(m.texts(".cm-visual-result-key")).toEqual(["knuth84"]);
    m.key(m.search(), "Enter");
    expect(m.texts(".cm-visual-token-key")).toEqual(["knuth84"]);
    expect(m.texts(".cm-visual-token-label")).toEqual(["Knuth 1984"]);
    expect(m.view.state.doc.toString()).toBe(doc);
    m.key(m.search(), "Enter");
    expect(m.view.state.doc.toString()).toBe(`${doc.slice(0, -1)}\\parencite{knuth84}`);
    expect(m.view.state.selection.main.head).toBe(m.view.state.doc.length);
    expect(m.popover()).toBeNull();
  });

  it.each([
    ["adds a typed key that is not in the bibliography, without what would break it", "new key,{x}%", {}, ["newkeyx"], null],
    ["adds the key and commits at once on Ctrl+Enter", "smith", { ctrlKey: true }, null, "\\cite{smith} @"],
  ])("%s", (_name, typed, init, tokens, result) => {
    const m = mount("@ @");
    m.open("insert", 0, 1);
    m.typeIn(m.search(), typed);
    expect(m.texts(".cm-visual-empty")).toEqual(["No matching sources. Return adds this key."]);
    m.key(m.search(), "Enter", init);
    if (tokens) expect(m.texts(".cm-visual-token-key")).toEqual(tokens);
    if (result) expect(m.view.state.doc.toString()).toBe(result);
  });

  it("removes the last key on Backspace in the empty input and switches to references on Tab", () => {
    const m = mount("@");
    m.open("insert", 0, 1);
    m.typeIn(m.search(), "lamport");
    m.key(m.search(), "Enter");
    expect(m.key(m.search(), "Tab").defaultPrevented).toBe(false);
    m.key(m.search(), "Backspace");
    expect(m.texts(".cm-visual-token-key")).toEqual([]);
    expect(m.key(m.search(), "Tab").defaultPrevented).toBe(true);
    expect(m.popover()!.getAttribute("aria-label")).toBe("Insert reference");
    expect(m.search().placeholder).toBe("Search labels");
    expect((m.parent.querySelector(".cm-visual-note-row") as HTMLElement).hidden).toBe(true);
    m.key(m.search(), "ArrowDown");
    m.key(m.search(), "Enter");
    m.key(m.search(), "Enter");
    expect(m.view.state.doc.toString()).toBe("\\ref{fig:b}");
  });

  it.each([
    ["cite", "", 0, "Every source is already cited here"],
    ["cite", "", -1, "No sources in the bibliography yet"],
    ["ref", "zzz", 0, "No matching labels. Return uses this label."],
    ["ref", "", -1, "No labels yet"],
  ] as const)("in %s mode with query %j shows the right empty line", async (mode, query, keys, message) => {
    const { emptyResultsMessage } = await import("./picker");
    expect(emptyResultsMessage(mode, query, keys + 1)).toBe(message);
  });

  it("replaces a reference's label with the one chosen", () => {
    const doc = "See \\ref{fig:a}.";
    const m = mount(doc);
    m.open("ref", 4, 15);
    expect(m.popover()!.getAttribute("aria-label")).toBe("Edit reference");
    expect(m.texts(".cm-visual-token-key")).toEqual(["fig:a"]);
    m.typeIn(m.search(), "fig");
    m.key(m.search(), "Enter");
    expect(m.texts(".cm-visual-token-key")).toEqual(["fig:b"]);
    m.key(m.search(), "Enter");
    expect(m.view.state.doc.toString()).toBe("See \\ref{fig:b}.");
    expect(m.view.state.selection.main.head).toBe(15);
  });

  it("edits the note and deletes a citation whose keys were all removed", () => {
    const doc = "A \\cite[p.~3]{knuth84,lamport94} b";
    const m = mount(doc);
    m.open("cite", 2, 32);
    const note = m.parent.querySelector(".cm-visual-note") as HTMLInputElement;
    expect(note.value).toBe("p.~3");
    m.typeIn(note, "50%");
    m.key(note, "Enter");
    expect(m.view.state.doc.toString()).toBe("A \\cite[50\\%]{knuth84,lamport94} b");
    m.open("cite", 2, 33);
    for (const remove of m.parent.querySelectorAll(".cm-visual-token-remove")) {
      remove.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    }
    m.key(m.search(), "Enter", { ctrlKey: true });
    expect(m.view.state.doc.toString()).toBe("A  b");
  });

  it("selects the item on Escape and leaves it unchanged", () => {
    const doc = "A \\cite{knuth84} b";
    const m = mount(doc);
    m.open("cite", 2, 16);
    m.typeIn(m.search(), "lam");
    m.key(m.search(), "Escape");
    expect(m.view.state.doc.toString()).toBe(doc);
    expect(m.view.state.selection.main).toMatchObject({ from: 2, to: 16 });
    expect(m.popover()).toBeNull();
  });

  it("shows titles from the bibliography as text", () => {
    const m = mount("@");
    m.open("insert", 0, 1);
    m.typeIn(m.search(), "evil");
    const title = m.parent.querySelector(".cm-visual-result-title")!;
    expect(title.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(m.parent.querySelector(".cm-visual-popover img")).toBeNull();
  });

  it("offers Edit as LaTeX only for an existing item with a reveal callback", () => {
    const m = mount("\\cite{knuth84}", { reveal: true });
    m.open("insert", 0, 1);
    m.view.dispatch({ effects: closeReferencePopover.of(null) });
    m.open("cite", 0, 14);
    const link = m.parent.querySelector(".cm-visual-popover-link") as HTMLButtonElement;
    expect(link.hidden).toBe(false);
    link.click();
    expect(m.reveal).toHaveBeenCalledWith(m.view, 0, 14);
    expect(m.popover()).toBeNull();
  });

  it.each([
    ["a selection outside the target", (view: EditorView) => view.dispatch({ selection: EditorSelection.cursor(0) })],
    ["an edit that removes the item", (view: EditorView) => view.dispatch({ changes: { from: 2, to: 3 } })],
  ])("closes on %s without writing", (_name, act) => {
    const doc = "A \\cite{knuth84} b";
    const m = mount(doc);
    m.open("cite", 2, 16);
    act(m.view);
    expect(m.view.state.field(m.field)).toBeNull();
    expect(m.popover()).toBeNull();
  });

  it("follows its item through an edit before it", () => {
    const m = mount("A \\cite{knuth84} b");
    m.open("cite", 2, 16);
    m.view.dispatch({ changes: { from: 0, insert: "New " } });
    expect(m.view.state.field(m.field)!.target).toMatchObject({ from: 6, to: 20 });
    expect(m.popover()).not.toBeNull();
  });
});

describe("the footnote popover", () => {
  it.each([
    ["joins blank lines into one line break", "Line one\n\n\nLine two", "Line one\nLine two"],
    ["escapes a closing brace that would end the footnote", "a } b", "a \\} b"],
    ["keeps a comment on the last line off the closing brace", "see % why", "see % why\n"],
  ])("%s", (_name, typed, written) => {
    const doc = "Text\\footnote{Old note}.";
    const m = mount(doc);
    m.open("footnote", 4, 23);
    expect(m.popover()!.getAttribute("aria-label")).toBe("Footnote 1");
    const area = m.parent.querySelector(".cm-visual-note-text") as HTMLTextAreaElement;
    expect(area.value).toBe("Old note");
    m.typeIn(area, typed);
    expect(m.key(area, "Enter", { shiftKey: true }).defaultPrevented).toBe(false);
    m.key(area, "Enter");
    const text = m.view.state.doc.toString();
    expect(text).toBe(`Text\\footnote{${written}}.`);
    expect(m.view.state.selection.main).toMatchObject({ from: 4, to: text.length - 1 });
    expect(m.popover()).toBeNull();
  });

  it("writes nothing on Escape", () => {
    const doc = "Text\\footnote{Old note}.";
    const m = mount(doc);
    m.open("footnote", 4, 23);
    m.typeIn(m.parent.querySelector(".cm-visual-note-text") as HTMLTextAreaElement, "changed");
    m.key(m.parent.querySelector(".cm-visual-note-text")!, "Escape");
    expect(m.view.state.doc.toString()).toBe(doc);
  });
});

describe("the macro popover", () => {
  const definition = (body: string, arity = 0): MacroDefinition => ({ name: "title", body, arity, path: "main.tex", offset: 0, line: 3 });

  it("edits a two-line value in a two-row text area and saves on Enter", () => {
    const edit = vi.fn();
    const m = mount("A \\title{} b");
    showMacroPopover(m.view, 2, 8, definition("First\nSecond"), { editDefinition: edit }, true);
    const popover = m.parent.querySelector(".cm-visual-popover-macro")!;
    expect(popover.getAttribute("aria-label")).toBe("Edit \\title");
    expect(m.texts(".cm-visual-macro-place")).toEqual(["main.tex:3"]);
    const value = popover.querySelector("textarea.cm-visual-macro-value") as HTMLTextAreaElement;
    expect(value.rows).toBe(2);
    expect(value.classList.contains("cm-visual-macro-code")).toBe(true);
    expect(m.texts(".cm-visual-popover-hint")).toEqual(["\u21e7\u21b5 adds a line, \u21b5 saves, esc cancels"]);
    m.typeIn(value, "First\nSecond % note");
    expect(m.key(value, "Enter", { shiftKey: true }).defaultPrevented).toBe(false);
    expect(edit).not.toHaveBeenCalled();
    m.key(value, "Enter");
    expect(edit).toHaveBeenCalledWith(definition("First\nSecond"), "First\nSecond % note\n");
    expect(m.view.state.selection.main.head).toBe(8);
    expect(m.view.state.field(macroPopoverField)).toBeNull();
  });

  it("saves nothing when the value is unchanged, and cancels on Escape selecting the macro again", () => {
    const edit = vi.fn();
    const m = mount("A \\title b");
    showMacroPopover(m.view, 2, 8, definition("Plain"), { editDefinition: edit }, true);
    const value = m.parent.querySelector("input.cm-visual-macro-value") as HTMLInputElement;
    expect(value.spellcheck).toBe(true);
    expect(m.texts(".cm-visual-popover-hint")).toEqual(["\u21b5 saves, esc cancels"]);
    m.key(value, "Escape");
    expect(edit).not.toHaveBeenCalled();
    expect(m.view.state.selection.main).toMatchObject({ from: 2, to: 8 });
  });

  it("shows the arguments and body of a macro with parameters, as text", () => {
    const m = mount("\\title{<b>x</b>}[] y");
    const opened = vi.fn();
    showMacroPopover(m.view, 0, 18, definition("\\textbf{#1}", 2), { openDefinition: opened }, false);
    expect(m.parent.querySelector(".cm-visual-popover-macro")!.getAttribute("aria-label")).toBe("\\title");
    expect(m.texts(".cm-visual-macro-arg-name")).toEqual(["#1", "#2"]);
    expect(m.texts(".cm-visual-macro-arg")).toEqual(["<b>x</b>", " "]);
    expect(m.parent.querySelector(".cm-visual-macro-arg b")).toBeNull();
    expect(m.texts(".cm-visual-macro-body")).toEqual(["\\textbf{#1}"]);
    (m.parent.querySelector(".cm-visual-popover-link") as HTMLButtonElement).click();
    expect(opened).toHaveBeenCalledTimes(1);
    expect(m.view.state.field(macroPopoverField)).toBeNull();
  });

  it("closes when a selection is made by the user", () => {
    const m = mount("A \\title b");
    showMacroPopover(m.view, 2, 8, definition("Plain"), {}, false);
    expect(m.view.state.field(macroPopoverField)).not.toBeNull();
    m.view.dispatch({ selection: EditorSelection.cursor(0), userEvent: "select.pointer" });
    expect(m.view.state.field(macroPopoverField)).toBeNull();
  });
});

describe("focus leaving a popover", () => {
  const frame = () => new Promise((resolve) => setTimeout(resolve, 50));

  it("saves the picker's keys when focus moves to a control outside the editor", async () => {
    const m = mount("A \\cite{knuth84} b");
    m.open("cite", 2, 16);
    m.search().focus();
    m.typeIn(m.search(), "lam");
    m.key(m.search(), "Enter");
    const outside = document.createElement("button");
    document.body.append(outside);
    outside.focus();
    await frame();
    expect(m.view.state.doc.toString()).toBe("A \\cite{knuth84,lamport94} b");
    expect(m.popover()).toBeNull();
    outside.remove();
  });

  it("saves the macro's value when focus moves outside", async () => {
    const edit = vi.fn();
    const m = mount("A \\title b");
    showMacroPopover(m.view, 2, 8, { name: "title", body: "Old", arity: 0, path: "", offset: 0, line: 1 }, { editDefinition: edit }, false);
    const value = m.parent.querySelector(".cm-visual-macro-value") as HTMLInputElement;
    value.focus();
    m.typeIn(value, "New");
    const outside = document.createElement("button");
    document.body.append(outside);
    outside.focus();
    await frame();
    expect(edit).toHaveBeenCalledWith(expect.objectContaining({ name: "title" }), "New");
    outside.remove();
  });
});
