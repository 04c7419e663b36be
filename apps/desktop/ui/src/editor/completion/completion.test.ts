import { CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { afterEach, describe, expect, it } from "vitest";
import { snippets } from "../snippets";
import { createLatexField, type LatexField } from "./field";
import { commandSource } from "./field";
import { languageServerSource, snippetSource, type CaretPosition, type ServerItem } from "./sources";

function contextAt(doc: string, explicit = false): CompletionContext {
  const state = EditorState.create({ doc });
  return new CompletionContext(state, doc.length, explicit);
}

function server(items: ServerItem[]) {
  const calls: [CaretPosition, string][] = [];
  const source = languageServerSource(() => async (position, before) => {
    calls.push([position, before]);
    return items;
  });
  return { source, calls };
}

const sectionItem: ServerItem = { label: "\\section", insert: "\\section", kind: "command", detail: "heading" };

describe("language-server source", () => {
  it.each([
    ["a command name", "x \\sec", false, true],
    ["a lone backslash", "\\", false, true],
    ["an open brace argument", "see \\ref{fig:", false, true],
    ["a plain word", "sec", false, false],
    ["a brace argument with a space", "\\cite{a b", false, false],
    ["a plain word asked for explicitly", "sec", true, true],
  ])("%s: asks the server %#", async (_name, text, explicit, asks) => {
    const { source, calls } = server([sectionItem]);
    await source(contextAt(text, explicit));
    expect(calls.length > 0).toBe(asks);
  });

  it("sends the 0-based line, the caret column and the text before the caret", async () => {
    const { source, calls } = server([sectionItem]);
    await source(contextAt("first\nab \\sec"));
    expect(calls).toEqual([[{ line: 1, character: 7 }, "ab \\sec"]]);
  });

  it("keeps the server's order through falling boosts and copies the fields", async () => {
    const items: ServerItem[] = [sectionItem, { label: "\\subsection", insert: "\\subsection", kind: "command" }];
    const result = (await server(items).source(contextAt("\\sec"))) as CompletionResult;
    expect(result.options.map((o) => [o.label, o.boost, o.apply, o.detail])).toEqual([
      ["\\section", -0, "\\section", "heading"],
      ["\\subsection", -0.5, "\\subsection", undefined],
    ]);
  });

  it.each([
    ["the run of name characters before the caret", "ab \\sec", [{ label: "section", insert: "section", kind: "command" }], 4],
    ["a label prefix with a colon", "\\ref{fig:pl", [{ label: "fig:plot", insert: "fig:plot", kind: "label" }], 5],
    [
      "the range of the first item that has one",
      "ab \\sec",
      [{ ...sectionItem }, { ...sectionItem, range: { start: { character: 1 }, end: { character: 7 } } }],
      1,
    ],
  ])("replaces from %s", async (_name, text, items, from) => {
    const result = (await server(items as ServerItem[]).source(contextAt(text))) as CompletionResult;
    expect(result.from).toBe(from);
    expect(result.validFor instanceof RegExp && result.validFor.test("fig:plot-2")).toBe(true);
  });

  it("gives nothing for an empty answer or an aborted request", async () => {
    expect(await server([]).source(contextAt("\\sec"))).toBeNull();
    const context = contextAt("\\sec");
    let release!: (items: ServerItem[]) => void;
    const pending = languageServerSource(() => () => new Promise((resolve) => (release = resolve)))(context);
    // What CodeMirror does when the user typed on before the answer came.
    (context as unknown as { abortListeners: null }).abortListeners = null;
    release([sectionItem]);
    expect(await pending).toBeNull();
  });

  it("is off without a request function", async () => {
    expect(await languageServerSource(() => null)(contextAt("\\sec"))).toBeNull();
  });
});

describe("snippet source", () => {
  const source = snippetSource(() => snippets);
  const labels = (text: string, explicit = false) =>
    (source(contextAt(text, explicit)) as CompletionResult | null)?.options.map((o) => o.label) ?? null;

  it.each([
    ["a trigger prefix", "see sec", false, ["sec"]],
    ["two letters matching several triggers", "su", false, ["subfig", "sub"]],
    ["the case of the typed word is ignored", "Fig", false, ["fig"]],
    ["one letter needs an explicit request", "f", false, null],
    ["one letter asked for explicitly matches labels", "q", true, ["eq", "ali"]],
    ["label words on an explicit request", "bullet", true, ["item"]],
    ["after a backslash", "\\fig", false, null],
    ["after an open brace", "{fig", false, null],
    ["after a slash", "a/fig", false, null],
    ["right after a letter", "xfig", false, null],
    ["right after a digit", "2fig", false, null],
  ])("%s", (_name, text, explicit, expected) => {
    expect(labels(text, explicit)).toEqual(expected);
  });

  it("offers each snippet below server items with its label as detail", () => {
    const result = source(contextAt("sec")) as CompletionResult;
    expect(result.options[0]).toMatchObject({ label: "sec", detail: "Section", boost: -1, kind: "snippet" });
    expect(result.from).toBe(0);
  });
});

describe("LaTeX source field", () => {
  let field: LatexField | null = null;
  afterEach(() => {
    field?.destroy();
    field = null;
  });

  const commands = [
    { command: "\\alpha", name: "alpha" },
    { command: "\\frac{a}{b}", name: "fraction", insert: "\\frac{}{}" },
    { command: "\\alpha", name: "duplicate" },
    { command: "none", name: "no command" },
  ];

  it.each([
    ["letters after a backslash", "x+\\al", false, ["\\alpha"]],
    ["a lone backslash typed", "\\", false, null],
    ["a lone backslash asked for", "\\", true, ["\\alpha", "\\frac"]],
    ["a plain word", "al", true, null],
  ])("command source: %s", (_name, text, explicit, expected) => {
    const result = commandSource(() => commands)(contextAt(text, explicit));
    expect(result?.options.map((o) => o.label) ?? null).toEqual(expected);
  });

  function make(multiline: boolean) {
    const events: string[] = [];
    const parent = document.createElement("div");
    document.body.append(parent);
    field = createLatexField({
      parent,
      doc: "a",
      commands: () => commands,
      multiline,
      onSubmit: () => events.push("submit"),
      onCancel: () => events.push("cancel"),
      onChange: (text) => events.push(`change:${text}`),
    });
    return events;
  }

  function press(key: string, modifiers: KeyboardEventInit = {}) {
    field!.view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...modifiers }));
  }

  it.each([
    [false, "Enter", {}, ["submit"]],
    [false, "Enter", { shiftKey: true }, ["change:a\n"]],
    [true, "Enter", {}, ["change:a\n"]],
    [true, "Enter", { shiftKey: true }, ["submit"]],
    [true, "Enter", { ctrlKey: true }, ["submit"]],
    [false, "Escape", {}, ["cancel"]],
  ])("multiline %s: %s %o gives %o", (multiline, key, modifiers, expected) => {
    const events = make(multiline);
    press(key, modifiers);
    expect(events).toEqual(expected);
  });

  it("starts with the caret at the end and replaces its text only when it differs", () => {
    const events = make(false);
    expect(field!.view.state.selection.main.head).toBe(1);
    field!.setValue("a");
    expect(events).toEqual([]);
    field!.setValue("\\beta");
    expect([field!.value(), field!.view.state.selection.main.head]).toEqual(["\\beta", 5]);
    expect(field!.view.contentDOM.getAttribute("aria-label")).toBe("Equation source");
  });

  it("applies \\frac{}{} with two empty tab stops", () => {
    make(false);
    const result = commandSource(() => commands)(contextAt("\\fr"))!;
    const option = result.options[0]!;
    const view = field!.view;
    view.dispatch({ changes: { from: 0, to: 1, insert: "\\fr" } });
    (option.apply as (v: typeof view, c: typeof option, f: number, t: number) => void)(view, option, 0, 3);
    expect(view.state.doc.toString()).toBe("\\frac{}{}");
    expect(view.state.selection.main.head).toBe(6);
  });
});
