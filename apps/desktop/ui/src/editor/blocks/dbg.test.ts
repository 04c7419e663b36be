import { it, expect } from "vitest";
import { EditorView } from "@codemirror/view";
import { createEditor } from "..";
const ctx = { macros: {}, definitions: new Map(), acronyms: new Map(), citation: () => "[1]", citations: () => null, label: () => "1" };
it("x", async () => {
  const main = ["\\documentclass{article}", "\\begin{document}", "\\section{Intro}", "Prose with $x^2$ inline.", "\\begin{equation}", "  e = 0", "\\end{equation}", "", "\\end{document}", ""].join("\n");
  const host = document.createElement("div"); document.body.append(host);
  const editor = createEditor({ parent: host, mode: "blocks", inline: () => ctx, onChange() {}, onCursor() {} } as never);
  editor.open("main.tex", main);
  const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
  await new Promise((r) => setTimeout(r, 300));
  console.log("MATH", !!host.querySelector(".cm-math-inline"), host.querySelector(".cm-content")!.textContent);
  view.dispatch({ selection: { anchor: main.indexOf("Prose") } });
  console.log("MATH2", !!host.querySelector(".cm-math-inline"), host.querySelector(".cm-content")!.textContent);
});
