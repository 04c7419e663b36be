import { EditorState, StateField } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";
import katex from "katex";
import { afterEach, describe, expect, it, vi } from "vitest";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { changesLiveMath, displayLineSpan, liveLatex, liveMath, setLiveMath } from "./live";
import { isMathCached, mathCacheLimit, renderMath } from "./math";
import { MathWidget } from "./mathWidget";

afterEach(() => {
  vi.restoreAllMocks();
});

let serial = 0;
// A formula no other test renders, so the shared cache starts cold for it.
const fresh = (body = "x") => `${body}_{${++serial}}`;

describe("renderMath", () => {
  it("renders once per style, macro map and formula", () => {
    const spy = vi.spyOn(katex, "renderToString");
    const latex = fresh();
    const inline = renderMath(latex, false);
    expect(renderMath(latex, false)).toBe(inline);
    const display = renderMath(latex, true);
    expect(display).not.toBe(inline);
    expect(display).toContain("katex-display");
    renderMath(latex, false, { "\\R": "\\mathbb{R}" }, '{"\\\\R":"\\\\mathbb{R}"}');
    expect(spy).toHaveBeenCalledTimes(3);
  });

  it("passes a copy of the macros, so the caller's map stays as it was", () => {
    const macros = { "\\R": "\\mathbb{R}" };
    const html = renderMath(`\\def\\x{1}\\R${fresh()}`, false, macros, "k");
    expect(html).toContain("katex");
    expect(macros).toEqual({ "\\R": "\\mathbb{R}" });
  });

  it("drops the entry inserted first once the cache is full; a hit does not refresh it", () => {
    const first = fresh();
    renderMath(first, false);
    for (let i = 1; i < mathCacheLimit; i++) renderMath(fresh(), false);
    expect(isMathCached(first, false)).toBe(true);
    renderMath(first, false);
    const second = fresh();
    renderMath(second, false);
    expect(isMathCached(first, false)).toBe(false);
    expect(isMathCached(second, false)).toBe(true);
  });

  it.each([
    ["an undefined control sequence", "\\undefinedthing", "\\undefinedthing"],
    ["a parse error", "x^", "katex-error"],
    ["an unclosed group", "\\frac{1", "katex-error"],
  ])("draws %s in the error colour instead of throwing", (_name, latex, shown) => {
    const html = renderMath(latex + fresh(" "), false);
    expect(html).toContain(shown);
    expect(html).toContain("color:var(--err)");
  });

  it("shows the source as text in the error colour when KaTeX itself fails, and caches that", () => {
    const deep = `${"{".repeat(5000)}<img src=x onerror=alert(1)>${"}".repeat(5000)}`;
    const spy = vi.spyOn(katex, "renderToString");
    const html = renderMath(deep, false);
    expect(html.startsWith('<span class="cm-math-error" style="color: var(--err)">')).toBe(true);
    const host = document.createElement("div");
    host.innerHTML = html;
    expect(host.querySelector("img")).toBeNull();
    expect(host.textContent).toBe(deep);
    expect(renderMath(deep, false)).toBe(html);
    expect(spy).toHaveBeenCalledTimes(1);
  });

  it("keeps untrusted commands from making links or HTML", () => {
    const host = document.createElement("div");
    host.innerHTML = renderMath(`\\href{javascript:alert(1)}{x}\\htmlId{a}{y}${fresh()}`, false);
    expect(host.querySelector("a")).toBeNull();
    expect(host.querySelector("#a")).toBeNull();
  });
});

describe("live formula", () => {
  const state = (doc: string) => EditorState.create({ doc, extensions: liveMath });

  it.each([
    [{ from: 5, to: 10, latex: "x^3" }, 5, 10, "x^3"],
    [{ from: 5, to: 10, latex: "x^3" }, 0, 20, "x^3"],
    [{ from: 5, to: 10, latex: "x^3" }, 6, 10, "x^2"],
    [{ from: 5, to: 10, latex: "x^3" }, 11, 15, "x^2"],
    [null, 5, 10, "x^2"],
  ])("live %j over [%i, %i] shows %j", (live, from, to, expected) => {
    const next = state("Here $x^2$ is, $y$.").update({ effects: setLiveMath.of(live) });
    expect(liveLatex(next.state, from, to, "x^2")).toBe(expected);
    expect(changesLiveMath(next)).toBe(true);
  });

  it("follows its formula through edits before it and gives way to a clearing effect", () => {
    let s = state("Here $x^2$.").update({ effects: setLiveMath.of({ from: 5, to: 10, latex: "x^3" }) }).state;
    const typed = s.update({ changes: { from: 0, insert: "And " } });
    expect(changesLiveMath(typed)).toBe(false);
    s = typed.state;
    expect(s.field(liveMath)).toEqual({ from: 9, to: 14, latex: "x^3" });
    s = s.update({ effects: setLiveMath.of(null) }).state;
    expect(liveLatex(s, 9, 14, "x^2")).toBe("x^2");
  });

  it("answers the given LaTeX in a state without the field", () => {
    expect(liveLatex(EditorState.create({ doc: "$x$" }), 0, 3, "x")).toBe("x");
  });
});

