// The SyncTeX index of one build: every outermost horizontal list of the PDF (a typeset line)
// as a box with the source lines recorded inside it. Forward finds the boxes of a source line,
// inverse the source line under a point of a page. Built once per build, never while typing.

/** TeX scaled points in one PDF point (65536 × 72.27 / 72). */
const SCALED_POINTS_PER_PDF_POINT = 65781.76;


/**
 * Reads a record line "k<tag>,<line>[,<column>]:<h>,<v>[:<W>,<H>,<D>]" into `out` (tag, line,
 * h, v, W, H, D) and answers how many of the seven it read: 7, 4 without the size, 0 when the
 * line is no record. Reads in place, without cutting the line out: it runs for nearly every
 * line of files of many megabytes. A line feed ends every number like any other non-digit.
 */
function readRecord(text: string, start: number, out: Float64Array): number {
  const line = text;
  let at = start + 1;
  const integer = (signed: boolean): number | null => {
    let negative = false;
    if (signed && line.charCodeAt(at) === 45) {
      negative = true;
      at++;
    }
    const begin = at;
    let value = 0;
    for (let c = line.charCodeAt(at); c >= 48 && c <= 57; c = line.charCodeAt(++at)) value = value * 10 + (c - 48);
    if (at === begin) return null;
    return negative ? -value : value;
  };
  const expect = (code: number): boolean => {
    if (line.charCodeAt(at) !== code) return false;
    at++;
    return true;
  };
  const tag = integer(false);
  if (tag === null || !expect(44)) return 0;
  const source = integer(false);
  if (source === null) return 0;
  if (line.charCodeAt(at) === 44) {
    at++;
    if (integer(true) === null) return 0;
  }
  if (!expect(58)) return 0;
  const h = integer(true);
  if (h === null || !expect(44)) return 0;
  const v = integer(true);
  if (v === null) return 0;
  out[0] = tag;
  out[1] = source;
  out[2] = h;
  out[3] = v;
  if (!expect(58)) return 4;
  const width = integer(true);
  if (width === null || !expect(44)) return 4;
  const height = integer(true);
  if (height === null || !expect(44)) return 4;
  const depth = integer(true);
  if (depth === null) return 4;
  out[4] = width;
  out[5] = height;
  out[6] = depth;
  return 7;
}

export interface SynctexMark {
  x: number;
  tag: number;
  line: number;
  /** What the record is, for inverse: text, spacing (glue, kern) or a list's opening. */
  kind: MarkKind;
}

export const MarkKind = { text: 0, spacing: 1, opening: 2 } as const;
export type MarkKind = (typeof MarkKind)[keyof typeof MarkKind];

export interface SynctexBox {
  x: number;
  y: number;
  width: number;
  height: number;
  marks: SynctexMark[];
}

export interface SynctexRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ForwardResult {
  page: number;
  rects: SynctexRect[];
}

export interface InverseResult {
  file: string;
  line: number;
}

/** Decompresses the bytes of a `.synctex.gz` file and reads them as UTF-8. */
export async function readSynctexText(bytes: Uint8Array | ArrayBuffer): Promise<string> {
  const input = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  // The response gathers the unpacked bytes once and decodes them into one flat string, which
  // the parser scans fastest; a long document's file unpacks to tens of megabytes, so no
  // chunk list and joined copy are kept beside it.
  const unpacked = new Response(input as Uint8Array<ArrayBuffer>).body!.pipeThrough(new DecompressionStream("gzip"));
  return new Response(unpacked).text();
}

/**
 * A list with a place on the page, as inverse walks it: every vertical list and every
 * outermost horizontal list (a box). A horizontal list directly inside another is no region
 * of its own; its records belong to the outer one. `items` holds the records and inner
 * regions in record order.
 */
type RegionMark = SynctexMark;

interface Region {
  vertical: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
  items: (RegionMark | Region)[];
  /** Some record at any depth inside belongs to a project file. */
  known: boolean;
  /** Known, and something of it can be seen: a line with a size, or a list holding one. */
  shown: boolean;
}

interface OpenList {
  vertical: boolean;
  /** The box this list lies in: its own for an outermost horizontal list, else its parent's. */
  box: SynctexBox | null;
  /** The innermost region this list lies in (its own, when it makes one). */
  region: Region | null;
}

const isRegion = (item: RegionMark | Region): item is Region => "items" in item;

function contains(region: Region, x: number, y: number): boolean {
  return x >= region.x && x <= region.x + region.width && y >= region.y && y <= region.y + region.height;
}

