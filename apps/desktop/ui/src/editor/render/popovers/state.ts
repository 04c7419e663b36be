// Which popover is open: the reference popovers (citation and reference picker, footnote text)
// and the macro popover, each a state field that shows its tooltip while it holds a value.
import { type EditorState, StateEffect, StateField } from "@codemirror/state";
import { type EditorView, showTooltip, type Tooltip, type TooltipView } from "@codemirror/view";
import type { MacroDefinition } from "../../definitions/scan";
import type { RenderContext } from "../context";
import type { CiteItem, FootnoteItem, PopoverItem, RefItem } from "./texts";

export interface PopoverTarget {
  kind: "cite" | "ref" | "footnote" | "insert";
  from: number;
  to: number;
}

export interface SuggestionRow {
  key: string;
  title: string;
  detail: string;
}

export interface ReferenceSuggestions {
  citations(query: string): readonly SuggestionRow[];
  labels(query: string): readonly SuggestionRow[];
}

export interface ReferencePopoverOptions {
  items(state: EditorState): readonly PopoverItem[];
  references(): ReferenceSuggestions | null;
  context(): Pick<RenderContext, "citation" | "label">;
  reveal?: (view: EditorView, from: number, to: number) => void;
}

export interface PopoverValue<T> {
  target: T;
  tooltip: Tooltip;
}

export const openReferencePopover = StateEffect.define<PopoverTarget>({
  map: (target, mapping) => ({ ...target, from: mapping.mapPos(target.from, -1), to: mapping.mapPos(target.to, 1) }),
});
export const closeReferencePopover = StateEffect.define<null>();

export type ReferencePopoverView = (view: EditorView, field: StateField<PopoverValue<PopoverTarget> | null>) => TooltipView;

export function findItem(
  options: ReferencePopoverOptions,
  state: EditorState,
  target: PopoverTarget,
): CiteItem | RefItem | FootnoteItem | null {
  if (target.kind === "insert") return null;
  const item = options.items(state).find((candidate) => candidate.kind === target.kind && candidate.from === target.from);
  return (item as CiteItem | RefItem | FootnoteItem | undefined) ?? null;
}

export function tooltipAt<T extends { from: number; to: number }>(target: T, create: Tooltip["create"]): Tooltip {
  return { pos: target.from, end: target.to, above: false, arrow: false, create };
}

// The views are created by `views`, so that this state module does not depend on the DOM code.
export function referencePopoverField(
  options: ReferencePopoverOptions,
  views: { picker: ReferencePopoverView; footnote: ReferencePopoverView },
): StateField<PopoverValue<PopoverTarget> | null> {
  const field: StateField<PopoverValue<PopoverTarget> | null> = StateField.define<PopoverValue<PopoverTarget> | null>({
    create: () => null,
    update(value, tr) {
      let next = value;
      let opened = false;
      for (const effect of tr.effects) {
        if (effect.is(closeReferencePopover)) return null;
        if (effect.is(openReferencePopover)) {
          const target = effect.value;
          const make = target.kind === "footnote" ? views.footnote : views.picker;
          // One create function per opening: the tooltip keeps its view while it is mapped.
          const create = (view: EditorView) => make(view, field);
          next = { target, tooltip: tooltipAt(target, create) };
          opened = true;
        }
      }
      if (!next) return null;
      if (!opened && tr.docChanged) {
        const target = {
          ...next.target,
          from: tr.changes.mapPos(next.target.from, -1),
          to: tr.changes.mapPos(next.target.to, 1),
        };
        next = { target, tooltip: tooltipAt(target, next.tooltip.create) };
      }
      const { target } = next;
      if (target.kind === "insert") {
        if (target.to - target.from !== 1 || tr.state.sliceDoc(target.from, target.to) !== "@") return null;
      } else if (!findItem(options, tr.state, target)) {
        return null;
      }
      if (!opened && tr.selection && !tr.docChanged) {
        const main = tr.state.selection.main;
        if (main.from < target.from || main.to > target.to) return null;
      }
      return next;
    },
    provide: (f) => showTooltip.from(f, (value) => value?.tooltip ?? null),
  });
  return field;
}

export interface MacroPopoverTarget {
  from: number;
  to: number;
  definition: MacroDefinition;
  args: readonly string[];
  edit: ((definition: MacroDefinition, body: string) => void) | null;
  open: ((definition: MacroDefinition) => void) | null;
  select: boolean;
}

export const openMacroPopover = StateEffect.define<MacroPopoverTarget>({
  map: (target, mapping) => ({ ...target, from: mapping.mapPos(target.from, -1), to: mapping.mapPos(target.to, 1) }),
});
export const closeMacroPopover = StateEffect.define<null>();

// The arguments written after a macro call: brace and bracket groups, blanks between them.
export function readCallArguments(text: string, from: number): string[] {
  const args: string[] = [];
  let i = from;
  for (;;) {
    while (text[i] === " " || text[i] === "\t") i++;
    const open = text[i];
    if (open !== "{" && open !== "[") return args;
    const close = open === "{" ? "}" : "]";
    let depth = 0;
    let end = -1;
    for (let j = i + 1; j < text.length; j++) {
      const c = text[j];
      if (c === "\\") j++;
      else if (c === "{") depth++;
      else if (c === "}" && depth > 0) depth--;
      else if (c === close && depth === 0) {
        end = j;
        break;
      }
    }
    if (end < 0) return args;
    args.push(text.slice(i + 1, end));
    i = end + 1;
  }
}
