import { nextSnippetField, snippet } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { indentUnit } from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { snippets, snippetTemplate } from "./table";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

function expand(body: string): EditorView {
  view = new EditorView({ state: EditorState.create({ doc: "", extensions: indentUnit.of("\t") }), parent: document.body });
  snippet(snippetTemplate(body))(view, { label: "x" }, 0, 0);
  return view;
}

function selected(v: EditorView): string {
  const { from, to } = v.state.selection.main;
  return v.state.sliceDoc(from, to);
}

// The text CodeMirror inserts: each field shows its name, an empty field nothing.
function expected(body: string): string {
  return body.replace(/\$\{([^}]*)\}/g, "$1");
}

function fieldNames(body: string): string[] {
  return [...body.matchAll(/\$\{([^}]*)\}/g)].map((m) => m[1]!);
}

describe("snippet table", () => {
  it("holds 22 snippets with distinct ids and triggers", () => {
    expect(snippets).toHaveLength(22);
    expect(new Set(snippets.map((s) => s.id)).size).toBe(22);
    expect(new Set(snippets.map((s) => s.trigger)).size).toBe(22);
  });

  it.each(snippets.map((s) => [s.id, s] as const))("%s expands with its fields in order", (_id, entry) => {
    const v = expand(entry.body);
    expect(v.state.doc.toString()).toBe(expected(entry.body));
    // Named fields come first in order of appearance; the first tab stop is the first field.
    const names = fieldNames(entry.body);
    expect(selected(v)).toBe(names[0]);
    const seen: string[] = [selected(v)];
    while (nextSnippetField(v)) seen.push(selected(v));
    expect(seen.filter((name) => name !== "")).toEqual(names.filter((name) => name !== ""));
  });

  it("selects file, then caption, then label in the figure", () => {
    const v = expand(snippets.find((s) => s.trigger === "fig")!.body);
    expect(selected(v)).toBe("file");
    nextSnippetField(v);
    expect(selected(v)).toBe("caption");
    nextSnippetField(v);
    expect(selected(v)).toBe("label");
  });

  it("puts language=Python into the listing with Python selected first", () => {
    const v = expand(snippets.find((s) => s.id === "listing")!.body);
    expect(v.state.doc.line(1).text).toBe("\\begin{lstlisting}[language=Python, caption={caption}]");
    expect(selected(v)).toBe("Python");
  });

  it.each([
    ["an escaped brace survives", "\\{${x}\\}", "\\\\{${x}\\\\}"],
    ["other backslashes stay", "\\frac{${}}{${}}", "\\frac{${}}{${}}"],
  ])("snippetTemplate: %s", (_name, body, template) => {
    expect(snippetTemplate(body)).toBe(template);
  });

  it("keeps an escaped LaTeX brace when expanded", () => {
    expect(expand("\\left\\{ ${x} \\right\\}").state.doc.toString()).toBe("\\left\\{ x \\right\\}");
  });
});
