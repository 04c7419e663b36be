import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { history, undo } from "@codemirror/commands";
import { afterEach, describe, expect, it } from "vitest";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { expandedComments, expandedConditionals, shortValue } from "./conditionalWidgets";
import { blocksExtension } from "./modeSet";

const views: EditorView[] = [];
const track = (view: EditorView) => (views.push(view), view);

const lines = (...rows: string[]) => rows.join("\n");

function mount(doc: string) {
  const made = blocksExtension({
    path: () => "main.tex",
    visual: () => false,
    inline: () => ({ macros: {}, definitions: new Map(), acronyms: new Map(), citation: () => null, citations: () => null, label: () => null }),
    host: () => null,
    outline: () => null,
  });
  const state = parsedState({ doc, selection: EditorSelection.cursor(doc.length), extensions: [history(), latexSupport(), made.extension] });
  return track(new EditorView({ state, parent: document.body }));
}

const visibleText = (view: EditorView) =>
  [...view.contentDOM.querySelectorAll(".cm-line")].map((line) => line.textContent).filter((text) => text !== "");

afterEach(() => {
  views.splice(0).forEach((view) => view.destroy());
  document.body.replaceChildren();
  expandedConditionals.clear();
  expandedComments.clear();
});

const cases = (value: string, withElse = false) =>
  lines(`\\def\\mode{${value}}`, "\\ifcase\\mode", "Zero.", "\\or", "One.", "\\or", "Two.", ...(withElse ? ["\\else", "Other."] : []), "\\fi", "After.");

describe("conditional blocks", () => {
  it("names the macro and its value and shows only the case in use", () => {
    const view = mount(cases("2"));
    expect(view.dom.querySelector(".cm-cond-name")?.textContent).toBe("mode");
    expect(view.dom.querySelector(".cm-cond-value")?.textContent).toBe("2");
    expect(view.dom.querySelector(".cm-cond-toggle")?.textContent).toBe("2 other cases");
    expect(visibleText(view)).toEqual(["\\def\\mode{2}", "Two.", "After."]);
  });

  it.each([
    ["7", "Nothing for this value"],
    ["1", null],
  ])("value %s gives the note %j", (value, note) => {
    const view = mount(cases(value));
    expect(view.dom.querySelector(".cm-cond-note")?.textContent ?? null).toBe(note);
  });

  it("writes the value of the else branch with Use this case, as one undoable change", () => {
    const view = mount(cases("0", true));
    view.dom.querySelector<HTMLButtonElement>(".cm-cond-toggle")!.click();
    const rows = [...view.dom.querySelectorAll(".cm-cond-branch")];
    expect(rows.map((row) => row.querySelector(".cm-cond-branch-name")?.textContent)).toEqual(["mode = 0", "mode = 1", "mode = 2", "Any other value"]);
    expect(rows[0]!.querySelector(".cm-cond-badge")?.textContent).toBe("In use");
    rows[3]!.querySelector<HTMLButtonElement>(".cm-cond-use")!.click();
    expect(view.state.doc.line(1).text).toBe("\\def\\mode{3}");
    expect(view.dom.querySelector(".cm-cond-value")?.textContent).toBe("3");
    undo(view);
    expect(view.state.doc.line(1).text).toBe("\\def\\mode{0}");
  });

  it("shortens a long value", () => {
    expect(shortValue("a".repeat(40))).toBe(`${"a".repeat(31)}...`);
    expect(shortValue(" a \n b ")).toBe(" a b ");
  });
});

describe("commented-out lines", () => {
  it("fold into one line counting them and unfold with the rule class", () => {
    const view = mount(lines("Text.", "% one", "% two", "% three", "% four", "% five", "More."));
    const detail = () => view.dom.querySelector(".cm-comment-detail")?.textContent;
    expect(detail()).toBe("5 lines");
    expect(view.contentDOM.textContent).not.toContain("% one");
    view.dom.querySelector<HTMLButtonElement>(".cm-comment-toggle")!.click();
    expect(detail()).toBe("Hide");
    expect(view.dom.querySelectorAll(".cm-block-commented")).toHaveLength(5);
  });
});
