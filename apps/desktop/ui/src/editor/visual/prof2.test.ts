import { it } from "vitest";
import { EditorSelection } from "@codemirror/state";
import { latexSupport } from "../grammar/language";
import { parsedState } from "../testing";
import { buildVisualItems } from "./model";
import { mapItem, pruneTyped } from "./mode";
import { revealSignature } from "./decorations";
import { paper } from "../../../../../../bench/visual_page/document";
it("prof2", () => {
  const text = paper(8000);
  const state = parsedState({ doc: text, extensions: latexSupport() });
  const items = buildVisualItems(state);
  const at = text.indexOf("The quick brown fox", text.length / 2) + 9;
  const tr = state.update({ changes: { from: at, insert: "a" }, selection: EditorSelection.cursor(at + 1) });
  for (let r = 0; r < 3; r++) {
    let t = performance.now();
    const mapped = items.map((item) => mapItem(item, tr.changes));
    console.log("map", performance.now() - t);
    t = performance.now();
    revealSignature(tr.state, mapped, { found: [], typed: [], fresh: [], stable: [] }, false, []);
    console.log("sig", performance.now() - t);
    t = performance.now();
    pruneTyped([{ from: at, to: at + 1 }], mapped, [at + 1]);
    console.log("prune", performance.now() - t);
  }
});