/** Gap from a point to a span, 0 inside it (edges included). */
function gap(at: number, start: number, size: number): number {
  return at < start ? start - at : at > start + size ? at - start - size : 0;
}

interface LineEntry {
  page: number;
  box: SynctexRect;
  tag: number;
}

/** A typeset line as forward needs it: its place and the (line, tag) pairs recorded inside. */
interface LineBox {
  rect: SynctexRect;
  lines: number[];
  tags: number[];
}

/** Where a page's records lie in the text, and the units in effect where it starts. */
interface PageSpan {
  start: number;
  end: number;
  units: Units;
}

interface Units {
  unit: number;
  magnification: number;
  xOffset: number;
  yOffset: number;
}

/** The boxes and regions of one page, read again from its records when inverse asks. */
interface PageDetail {
  boxes: SynctexBox[];
  roots: Region[];
}

const DETAILS_KEPT = 8;

export class SynctexIndex {
  readonly inputs = new Map<number, string>();
  // Only what forward needs is kept for every page; the records of a page are read again into
  // boxes and regions when inverse asks for it, so a long document's index stays small.
  private readonly spans = new Map<number, PageSpan>();
  private readonly lineBoxes = new Map<number, LineBox[]>();
  // Source line → the boxes holding a mark of it, by ascending page and record order; one
  // entry per box and tag. Lets forward answer without walking every page.
  private readonly byLine = new Map<number, LineEntry[]>();
  private readonly details = new Map<number, PageDetail>();
  private lowestLine = Infinity;
  private highestLine = -Infinity;
  private text: string;

  constructor(text: string, resolvePath: (path: string) => string | null) {
    this.text = text;
    const scanner = new Scanner(this, text, resolvePath);
    scanner.step(text.length);
    this.finish();
  }

  /**
   * The index of a large file, read in slices that give the event loop back between them, so
   * the preview and the editor go on while it is made.
   */
  static async build(
    text: string,
    resolvePath: (path: string) => string | null,
    pause: () => Promise<void> = nextTask,
    slice = SLICE_CHARS,
  ): Promise<SynctexIndex> {
    const index = new SynctexIndex("", resolvePath);
    index.text = text;
    const scanner = new Scanner(index, text, resolvePath);
    while (!scanner.done) {
      scanner.step(scanner.at + slice);
      await pause();
    }
    index.finish();
    return index;
  }

  /** @internal Called by the scanner at the end of each page that holds boxes. */
  addPage(page: number, span: PageSpan, boxes: LineBox[]): void {
    this.spans.set(page, span);
    this.lineBoxes.set(page, boxes);
  }

  private finish(): void {
    this.byLine.clear();
    const pageNumbers = [...this.lineBoxes.keys()].sort((a, b) => a - b);
    for (const page of pageNumbers) {
      for (const box of this.lineBoxes.get(page)!) {
        box.lines.forEach((line, i) => {
          const tag = box.tags[i]!;
          if (this.inputs.has(tag)) {
            this.lowestLine = Math.min(this.lowestLine, line);
            this.highestLine = Math.max(this.highestLine, line);
          }
          let entries = this.byLine.get(line);
          if (!entries) this.byLine.set(line, (entries = []));
          entries.push({ page, box: box.rect, tag });
        });
      }
    }
  }

  /** The boxes of a page: its outermost horizontal lists with the records inside them. */
  boxes(page: number): SynctexBox[] {
    return this.detail(page)?.boxes ?? [];
  }

  private detail(page: number): PageDetail | null {
    const kept = this.details.get(page);
    if (kept) return kept;
    const span = this.spans.get(page);
    if (!span) return null;
    let found: PageDetail = { boxes: [], roots: [] };
    const parser = new Parser(this.text, span, (number, boxes, roots) => {
      if (number === page) found = { boxes, roots };
    });
    parser.step(span.end);
    for (const root of found.roots) this.markKnown(root);
    if (this.details.size >= DETAILS_KEPT) this.details.delete(this.details.keys().next().value!);
    this.details.set(page, found);
    return found;
  }

  private markKnown(region: Region): boolean {
    let known = false;
    let shownInside = false;
    for (const item of region.items) {
      if (isRegion(item) ? this.markKnown(item) : this.inputs.has(item.tag)) known = true;
      if (isRegion(item) && item.shown) shownInside = true;
    }
    region.known = known;
    // An empty head or foot line holds only the records of the line that shipped the page.
    region.shown = known && (region.vertical ? shownInside : region.width > 0 && region.height > 0);
    return known;
  }

  get pageCount(): number {
    return this.spans.size;
  }

