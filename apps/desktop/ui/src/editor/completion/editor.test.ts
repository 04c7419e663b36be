// Completion as the editor installs it: the language server is asked with the open file's path.
import { completionStatus, currentCompletions, startCompletion } from "@codemirror/autocomplete";
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createEditor } from "../core/factory";
import type { EditorHandle } from "../core/types";
import { snippets } from "../snippets";

Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

describe("completion in the editor", () => {
  let editor: EditorHandle | null = null;
  afterEach(() => {
    editor?.destroy();
    editor = null;
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("asks the server with the open file's path, the caret's line and column and the text before it", async () => {
    vi.useFakeTimers();
    const complete = vi.fn(async () => [{ label: "\\section", insert: "\\section", kind: "command" }]);
    const parent = document.createElement("div");
    document.body.append(parent);
    editor = createEditor({
      parent,
      mode: "source",
      onChange: () => undefined,
      onCursor: () => undefined,
      complete,
      snippets: () => [...snippets],
    });
    editor.open("ch/a.tex", "x\n\\sec");
    const view = EditorView.findFromDOM(parent.querySelector(".cm-editor") as HTMLElement)!;
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
    startCompletion(view);
    await vi.advanceTimersByTimeAsync(200);
    expect(complete).toHaveBeenCalledWith("ch/a.tex", { line: 1, character: 4 }, "\\sec");
    expect(completionStatus(view.state)).toBe("active");
    expect(currentCompletions(view.state).map((option) => option.label)).toEqual(["\\section"]);
  });
});
