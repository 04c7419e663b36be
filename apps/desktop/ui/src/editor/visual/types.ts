// The Visual model's data: what stands in place of each source range, and the node trees that
// rendered fragments (macro bodies, link texts, list entries) are drawn from.
import type { MacroDefinition } from "../definitions/scan";
import type { Acronym, AcronymUse } from "../render/acronyms";
import type { VisualFontState } from "../render/style";

export interface Range {
  from: number;
  to: number;
}

export type WrapStyle =
  | "bold"
  | "italic"
  | "underline"
  | "mono"
  | "smallcaps"
  | "sans"
  | "superscript"
  | "subscript"
  | "plain";

export type LayoutEffect = "hide" | "space" | "fill" | "break" | "page" | "rule" | "hspace" | "separator" | "hfill";

export type RenderNode =
  | { type: "text"; text: string }
  | { type: "styled"; style: WrapStyle; children: RenderNode[] }
  | { type: "math"; latex: string }
  | { type: "cite"; keys: string[]; command: string; prenote: string; postnote: string }
  | { type: "ref"; labels: string[]; command: string }
  | { type: "link"; url: string; children: RenderNode[] }
  | { type: "acronym"; key: string; use: AcronymUse; first: boolean; local: Acronym | null }
  | { type: "box"; children: RenderNode[] }
  | { type: "key"; width: "name" | "symbol"; children: RenderNode[] }
  | { type: "fill" }
  | { type: "break" };

interface Base {
  from: number;
  to: number;
}

export type VisualItem =
  | (Base & { kind: "wrap"; contentFrom: number; contentTo: number; style: WrapStyle; level: number | null; option: Range | null })
  | (Base & { kind: "style"; style: VisualFontState })
  | (Base & { kind: "glyph"; text: string; word: boolean })
  | (Base & { kind: "layout"; effect: LayoutEffect; size: number; label: string })
  | (Base & { kind: "hint"; text: string })
  | (Base & {
      kind: "cite";
      contentFrom: number;
      contentTo: number;
      command: string;
      keys: string[];
      notes: Range[];
      format?: string;
      prenote?: string;
      definition?: MacroDefinition;
    })
  | (Base & { kind: "ref"; contentFrom: number; contentTo: number; command: string; labels: string[]; definition?: MacroDefinition })
  | (Base & { kind: "footnote"; contentFrom: number; contentTo: number; number: number })
  | (Base & { kind: "label"; name: string })
  | (Base & { kind: "command"; name: string; display: string; detail: string })
  | (Base & { kind: "math"; contentFrom: number; contentTo: number; latex: string; display: boolean; label: string | null })
  | (Base & { kind: "comment"; text: string; line: boolean })
  | (Base & { kind: "macro"; name: string; text: string; definition: MacroDefinition })
  | (Base & { kind: "render"; nodes: RenderNode[]; variant: "inline" | "row" | "block"; definition?: MacroDefinition });

export type VisualKind = VisualItem["kind"];
export type ItemOf<K extends VisualKind> = Extract<VisualItem, { kind: K }>;