  forward(path: string, line: number): ForwardResult | null {
    const tags = new Set<number>();
    for (const [tag, input] of this.inputs) if (input === path) tags.add(tag);
    if (tags.size === 0) return null;

    // A line without records of its own (inside a long frame or a display) takes the
    // nearest that has some, however far.
    const reach = Math.max(line - this.lowestLine, this.highestLine - line);
    for (let d = 0; d <= reach; d++) {
      const found = this.boxesOfLine(line + d, tags) ?? (d > 0 ? this.boxesOfLine(line - d, tags) : null);
      if (found) return found;
    }
    return null;
  }

  private boxesOfLine(line: number, tags: ReadonlySet<number>): ForwardResult | null {
    const entries = this.byLine.get(line);
    if (!entries) return null;
    let page: number | null = null;
    const rects: SynctexRect[] = [];
    let last: SynctexRect | null = null;
    for (const entry of entries) {
      if (page !== null && entry.page !== page) break;
      if (!tags.has(entry.tag) || entry.box === last) continue;
      page = entry.page;
      last = entry.box;
      rects.push({ x: entry.box.x, y: entry.box.y, width: entry.box.width, height: entry.box.height });
    }
    return page === null ? null : { page, rects };
  }

  /**
   * The innermost region that holds the point decides, as the page's own nesting of lists
   * says: on a two-column page the row of both columns holds every point, the column and its
   * line hold it more closely. From there the nearest item wins, down to one record.
   */
  inverse(page: number, x: number, y: number): InverseResult | null {
    const roots = this.detail(page)?.roots;
    if (!roots) return null;
    let container: Region | null = null;
    let level: (RegionMark | Region)[] = roots;
    for (;;) {
      let inner: Region | null = null;
      for (const item of level) {
        if (isRegion(item) && item.shown && contains(item, x, y)) {
          inner = item;
          break;
        }
      }
      if (inner === null) break;
      container = inner;
      level = inner.items;
    }
    const mark = this.nearestMark(container === null ? roots : container.items, container === null || container.vertical, x, y);
    return mark === null ? null : { file: this.inputs.get(mark.tag)!, line: mark.line };
  }

  /**
   * In a vertical list the nearest inner region by height (then by width) wins, a region that
   * shows something before one that doesn't; in a horizontal one, `nearestInLine`.
   */
  private nearestMark(items: (RegionMark | Region)[], vertical: boolean, x: number, y: number): SynctexMark | null {
    const known = (item: RegionMark | Region) => (isRegion(item) ? item.known : this.inputs.has(item.tag));
    let chosen: RegionMark | Region | null = null;
    if (vertical) {
      let nearest = Infinity;
      let across = Infinity;
      const seen = items.some((item) => isRegion(item) && item.shown);
      for (const item of items) {
        if (!isRegion(item) || !(seen ? item.shown : item.known)) continue;
        const down = gap(y, item.y, item.height);
        const side = gap(x, item.x, item.width);
        if (down < nearest || (down === nearest && side < across)) {
          nearest = down;
          across = side;
          chosen = item;
        }
      }
      if (chosen === null) chosen = items.find(known) ?? null;
    } else {
      chosen = this.nearestInLine(items, x, known);
    }
    if (chosen === null) return null;
    return isRegion(chosen) ? this.nearestMark(chosen.items, chosen.vertical, x, y) : chosen;
  }

  /**
   * In a line of text: an inner list under the point; else the space that follows the word
   * under the point, in record order, since it was read on that word's line (a record only
   * says where something starts, and the word before a space may come from the line before).
   * Glue the line breaking added (the paragraph's fill, the skips at the edges) carries the
   * line where the paragraph ended, as the line's opening record does, and is passed over.
   * Without such a space: the record that starts last at or left of the point, or the nearer
   * inner list (the gap between two columns); left of all, the first record of text.
   */
  private nearestInLine(
    items: (RegionMark | Region)[],
    x: number,
    known: (item: RegionMark | Region) => boolean,
  ): RegionMark | Region | null {
    let last: RegionMark | null = null;
    let lastAt = -1;
    let firstText: RegionMark | null = null;
    let firstAny: RegionMark | null = null;
    let opening: RegionMark | null = null;
    let inner: Region | null = null;
    let innerGap = Infinity;
    items.forEach((item, at) => {
      if (!known(item)) return;
      if (isRegion(item)) {
        const side = gap(x, item.x, item.width);
        if (side < innerGap) {
          innerGap = side;
          inner = item;
        }
        return;
      }
      firstAny ??= item;
      if (item.kind === MarkKind.opening) opening ??= item;
      if (item.kind === MarkKind.text) firstText ??= item;
      if (item.x <= x && (last === null || item.x >= last.x)) {
        last = item;
        lastAt = at;
      }
    });
    const start = opening as RegionMark | null;
    let after: RegionMark | null = null;
    for (let at = lastAt + 1; at < items.length && after === null; at++) {
      const item = items[at]!;
      if (isRegion(item) || item.kind !== MarkKind.spacing || item.x < x || !known(item)) continue;
      if (start !== null && item.line === start.line && item.tag === start.tag) continue;
      after = item;
    }
    const within = inner as Region | null;
    const before = last as RegionMark | null;
    if (within !== null && innerGap === 0) return within;
    if (after !== null && (within === null || within.x > after.x || within.x + within.width < x)) return after;
    if (within !== null && (before === null || before.kind === MarkKind.spacing || innerGap <= x - before.x)) return within;
    return before ?? firstText ?? firstAny;
  }
}

