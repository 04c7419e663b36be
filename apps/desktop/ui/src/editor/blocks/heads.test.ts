import { afterEach, describe, expect, it, vi } from "vitest";
import { blocksContext, blocksView, destroyBlocksViews, lines } from "./testing";

afterEach(destroyBlocksViews);

const context = blocksContext(false);

function editor(doc: string) {
  const view = blocksView(doc, context);
  return { view, text: () => view.state.doc.toString(), find: (selector: string) => view.dom.querySelector<HTMLElement>(selector) };
}

describe("code and columns heads", () => {
  it("shows the language's label and opens its menu with that entry marked", async () => {
    vi.stubGlobal("requestAnimationFrame", (run: FrameRequestCallback) => setTimeout(() => run(0), 0));
    try {
      const e = editor(lines("\\begin{lstlisting}[language=java]", "class A {}", "\\end{lstlisting}"));
      const button = e.find(".cm-code-language")!;
      expect(button.getAttribute("aria-label")).toBe("Language: Java");
      button.click();
      await new Promise((done) => setTimeout(done, 5));
      const checked = document.querySelector(".cm-code-language-menu .cm-block-menu-checked");
      expect(checked?.textContent).toBe("Java");
      expect(document.activeElement).toBe(checked);
      [...document.querySelectorAll<HTMLElement>(".cm-code-language-menu .cm-block-menu-choice")].find((row) => row.textContent === "Python")!.click();
      expect(e.text()).toBe(lines("\\begin{lstlisting}[language=Python]", "class A {}", "\\end{lstlisting}"));
      expect(document.querySelector(".cm-code-language-menu")).toBeNull();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("without a language shows plain text and no listing title; the toggle adds line numbers", () => {
    const e = editor(lines("\\begin{lstlisting}", "x", "\\end{lstlisting}"));
    expect(e.find(".cm-code-language")!.textContent).toBe("Plain text");
    expect(e.find(".cm-block-caption-title")).toBeNull();
    e.find(".cm-code-numbers")!.click();
    expect(e.text()).toBe(lines("\\begin{lstlisting}[numbers=left]", "x", "\\end{lstlisting}"));
  });

  it.each([
    ["", "\\begin{lstlisting}[language=C]"],
    // A trailing backslash would escape the bracket that closes the options.
    ["Loop\\", "\\begin{lstlisting}[caption={Loop\\textbackslash{}}, language=C]"],
  ])("writes the caption %j into the options", (typed, head) => {
    const e = editor(lines("\\begin{lstlisting}[caption=Loop, language=C]", "x", "\\end{lstlisting}"));
    expect(e.find(".cm-block-caption-title")!.textContent).toBe("Listing 1.");
    const field = e.find(".cm-code-caption .cm-inline-field")!;
    field.focus();
    field.textContent = typed;
    field.blur();
    expect(e.text()).toBe(lines(head, "x", "\\end{lstlisting}"));
  });

  it("sets another column count and leaves the current one alone", () => {
    const doc = lines("\\begin{multicols}{3}", "x", "\\end{multicols}");
    const e = editor(doc);
    const options = [...e.view.dom.querySelectorAll<HTMLElement>(".cm-columns-option")];
    expect(options.map((option) => option.getAttribute("aria-checked"))).toEqual(["false", "true", "false"]);
    options[1]!.click();
    expect(e.text()).toBe(doc);
    options[0]!.click();
    expect(e.text()).toBe(doc.replace("{3}", "{2}"));
  });
});