describe("displayLineSpan", () => {
  it.each([
    ["a\n  \\[x\\]  \nb", 4, 9, { from: 2, to: 11 }],
    ["\\[\nx\n\\]", 0, 7, { from: 0, to: 7 }],
    ["text \\[x\\]", 5, 10, null],
    ["\\[x\\] text", 0, 5, null],
  ])("%j [%i, %i] spans %j", (doc, from, to, span) => {
    expect(displayLineSpan(EditorState.create({ doc }), from, to)).toEqual(span);
  });
});

describe("MathWidget", () => {
  it.each([
    [new MathWidget("x", false, null, { a: "1" }, "k"), new MathWidget("x", false, null, { b: "2" }, "k"), true],
    [new MathWidget("x", false), new MathWidget("x", true), false],
    [new MathWidget("x", true, "1"), new MathWidget("x", true, "2"), false],
    [new MathWidget("x", false, null, {}, "a"), new MathWidget("x", false, null, {}, "b"), false],
    [new MathWidget("x", false, null, {}, "", null, true), new MathWidget("x", false), false],
    [new MathWidget("x", false, null, {}, "", null, false, true), new MathWidget("x", false), false],
    [new MathWidget("x", false, null, {}, "", () => {}), new MathWidget("x", false), true],
  ])("%# compares by value", (a, b, equal) => {
    expect(a.eq(b)).toBe(equal);
  });

  // A view whose only decoration draws the math at [from, to] with the given widget.
  function mounted(doc: string, from: number, to: number, widget: MathWidget) {
    const field = StateField.define({
      create: () => Decoration.set([Decoration.replace({ widget }).range(from, to)]),
      update: (value) => value,
      provide: (f) => EditorView.decorations.from(f),
    });
    const parent = document.createElement("div");
    document.body.append(parent);
    const view = new EditorView({ parent, state: parsedState({ doc, extensions: [latexSupport(), field] }) });
    return { view, element: parent.querySelector(".cm-math") as HTMLElement, done: () => (view.destroy(), parent.remove()) };
  }

  const press = (element: HTMLElement, init: MouseEventInit = {}) => {
    const event = new MouseEvent("mousedown", { button: 0, bubbles: true, cancelable: true, ...init });
    element.dispatchEvent(event);
    return event;
  };

  it("draws inline and display math with their classes, label and number", () => {
    const inline = mounted("a $x$ b", 2, 5, new MathWidget("x", false));
    expect(inline.element.tagName).toBe("SPAN");
    expect(inline.element.className).toBe("cm-math cm-math-inline");
    expect(inline.element.getAttribute("role")).toBe("img");
    expect(inline.element.getAttribute("aria-label")).toBe("x");
    expect(inline.element.querySelector(".katex")).not.toBeNull();
    inline.done();
    const display = mounted("\\[y\\]", 0, 5, new MathWidget("y", true, "3", {}, "", () => {}, true, true));
    expect(display.element.tagName).toBe("DIV");
    expect(display.element.className).toBe("cm-math cm-math-display cm-math-editable cm-math-selected");
    expect(display.element.querySelector(".cm-math-number")!.textContent).toBe("(3)");
    expect(display.element.title).toBe("Click to edit");
    display.done();
  });

  it("draws empty math as the word Equation", () => {
    const empty = mounted("\\(\\)", 0, 4, new MathWidget("", false));
    expect(empty.element.classList.contains("cm-math-empty")).toBe(true);
    expect(empty.element.textContent).toBe("Equation");
    expect(empty.element.getAttribute("aria-label")).toBe("Empty equation");
    empty.done();
  });

  it.each([
    ["a plain press reveals the source", {}, false, { anchor: 3, head: 3 }, 0],
    ["Alt opens the equation editor and leaves the selection", { altKey: true }, false, { anchor: 0, head: 0 }, 1],
    ["a press where presses edit selects the formula and opens it", {}, true, { anchor: 2, head: 5 }, 1],
  ])("%s", (_name, init, pressEdits, selection, edits) => {
    const edit = vi.fn();
    const m = mounted("a $x$ b", 2, 5, new MathWidget("x", false, null, {}, "", edit, pressEdits));
    const event = press(m.element, init);
    expect(event.defaultPrevented).toBe(true);
    const { anchor, head } = m.view.state.selection.main;
    expect({ anchor, head }).toEqual(selection);
    expect(edit).toHaveBeenCalledTimes(edits);
    if (edits) expect(edit.mock.calls[0]![0]).toMatchObject({ from: 2, to: 5, latex: "x" });
    m.done();
  });

  it("ignores presses of other buttons", () => {
    const m = mounted("a $x$ b", 2, 5, new MathWidget("x", false));
    expect(press(m.element, { button: 2 }).defaultPrevented).toBe(false);
    m.done();
  });
});
