import { afterEach, describe, expect, it } from "vitest";
import { gutterOf } from "./gutter";
import type { BlocksContext } from "./render";
import { blocksContext, blocksView, destroyBlocksViews, lines } from "./testing";

afterEach(destroyBlocksViews);

const context = blocksContext(true);

function editor(doc: string, given: BlocksContext = context) {
  const view = blocksView(doc, given);
  const gutter = gutterOf(view)!;
  const hover = (text: string) => {
    gutter.refreshUnits();
    gutter.hovered = gutter.units.find((unit) => view.state.sliceDoc(unit.from, unit.to).startsWith(text))!;
  };
  const mouse = (target: EventTarget, type: string, y: number) =>
    target.dispatchEvent(new MouseEvent(type, { button: 0, clientY: y, bubbles: true, cancelable: true }));
  return { view, gutter, hover, mouse, text: () => view.state.doc.toString() };
}

describe("block gutter", () => {
  it("a press that moves 3 px is a click that opens the menu; a second click closes it", () => {
    const e = editor(lines("A", "", "B"));
    e.hover("A");
    e.mouse(e.gutter.grip, "mousedown", 10);
    e.mouse(window, "mousemove", 13);
    expect(e.gutter.drag?.active).toBe(false);
    e.mouse(window, "mouseup", 13);
    expect(e.gutter.menu?.target.unit.from).toBe(0);
    expect(document.querySelector(".cm-block-menu-title")?.textContent).toBe("Text");
    e.mouse(e.gutter.grip, "mousedown", 10);
    e.mouse(window, "mouseup", 10);
    expect(e.gutter.menu).toBeNull();
  });

  it("a 4 px move starts a drag; Escape ends it without a drop", () => {
    const e = editor(lines("A", "", "B", "", "C"));
    e.hover("A");
    e.mouse(e.gutter.grip, "mousedown", 10);
    e.mouse(window, "mousemove", 14);
    expect(e.gutter.drag?.active).toBe(true);
    expect(e.view.dom.classList.contains("cm-block-dragging")).toBe(true);
    e.mouse(window, "mousemove", 5000);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    e.mouse(window, "mouseup", 5000);
    expect(e.text()).toBe(lines("A", "", "B", "", "C"));
    expect(e.gutter.drag).toBeNull();
    expect(e.view.dom.querySelector(".cm-block-dragged")).toBeNull();
  });

  it("drops a dragged paragraph at the nearest place", () => {
    const e = editor(lines("A", "", "B", "", "C"));
    e.hover("A");
    e.mouse(e.gutter.grip, "mousedown", 0);
    e.mouse(window, "mousemove", 5000);
    e.mouse(window, "mouseup", 5000);
    expect(e.text()).toBe(lines("", "B", "", "C", "", "A"));
    expect(e.view.state.selection.main.head).toBe(e.text().lastIndexOf("A"));
  });

  it("a document change during a drag ends it without a drop", () => {
    const e = editor(lines("A", "", "B", "", "C"));
    e.hover("A");
    e.mouse(e.gutter.grip, "mousedown", 0);
    e.mouse(window, "mousemove", 5000);
    e.view.dispatch({ changes: { from: 0, insert: "New " } });
    e.mouse(window, "mouseup", 5000);
    expect(e.text()).toBe(lines("New A", "", "B", "", "C"));
    expect(e.gutter.drag).toBeNull();
  });

  it("the grip's menu duplicates the block and closes", () => {
    const doc = lines("\\begin{equation}", "  x \\label{eq:a}", "\\end{equation}", "", "After");
    const e = editor(doc);
    e.hover("\\begin");
    e.mouse(e.gutter.grip, "mousedown", 0);
    e.mouse(window, "mouseup", 0);
    const duplicate = [...document.querySelectorAll<HTMLElement>(".cm-block-menu-item")].find((row) => row.dataset.id === "duplicate")!;
    duplicate.click();
    expect(e.text()).toContain("\\label{eq:a-2}");
    expect(e.gutter.menu).toBeNull();
  });
});

describe("the gutter of a file shown in place", () => {
  // The included file's body skips the parent's gutter; the nested editor inside it has its own.
  it.each([
    ["the nested editor's own text", true, true],
    ["an included file's body inside the editor", false, false],
  ])("hovering %s shows its gutter: %s", (_name, nested, shown) => {
    const e = editor(lines("A paragraph.", "", "B"));
    const body = document.createElement("div");
    body.className = "cm-include-body";
    if (nested) {
      e.view.dom.replaceWith(body);
      body.append(e.view.dom);
    } else {
      e.view.contentDOM.querySelector(".cm-line")!.append(body);
    }
    const target = nested ? e.view.contentDOM.querySelector(".cm-line")! : body;
    target.dispatchEvent(new MouseEvent("mousemove", { clientY: 5, bubbles: true, cancelable: true }));
    expect(e.gutter.hovered !== null).toBe(shown);
  });
});

describe("replacing a figure's image", () => {
  it.each([
    ["a plain path replaces the file", "plots/new.png", "plots/new.png"],
    ["a path with LaTeX specials is refused", "plots/50%#1.png", "old.png"],
  ])("%s", async (_name, picked, written) => {
    const chosen = { context: { ...context, actions: () => ({ ...context.actions!()!, chooseImage: async () => picked }) } };
    const doc = lines("\\begin{figure}", "  \\includegraphics{old.png}", "\\end{figure}");
    const e = editor(doc, chosen.context);
    e.hover("\\begin");
    e.mouse(e.gutter.grip, "mousedown", 0);
    e.mouse(window, "mouseup", 0);
    [...document.querySelectorAll<HTMLElement>(".cm-block-menu-item")].find((row) => row.dataset.id === "image")!.click();
    await new Promise((done) => setTimeout(done, 0));
    expect(e.text()).toBe(doc.replace("old.png", written));
  });
});