// About 10 ms of reading on a loaded machine: a build's answer that comes meanwhile waits no
// longer than that.
const SLICE_CHARS = 1 << 16;

/** Gives the event loop back for one task. */
export function nextTask(): Promise<void> {
  // A message comes back sooner than a timer, which the webview holds back after a few rounds.
  if (typeof MessageChannel !== "function") return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** The units of the records, as the header lines set them. */
class Reader {
  at = 0;
  protected units: Units = { unit: 1, magnification: 1000, xOffset: 0, yOffset: 0 };
  protected scale = 1 / SCALED_POINTS_PER_PDF_POINT;
  protected page = 0;
  protected readonly record = new Float64Array(7);

  constructor(protected readonly text: string) {}

  get done(): boolean {
    return this.at >= this.text.length;
  }

  protected setUnits(units: Units): void {
    this.units = units;
    this.scale = (units.unit * units.magnification) / 1000 / SCALED_POINTS_PER_PDF_POINT;
  }

  /** Answers whether the line set a unit; other header lines are left to `other`. */
  protected readUnits(line: string): boolean {
    const value = () => Number(line.slice(line.indexOf(":") + 1));
    if (line.startsWith("Unit:")) this.setUnits({ ...this.units, unit: value() });
    else if (line.startsWith("Magnification:")) this.setUnits({ ...this.units, magnification: value() });
    else if (line.startsWith("X Offset:")) this.units = { ...this.units, xOffset: value() };
    else if (line.startsWith("Y Offset:")) this.units = { ...this.units, yOffset: value() };
    else return false;
    return true;
  }
}

/**
 * Reads a SyncTeX text line by line for forward: the inputs, where each page lies, and each
 * box with the (line, tag) pairs inside it. `step` may stop at any line end.
 */
class Scanner extends Reader {
  private pageStart = 0;
  private pageUnits = this.units;
  private boxes: LineBox[] = [];
  /** For each open list: whether it is vertical, and the box it lies in. */
  private stack: { vertical: boolean; box: LineBox | null }[] = [];

  constructor(
    private readonly index: SynctexIndex,
    text: string,
    private readonly resolvePath: (path: string) => string | null,
  ) {
    super(text);
  }

  /** Reads the lines that start before `until`. */
  step(until: number): void {
    const text = this.text;
    const record = this.record;
    while (this.at < text.length && this.at < until) {
      let end = text.indexOf("\n", this.at);
      if (end < 0) end = text.length;
      const at = this.at;
      this.at = end + 1;
      if (end === at) continue;
      const first = text[at]!;
      switch (first) {
        case "[":
        case "(":
        case "v":
        case "h":
        case "x":
        case "k":
        case "g":
        case "$":
          break;
        case "{":
          this.page = Number.parseInt(text.slice(at + 1, end), 10) || 0;
          this.pageStart = at;
          this.pageUnits = this.units;
          this.boxes = [];
          this.stack = [];
          continue;
        case "}":
          if (this.boxes.length > 0) this.index.addPage(this.page, { start: this.pageStart, end: this.at, units: this.pageUnits }, this.boxes);
          this.boxes = [];
          continue;
        case "]":
        case ")":
          this.stack.pop();
          continue;
        default: {
          const line = text.slice(at, end);
          if (!this.readUnits(line) && line.startsWith("Input:")) {
            const rest = line.slice("Input:".length);
            const colon = rest.indexOf(":");
            const resolved = colon < 0 ? null : this.resolvePath(rest.slice(colon + 1));
            if (resolved) this.index.inputs.set(Number(rest.slice(0, colon)), resolved);
          }
          continue;
        }
      }
      if (this.page === 0) continue;
      const read = readRecord(text, at, record);
      if (read === 0) continue;
      const stack = this.stack;
      const top = stack[stack.length - 1];
      const enclosing = top === undefined ? null : top.box;
      if (first === "[") {
        stack.push({ vertical: true, box: enclosing });
        continue;
      }
      let box = enclosing;
      if (first === "(") {
        if (top === undefined || top.vertical) {
          const scale = this.scale;
          const sized = read === 7;
          const height = sized ? record[5]! * scale : 0;
          const rect = {
            x: (record[2]! + this.units.xOffset) * scale,
            y: (record[3]! + this.units.yOffset) * scale - height,
            width: sized ? record[4]! * scale : 0,
            height: height + (sized ? record[6]! * scale : 0),
          };
          box = { rect, lines: [], tags: [] };
          this.boxes.push(box);
        }
        stack.push({ vertical: false, box });
      }
      if (box === null) continue;
      // A box holds few distinct (line, tag) pairs; a scan of them beats a set.
      const line = record[1]!;
      const tag = record[0]!;
      let seen = false;
      for (let i = 0; i < box.lines.length && !seen; i++) seen = box.lines[i] === line && box.tags[i] === tag;
      if (!seen) {
        box.lines.push(line);
        box.tags.push(tag);
      }
    }
  }
}

/** Reads one page's records again into its boxes, with every record, and its regions. */
class Parser extends Reader {
  private boxes: SynctexBox[] = [];
  private roots: Region[] = [];
  private stack: OpenList[] = [];

  constructor(
    text: string,
    span: PageSpan,
    private readonly onPage: (page: number, boxes: SynctexBox[], roots: Region[]) => void,
  ) {
    super(text);
    this.at = span.start;
    this.setUnits(span.units);
  }

  /** Reads the lines that start before `until`. */
  step(until: number): void {
    const text = this.text;
    const record = this.record;
    while (this.at < text.length && this.at < until) {
      let end = text.indexOf("\n", this.at);
      if (end < 0) end = text.length;
      const at = this.at;
      this.at = end + 1;
      if (end === at) continue;
      const first = text[at]!;
      switch (first) {
        case "[":
        case "(":
        case "v":
        case "h":
        case "x":
        case "k":
        case "g":
        case "$":
          break;
        case "{":
          this.page = Number.parseInt(text.slice(at + 1, end), 10) || 0;
          this.boxes = [];
          this.roots = [];
          this.stack = [];
          continue;
        case "}":
          if (this.boxes.length > 0) this.onPage(this.page, this.boxes, this.roots);
          this.boxes = [];
          this.roots = [];
          continue;
        case "]":
        case ")":
          this.stack.pop();
          continue;
        default:
          // The inputs are known already; a unit set inside the page still counts.
          this.readUnits(text.slice(at, end));
          continue;
      }
      if (this.page === 0) continue;
      const read = readRecord(text, at, record);
      if (read === 0) continue;
      const scale = this.scale;
      const stack = this.stack;
      const kind = first === "g" || first === "k" ? MarkKind.spacing : first === "(" ? MarkKind.opening : MarkKind.text;
      const mark: SynctexMark = { x: (record[2]! + this.units.xOffset) * scale, tag: record[0]!, line: record[1]!, kind };
      const top = stack[stack.length - 1];
      // Each open list knows the box it lies in, so the enclosing box is one step away.
      const enclosing = top === undefined ? null : top.box;
      const around = top === undefined ? null : top.region;
      const opensRegion = first === "[" || (first === "(" && (top === undefined || top.vertical));
      let region = around;
      if (opensRegion) {
        const y = (record[3]! + this.units.yOffset) * scale;
        const sized = read === 7;
        const width = sized ? record[4]! * scale : 0;
        const height = sized ? record[5]! * scale : 0;
        const depth = sized ? record[6]! * scale : 0;
        region = { vertical: first === "[", x: mark.x, y: y - height, width, height: height + depth, items: [], known: false, shown: false };
        if (around) around.items.push(region);
        else this.roots.push(region);
      }
      if (first !== "[") region?.items.push(mark);

      if (first === "[") {
        stack.push({ vertical: true, box: enclosing, region });
      } else if (first === "(") {
        if (opensRegion) {
          const box: SynctexBox = { x: region!.x, y: region!.y, width: region!.width, height: region!.height, marks: [mark] };
          this.boxes.push(box);
          stack.push({ vertical: false, box, region });
        } else {
          enclosing?.marks.push(mark);
          stack.push({ vertical: false, box: enclosing, region });
        }
      } else {
        enclosing?.marks.push(mark);
      }
    }
  }
}
