import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { parseReviewMarks, ReviewCommentWidget, reviewMarks } from "./review";

describe("parseReviewMarks", () => {
  // Each mark as its kind and the texts of its bodies.
  const read = (text: string) =>
    parseReviewMarks(text).map((mark) => [
      mark.kind,
      text.slice(mark.from, mark.to),
      text.slice(mark.bodyFrom, mark.bodyTo),
      mark.secondFrom === null ? null : text.slice(mark.secondFrom, mark.secondTo!),
    ]);

  it.each([
    ["\\replaced{new}{old}", [["replaced", "\\replaced{new}{old}", "new", "old"]]],
    ["\\added[id=A]{text}", [["added", "\\added[id=A]{text}", "text", null]]],
    // Only brackets count inside options, so a brace cannot hide a "]".
    ["\\added[id={A]}]{x}", []],
    ["\\deleted {x}", []],
    ["% \\added{x}", []],
    ["a % \\added{x}", []],
    ["\\% \\added{x}", [["added", "\\added{x}", "x", null]]],
    ["line one\n\\comment{note}", [["comment", "\\comment{note}", "note", null]]],
    ["\\highlight{a {nested} b \\} c}", [["highlight", "\\highlight{a {nested} b \\} c}", "a {nested} b \\} c", null]]],
    ["\\added{outer \\deleted{inner}} \\deleted{x}", [
      ["added", "\\added{outer \\deleted{inner}}", "outer \\deleted{inner}", null],
      ["deleted", "\\deleted{x}", "x", null],
    ]],
    ["\\replaced{new} {old}", []],
    ["\\replaced{new}", []],
    ["\\added{open", []],
    ["\\added[open{x}", []],
    ["\\addedd{x} \\commented{y}", []],
    ["\\added[x]", []],
  ])("%j", (text, expected) => {
    expect(read(text)).toEqual(expected);
  });
});

describe("review marks in the editor", () => {
  function mount(doc: string, anchor = 0, head = anchor) {
    const parent = document.createElement("div");
    document.body.append(parent);
    const view = new EditorView({
      parent,
      state: EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions: reviewMarks }),
    });
    return { view, content: view.contentDOM, done: () => (view.destroy(), parent.remove()) };
  }

  it("shows a replacement as an addition followed by a deletion, without its markup", () => {
    const m = mount("x \\replaced{new}{old} y");
    expect(m.content.textContent).toBe("x newold y");
    expect(m.content.querySelector(".cm-review-added")!.textContent).toBe("new");
    expect(m.content.querySelector(".cm-review-deleted")!.textContent).toBe("old");
    m.done();
  });

  it.each([
    ["\\added[id=A]{text}", "text", ".cm-review-added"],
    ["\\deleted{gone}", "gone", ".cm-review-deleted"],
    ["\\highlight{look}", "look", ".cm-review-highlight"],
    ["\\deleted {x}", "\\deleted {x}", null],
    ["\\added{}", "", null],
  ])("%j reads %j", (doc, shown, selector) => {
    const m = mount(`${doc} .`, doc.length + 2);
    expect(m.content.textContent).toBe(`${shown} .`);
    if (selector) expect(m.content.querySelector(selector)!.textContent).toBe(shown);
    m.done();
  });

  it("shows the whole source while a selection touches the mark, and hides it again after", () => {
    const doc = "a \\added{some words} b";
    const m = mount(doc, doc.indexOf("some"), doc.indexOf("some") + 4);
    expect(m.content.textContent).toBe(doc);
    expect(m.content.querySelector(".cm-review-source.cm-review-added-source")!.textContent).toBe("\\added{some words}");
    m.view.dispatch({ selection: { anchor: doc.length } });
    expect(m.content.textContent).toBe("a some words b");
    m.done();
  });

  it("shortens a long comment to 46 characters and shows its source after a press", () => {
    const note = "abcdefghij".repeat(6);
    const doc = `Text \\comment{${note}} more`;
    const m = mount(doc, doc.length);
    const chip = m.content.querySelector(".cm-review-comment") as HTMLElement;
    expect(chip.textContent).toBe(`${note.slice(0, 46)}...`);
    expect(chip.title).toBe(note);
    const event = new MouseEvent("mousedown", { button: 0, bubbles: true, cancelable: true });
    chip.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(m.view.state.selection.main.head).toBe(6);
    expect(m.content.textContent).toBe(doc);
    m.done();
  });

  it("keeps a comment of 48 characters whole and puts markup in it as text", () => {
    const short = "<img src=x onerror=alert(1)>".padEnd(48, ".");
    const m = mount(`\\comment{${short}} .`, 60);
    const chip = m.content.querySelector(".cm-review-comment")!;
    expect(chip.textContent).toBe(short);
    expect(chip.querySelector("img")).toBeNull();
    m.done();
  });

  it("compares comment widgets by their text", () => {
    expect(new ReviewCommentWidget("a").eq(new ReviewCommentWidget("a"))).toBe(true);
    expect(new ReviewCommentWidget("a").eq(new ReviewCommentWidget("b"))).toBe(false);
  });

  it("draws nothing in a document without review commands", () => {
    const m = mount("plain \\textbf{text}");
    expect(m.view.state.field(reviewMarks).size).toBe(0);
    m.done();
  });

  // A text without marks is remembered as such; an edit that brings one must still draw it.
  it.each([
    ["typed whole", "one\ntwo", { from: 3, insert: " \\added{new}" }],
    ["finished by its last letter", "one \\adde{new}\ntwo", { from: 9, insert: "d" }],
    ["joined from two lines", "one \\add\ned{new} two", { from: 8, to: 9 }],
  ])("draws a mark %s in a text that had none", (_name, doc, change) => {
    const m = mount(doc, doc.length);
    expect(m.view.state.field(reviewMarks).size).toBe(0);
    m.view.dispatch({ selection: { anchor: 0 } });
    m.view.dispatch({ changes: change, selection: { anchor: 0 } });
    expect(m.content.querySelector(".cm-review-added")?.textContent).toBe("new");
    m.done();
  });
});
