// The block records that Blocks mode draws as widgets.
import type { TextSpan } from "../grammar/listingHead";

export type { TextSpan };

export type BlockFamily =
  | "math"
  | "list"
  | "figure"
  | "table"
  | "theorem"
  | "quote"
  | "center"
  | "abstract"
  | "diagram"
  | "references"
  | "code"
  | "algorithm"
  | "columns"
  | "layout"
  | "acronym"
  | "comment"
  | "scaffold"
  | "conditional";

export interface BlockItem {
  line: number;
  content: number;
  term: TextSpan | null;
  marker: string;
  key?: TextSpan;
}

export interface BlockGraphic {
  file: TextSpan;
  options: TextSpan | null;
  command: number;
}

export interface Branch {
  keyword: number;
  keywordTo: number;
  from: number;
  to: number;
  case: number | "else";
  blank: boolean;
}

export interface Block {
  family: BlockFamily;
  name: string;
  base: string;
  from: number;
  to: number;
  beginTo: number;
  endFrom: number;
  headTo: number;
  footFrom: number;
  bodyFrom: number;
  bodyTo: number;
  option: TextSpan | null;
  label: TextSpan | null;
  caption: TextSpan | null;
  graphic: BlockGraphic | null;
  simple: boolean;
  parent: number;
  depth: number;
  listLevel: number;
  ordinal: number;
  items: BlockItem[];
  math: string | null;
  scaffold: string | null;
  args: string[];
  anchor: number;
  branches: Branch[];
}

export function emptyBlock(family: BlockFamily, name: string, base: string, from: number, to: number): Block {
  return {
    family,
    name,
    base,
    from,
    to,
    beginTo: to,
    endFrom: from,
    headTo: to,
    footFrom: to,
    bodyFrom: -1,
    bodyTo: -1,
    option: null,
    label: null,
    caption: null,
    graphic: null,
    simple: false,
    parent: -1,
    depth: 0,
    listLevel: 0,
    ordinal: 0,
    items: [],
    math: null,
    scaffold: null,
    args: [],
    anchor: from,
    branches: [],
  };
}

// Whether `b` is `a` moved by `d` (positions below zero stay), with `parent` as its parent:
// what a fresh build gives for a block the edit only shifted.
export function sameShiftedBlock(a: Block, b: Block, d: number, parent: number): boolean {
  const at = (x: number, y: number) => (x < 0 ? x === y : x + d === y);
  const span = (x: TextSpan | null | undefined, y: TextSpan | null | undefined) =>
    x === y || (!!x && !!y && x.from + d === y.from && x.to + d === y.to && x.text === y.text);
  if (
    a.from + d !== b.from || a.to + d !== b.to || !at(a.beginTo, b.beginTo) || !at(a.endFrom, b.endFrom) || !at(a.headTo, b.headTo) ||
    !at(a.footFrom, b.footFrom) || !at(a.bodyFrom, b.bodyFrom) || !at(a.bodyTo, b.bodyTo) || !at(a.anchor, b.anchor) ||
    a.family !== b.family || a.name !== b.name || a.base !== b.base || a.simple !== b.simple || parent !== b.parent ||
    a.depth !== b.depth || a.listLevel !== b.listLevel || a.ordinal !== b.ordinal || a.math !== b.math || a.scaffold !== b.scaffold ||
    !span(a.option, b.option) || !span(a.label, b.label) || !span(a.caption, b.caption) ||
    a.args.length !== b.args.length || a.items.length !== b.items.length || a.branches.length !== b.branches.length
  )
    return false;
  if (a.graphic !== b.graphic) {
    if (!a.graphic || !b.graphic || !span(a.graphic.file, b.graphic.file) || !span(a.graphic.options, b.graphic.options) || !at(a.graphic.command, b.graphic.command)) return false;
  }
  for (let i = 0; i < a.args.length; i++) if (a.args[i] !== b.args[i]) return false;
  for (let i = 0; i < a.items.length; i++) {
    const x = a.items[i]!;
    const y = b.items[i]!;
    if (x.line + d !== y.line || x.content + d !== y.content || x.marker !== y.marker || !span(x.term, y.term) || !span(x.key, y.key) || ("key" in x) !== ("key" in y)) return false;
  }
  for (let i = 0; i < a.branches.length; i++) {
    const x = a.branches[i]!;
    const y = b.branches[i]!;
    if (!at(x.keyword, y.keyword) || !at(x.keywordTo, y.keywordTo) || !at(x.from, y.from) || !at(x.to, y.to) || x.case !== y.case || x.blank !== y.blank) return false;
  }
  return true;
}
