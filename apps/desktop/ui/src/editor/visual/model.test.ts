import { syntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { parsedState, completeTree } from "../testing";
import { describe, expect, it } from "vitest";
import type { DefinitionsMap, MacroDefinition } from "../definitions/scan";
import { latexSupport } from "../grammar/language";
import { bibliographyScope, buildVisualItems, type VisualBuildOptions } from "./model";
import type { VisualItem } from "./types";

function stateOf(doc: string): EditorState {
  return parsedState({ doc, extensions: latexSupport() });
}

function items(doc: string, options: VisualBuildOptions = {}): VisualItem[] {
  return buildVisualItems(stateOf(doc), options);
}

function brief(doc: string, options: VisualBuildOptions = {}): string[] {
  return items(doc, options).map((item) => {
    const source = doc.slice(item.from, item.to);
    switch (item.kind) {
      case "wrap":
        return `wrap:${item.style}${item.level !== null ? item.level : ""}:${doc.slice(item.contentFrom, item.contentTo)}`;
      case "glyph":
        return `glyph:${JSON.stringify(item.text)}${item.word ? ":word" : ""}:${source}`;
      case "layout":
        return `${item.effect}:${source}`;
      case "command":
        return `command:${item.name}:${item.detail}`;
      case "cite":
        return `cite:${item.keys.join(",")}:${item.notes.map((note) => doc.slice(note.from, note.to)).join("|")}`;
      case "footnote":
        return `footnote:${item.number}`;
      case "render":
        return `render:${item.variant}:${JSON.stringify(item.nodes)}`;
      case "style":
        return `style:${JSON.stringify(item.style)}:${source}`;
      case "math":
        return `math:${item.latex}`;
      case "macro":
        return `macro:${item.name}:${item.text}`;
      case "hint":
        return `hint:${item.text}`;
      default:
        return `${item.kind}:${source}`;
    }
  });
}

function definition(name: string, body: string, arity = 0): MacroDefinition {
  return { name, body, arity, path: "macros.tex", offset: 0, line: 1 };
}

describe("buildVisualItems", () => {
  it.each([
    ["\\textbf{x} y", ["wrap:bold:x"]],
    ["\\textbf {x}", ["command:textbf:", "wrap:plain:x"]],
    ["{\\bfseries bold} plain", ["wrap:bold:bold"]],
    ["\\section*[Short]{Title}", ["wrap:plain2:Title"]],
    ["\\section{}", ["wrap:plain2:"]],
    ["\\cite{}", ["command:cite:{}"]],
    ["\\cite{ , }", ["command:cite:{,}"]],
    ["\\cite[p.~4][see]{a,b}", ["cite:a,b:p.~4|see"]],
    ["\\footnotemark[7] \\footnote{x}", [`render:inline:[{"type":"styled","style":"superscript","children":[{"type":"text","text":"7"}]}]`, "footnote:1"]],
    ["\\footnotetext{x}", ["footnote:1"]],
    ["\\'e", ['glyph:"é":\\\'e']],
    ["\\'{e}", ['glyph:"é":\\\'{e}']],
    ["\\c{c}", ['glyph:"ç":\\c{c}']],
    ["\\LaTeX{} x", ['glyph:"LaTeX":\\LaTeX{}']],
    ["\\LaTeX is", ['glyph:"LaTeX":word:\\LaTeX ']],
    ["a -- b", ['glyph:"–":--']],
    ["\\begin{frame}[t]{Results}{Sub}\nText.\n\\end{frame}", ["wrap:plain2:Results", "hide:\\end{frame}"]],
    ["\\begin{frame}\n\\frametitle{Results}\nText.\n\\end{frame}", ["hide:\\begin{frame}", "wrap:plain2:Results", "hide:\\end{frame}"]],
    ["\\begin{minipage}{0.4\\textwidth}\nText.\n\\end{minipage}", ["hide:\\begin{minipage}{0.4\\textwidth}", "hide:\\end{minipage}"]],
  ])("%s", (doc, expected) => {
    expect(brief(doc).filter((line) => !line.startsWith("glyph:\" \""))).toEqual(expected);
  });

  // The block layer marks an item that opens its line in a list set out over lines; the others
  // are marked here, never left as a raw \item.
  const marker = (text: string, bold = false) => `render:inline:${JSON.stringify([bold ? { type: "styled", style: "bold", children: [{ type: "text", text }] } : { type: "text", text }])}`;
  it.each([
    ["two items on one line of a list", "\\begin{itemize}\n\\item a \\item b\n\\end{itemize}", [marker("• ")]],
    ["a list on one line", "\\begin{itemize} \\item a \\item b \\end{itemize}", [marker("• "), marker("• ")]],
    ["numbered items after a line of their own", "\\begin{enumerate}\n\\item a\n\\item b \\item c\n\\end{enumerate}", [marker("3. ")]],
    ["an inner list on one line", "\\begin{enumerate}\n\\item a \\begin{enumerate} \\item b \\end{enumerate}\n\\end{enumerate}", [marker("(a) ")]],
    ["a labelled enumerate", "\\begin{enumerate}[label=(\\roman*)] \\item a \\item b \\end{enumerate}", [marker("(i) "), marker("(ii) ")]],
    ["description terms", "\\begin{description} \\item[One] a \\item[Two] b \\end{description}", [marker("One ", true), marker("Two ", true)]],
    ["items that open their lines", "\\begin{itemize}\n\\item a\n  \\item b\n\\end{itemize}", []],
  ])("marks %s", (_name, doc, expected) => {
    expect(brief(doc).filter((line) => line.startsWith("render:"))).toEqual(expected);
  });

  // A slide overlay belongs to the command it follows; nothing of it is left as text.
  it.each([
    ["a chip's overlay and argument", "\\alert<4>{x} \\uncover<2->{y}", ["command:alert:<4>{x}", "command:uncover:<2->{y}"]],
    ["an overlay inside a chip's argument", "\\alert<4>{a\\only<4>{ b}}", ["command:alert:<4>{a\\only<4>{ b}}"]],
    ["a style command with an overlay", "\\textbf<2>{x}", ["wrap:bold:x"]],
    ["actions and joins", "\\only<+- | alert@+>{x}", ["command:only:<+- | alert@+>{x}"]],
    ["build steps", "a \\pause b \\pause[2] c", ["hide:\\pause ", "hide:\\pause[2] "]],
    ["a column's width", "\\begin{columns}\n\\column{0.5\\textwidth} a \\column[T]{2cm} b\n\\end{columns}", ["hide:\\column{0.5\\textwidth} ", "hide:\\column[T]{2cm} "]],
    ["a comparison that is no overlay", "\\foo<3 x", ["command:foo:"]],
  ])("%s", (_name, doc, expected) => {
    expect(brief(doc).filter((line) => !line.startsWith("glyph:\" \"") && !/^hide:\\(?:begin|end)\{columns\}/.test(line))).toEqual(expected);
  });

  it("draws an item's marker over its overlay and label", () => {
    const doc = "\\begin{itemize} \\item<2-> a \\item<3>[T] b \\end{itemize}";
    const markers = items(doc).filter((item) => item.kind === "render");
    expect(markers.map((item) => [doc.slice(item.from, item.to), item.kind === "render" && item.nodes])).toEqual([
      ["\\item<2-> ", [{ type: "text", text: "• " }]],
      ["\\item<3>[T] ", [{ type: "styled", style: "bold", children: [{ type: "text", text: "T " }] }]],
    ]);
  });

  it("reads only the document body when there is one", () => {
    const doc = "\\documentclass{article}\n\\title{\\textbf{T}}\n\\begin{document}\n\\emph{x}\n\\end{document}\n";
    expect(brief(doc)).toEqual(["wrap:italic:x"]);
  });

  it("keeps a command chip's detail and the plain wrap inside a declaration group", () => {
    expect(brief("{\\large big} plain")).toEqual(["wrap:plain:\\large big", "hide:\\large ", 'style:{"size":1.2,"bold":null,"italic":null,"family":null,"caps":null}:big']);
  });

  it("runs a top-level declaration to its paragraph end and lets a second one inherit", () => {
    const doc = "\\bfseries one \\itshape two\nthree\n\nfour";
    const styles = items(doc).filter((item) => item.kind === "style");
    expect(styles.map((item) => [doc.slice(item.from, item.to), item.kind === "style" && item.style])).toEqual([
      ["one ", { size: null, bold: true, italic: null, family: null, caps: null }],
      ["two\nthree", { size: null, bold: true, italic: true, family: null, caps: null }],
    ]);
  });

  it.each([
    ["\\ifcase 1 a\\or b\\else c\\fi", "b"],
    ["\\ifcase 5 a\\or b\\fi", ""],
    ["\\ifthenelse{\\equal{a}{b}}{x}{y}", "y"],
  ])("shows only the chosen branch of %s", (doc, shown) => {
    const hidden = items(doc).filter((item) => item.kind === "layout" && item.effect === "hide");
    let visible = "";
    for (let i = 0; i < doc.length; i++) if (!hidden.some((item) => i >= item.from && i < item.to)) visible += doc[i];
    expect(visible.trim()).toBe(shown);
  });

  it("hides only the head and selector of an ifcase whose selector is no number", () => {
    expect(brief("\\ifcase\\foo a\\or b\\fi").filter((line) => line.startsWith("hide"))[0]).toBe("hide:\\ifcase\\foo ");
  });

  it("shows both branches of an undecided ifthenelse with a separator", () => {
    expect(brief("\\ifthenelse{\\value{c}}{x}{y}")).toContain("separator:}{");
  });

  it("reads a definitions file as key rows, and hides definitions elsewhere", () => {
    const file = "\\newcommand{\\R}{\\mathbb{R}}\n\\newcommand{\\x}{}\n\\newcommand{\\y}{why}\n";
    const lines = brief(file);
    expect(lines).toContain(`render:row:[{"type":"key","width":"name","children":[{"type":"text","text":"R"}]}]`);
    expect(lines).toContain("command:mathbb:{R}");
    expect(lines).toContain("hint:empty");
    expect(brief("\\documentclass{article}\n\\newcommand{\\R}{\\mathbb{R}} x").slice(1)).toEqual(["hide:\\newcommand{\\R}{\\mathbb{R}} "]);
  });

  it("yields nothing for an empty scope and scopes to bibliography bodies", () => {
    const doc = "\\emph{a}\n\\begin{thebibliography}{9}\n\\bibitem{k} \\emph{b}\n\\end{thebibliography}\n";
    expect(items(doc, { scope: [] })).toEqual([]);
    const state = stateOf(doc);
    const scoped = buildVisualItems(state, { scope: bibliographyScope(state) });
    expect(scoped.filter((item) => item.kind === "wrap").map((item) => doc.slice(item.from, item.to))).toEqual(["\\emph{b}"]);
  });

  // The scoped build walks only what holds its scope; an unscoped build's items that lie inside
  // a scope range are what walking the whole body and keeping those gives.
  const bib = (body: string) => `\\begin{thebibliography}{9}\n${body}\n\\end{thebibliography}`;
  const filler = "Some words here.\n\n".repeat(5000);
  it.each([
    ["at the end", `\\emph{a} text\n${bib("\\bibitem{k} \\emph{b} -- \\cite{x}")}\n`],
    ["in the middle", `\\emph{a}\n${bib("\\bibitem{k} ``\\textbf{b}''")}\nAfter \\emph{c}.\n`],
    ["twice", `${bib("\\bibitem{k} \\emph{b}")}\nBetween \\emph{c}.\n${bib("\\bibitem{l} \\textit{d}")}\n`],
    ["nowhere", "\\emph{a} and \\cite{k}\n"],
    ["with items at both edges", "x\n\\begin{thebibliography}\\emph{a}\\bibitem{k}\\emph{b}\\end{thebibliography}\n"],
    ["after a footnote, holding one", `A\\footnote{a}.\n${bib("\\bibitem{k} b\\footnote{b}")}\n`],
    ["after a footnote", `A\\footnote{a}.\n${bib("\\bibitem{k} \\emph{b}")}\n`],
    ["in a hidden ifcase branch", `\\ifcase 0 shown \\or\n${bib("\\bibitem{k} \\emph{b}")}\n\\fi\n`],
    ["after an acronym's first use", `\\gls{api} text\n${bib("\\bibitem{k} \\gls{api}")}\n`],
    ["its second still being parsed", `${bib("\\bibitem{k} \\emph{b}")}\n${bib(`\\bibitem{l} \\emph{c}\n${filler}`)}\n`],
  ])("builds the bibliography %s as the whole walk does", (_name, body) => {
    const doc = `\\documentclass{article}\n\\begin{document}\n${body}\\end{document}\n`;
    const partial = body.includes(filler);
    let state = EditorState.create({ doc, extensions: latexSupport() });
    completeTree(state, partial ? doc.indexOf(filler) + 200 : doc.length);
    state = state.update({}).state;
    if (partial) expect(syntaxTree(state).length).toBeLessThanOrEqual(doc.lastIndexOf("\\end{thebibliography}"));
    const scope = bibliographyScope(state);
    const inside = buildVisualItems(state).filter((item) => scope.some((range) => item.from >= range.from && item.to <= range.to));
    expect(buildVisualItems(state, { scope })).toEqual(inside);
    if (body.includes("thebibliography") && !body.includes("ifcase")) expect(inside.length).toBeGreaterThan(0);
  });

  it("produces nothing inside claimed ranges, managed regions or review marks", () => {
    const doc = "\\emph{a} \\added{\\emph{b}} \\emph{c}";
    const claimed = [{ from: doc.indexOf("\\emph{c}"), to: doc.length }];
    expect(brief(doc, { claimed })).toEqual(["wrap:italic:a"]);
    const managed = "%% BEGIN VASK TITLE\n\\emph{t}\n%% END VASK TITLE\n\\emph{u}";
    expect(brief(managed).filter((line) => line.startsWith("wrap"))).toEqual(["wrap:italic:u"]);
  });

  it("shows user macros as text, renders bodies and reads citation wrappers", () => {
    const definitions: DefinitionsMap = new Map([
      ["proj", definition("proj", "Vask")],
      ["note", definition("note", "\\textbf{Note:} see \\ref{x}")],
      ["mycite", definition("mycite", "\\citep[#1]{#2}", 2)],
    ]);
    const lines = brief("\\proj{} and \\note and \\mycite{p. 3}{k1}", { definitions });
    expect(lines[0]).toBe("macro:proj:Vask");
    expect(lines[1]).toBe(
      `render:inline:[{"type":"styled","style":"bold","children":[{"type":"text","text":"Note:"}]},{"type":"text","text":" see "},{"type":"ref","labels":["x"],"command":"ref"}]`,
    );
    const cite = items("\\mycite{p. 3}{k1}", { definitions })[0]!;
    expect(cite).toMatchObject({ kind: "cite", command: "mycite", format: "citep", keys: ["k1"] });
  });
});
