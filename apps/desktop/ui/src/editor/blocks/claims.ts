// The ranges the block layer draws itself, handed to the Visual layer so that it leaves them
// alone: a head hidden by a widget is not also hidden (and folded away) as markup by Visual mode.
import { StateField, type Extension, type Text } from "@codemirror/state";
import { visualClaimedRanges } from "../visual/mode";
import type { Range } from "../visual/types";
import { blocksPending, type BlockState } from "./render";
import type { Block } from "./types";

// Families whose body stays prose for the Visual layer to draw; only their hidden parts are claimed.
const proseFamilies = new Set(["list", "quote", "center", "theorem", "abstract", "references", "layout", "acronym", "conditional"]);

const claimsOfBlocks = new WeakMap<readonly Block[], Range[]>();
const none: readonly Range[] = [];

// Read from the blocks alone, not from what was drawn: the block layer draws only the blocks
// near the view and the caret, and claims that changed with them would have the Visual layer
// build all its items again on every scroll or caret move that changes them.
export function blockClaims(blocks: readonly Block[], doc: Text): Range[] {
  const known = claimsOfBlocks.get(blocks);
  if (known) return known;
  const ranges: Range[] = [];
  for (const block of blocks) {
    if (!proseFamilies.has(block.family) || block.bodyFrom < 0 || block.bodyTo < block.bodyFrom || block.bodyTo > doc.length) {
      ranges.push({ from: block.from, to: block.to });
      continue;
    }
    // The head up to the first character of the body's text and the foot from the end of its
    // last line: what the block layer hides, a head running in with the first line included.
    const first = doc.lineAt(block.bodyFrom);
    const text = first.from + (/^\s*/.exec(first.text)?.[0].length ?? 0);
    ranges.push({ from: block.from, to: Math.min(Math.max(text, block.bodyFrom) + 1, doc.length) });
    ranges.push({ from: doc.lineAt(block.bodyTo).to, to: Math.min(block.to + 1, doc.length) });
  }
  ranges.sort((a, b) => a.from - b.from || a.to - b.to);
  claimsOfBlocks.set(blocks, ranges);
  return ranges;
}

// Kept in a field: a key whose block rebuild waits for its paint moves the last claims with the
// text instead of asking for the rebuild at once. Only Visual mode's layer draws the prose
// around blocks; Blocks mode's draws only inside bibliographies, which the block layer leaves to it.
export function blockClaimsField(field: StateField<BlockState>, visual: () => boolean): Extension {
  const claims = StateField.define<readonly Range[]>({
    create: (state) => {
      const value = visual() ? state.field(field, false) : undefined;
      return value ? blockClaims(value.blocks, state.doc) : none;
    },
    update(old, tr) {
      const value = visual() ? tr.state.field(field, false) : undefined;
      if (!value) return none;
      if (value === tr.startState.field(field, false) && old !== none) return old;
      if (blocksPending(value)) {
        return tr.docChanged ? old.map((range) => ({ from: tr.changes.mapPos(range.from, -1), to: tr.changes.mapPos(range.to, 1) })) : old;
      }
      return blockClaims(value.blocks, tr.state.doc);
    },
  });
  return [claims, visualClaimedRanges.of((state) => state.field(claims, false) ?? none)];
}
