// Research cards and board layouts as the research commands exchange them.

export type CardKind = "link" | "pdf" | "image" | "file" | "quote" | "note";

export interface Card {
  id: string;
  kind: CardKind;
  title: string | null;
  url: string | null;
  site: string | null;
  description: string | null;
  image: string | null;
  file: string | null;
  created: string;
  fetched: string | null;
  fetchFailed: string | null;
  library: string | null;
  from: string | null;
  cited: string | null;
  zotero: string | null;
  zoteroNote: string | null;
  zoteroFields: string | null;
  topics: string[];
  connections: string[];
  connectionNotes: Record<string, string>;
  quote: string | null;
  note: string;
  extra: [string, string][];
}

// A card as every command answers it: the card plus facts about its files.
export interface CardView extends Card {
  path: string;
  page: string | null;
  fileSize: number | null;
}

export interface Position {
  x: number;
  y: number;
  [member: string]: unknown;
}

export interface Group {
  id: string;
  name: string;
  cards: string[];
  named: boolean;
  arranged: boolean;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  [member: string]: unknown;
}

export interface View {
  mode: string;
  x: number;
  y: number;
  zoom: number;
  [member: string]: unknown;
}

export interface Layout {
  version: number;
  cards: Record<string, Position>;
  groups: Group[];
  view: View;
  [member: string]: unknown;
}

export interface BoardProblem {
  path: string;
  message: string;
}

export interface ResearchBoard {
  exists: boolean;
  cards: CardView[];
  layout: Layout;
  problems: BoardProblem[];
}

export interface Draft {
  kind?: CardKind;
  title?: string;
  url?: string;
  quote?: string;
  note?: string;
  site?: string;
}

export interface ImportFailure {
  name: string;
  message: string;
}

export interface ImportResult {
  cards: CardView[];
  failures: ImportFailure[];
}

export interface FetchResult {
  url: string;
  title: string | null;
  description: string | null;
  site: string | null;
  image: string | null;
  page: string | null;
  fetched: string;
  replaced: string | null;
}

export interface CopyResult {
  card: CardView;
  source: CardView;
  existed: boolean;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export function defaultLayout(): Layout {
  return { version: 1, cards: {}, groups: [], view: { mode: "canvas", x: 0, y: 0, zoom: 1 } };
}
