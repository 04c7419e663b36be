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
