// The ranges the block layer draws itself, handed to the Visual layer so that it leaves them
// alone: a head hidden by a widget is not also hidden (and folded away) as markup by Visual mode.
import { StateField, type Extension } from "@codemirror/state";
import { visualClaimedRanges } from "../visual/mode";
import type { Range } from "../visual/types";
import { blocksPending, type BlockState } from "./render";

// Families whose body stays prose for the Visual layer to draw; only their hidden parts are claimed.
const proseFamilies = new Set(["list", "quote", "center", "theorem", "abstract", "references", "layout", "acronym", "conditional"]);

const claimsOfState = new WeakMap<BlockState, Range[]>();

export function blockClaims(value: BlockState, length: number): Range[] {
  const known = claimsOfState.get(value);
  if (known) return known;
  const ranges: Range[] = [];
  const { window, complete, reach } = value;
  const blocks = value.blocks;
  for (let i = 0; i < blocks.length; i++) {
    const block = blocks[i]!;
    if (value.decorated[i]) {
      if (!proseFamilies.has(block.family)) ranges.push({ from: block.from, to: block.to });
      continue;
    }
    // Blocks not drawn because they lie outside the drawn lines are Visual mode's to draw.
    if (window && (block.from < window.from || block.to > window.to)) continue;
    if (!complete && block.to > reach) continue;
    ranges.push({ from: block.from, to: block.to });
  }
  for (const hidden of value.hidden) ranges.push({ from: hidden.from, to: Math.min(hidden.to + 1, length) });
  ranges.sort((a, b) => a.from - b.from || a.to - b.to);
  claimsOfState.set(value, ranges);
  return ranges;
}

// Kept in a field: a key whose block rebuild waits for its paint moves the last claims with the
// text instead of asking for the rebuild at once.
export function blockClaimsField(field: StateField<BlockState>): Extension {
  const claims = StateField.define<readonly Range[]>({
    create: (state) => {
      const value = state.field(field, false);
      return value ? blockClaims(value, state.doc.length) : [];
    },
    update(old, tr) {
      const value = tr.state.field(field, false);
      if (!value) return old.length === 0 ? old : [];
      if (value === tr.startState.field(field, false)) return old;
      if (blocksPending(value)) {
        return tr.docChanged ? old.map((range) => ({ from: tr.changes.mapPos(range.from, -1), to: tr.changes.mapPos(range.to, 1) })) : old;
      }
      return blockClaims(value, tr.state.doc.length);
    },
  });
  return [claims, visualClaimedRanges.of((state) => state.field(claims, false) ?? [])];
}
