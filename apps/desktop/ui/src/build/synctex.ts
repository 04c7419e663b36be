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
  const gunzip = new DecompressionStream("gzip");
  const writer = gunzip.writable.getWriter();
  // Bad data rejects the reads below; the writer's own rejections carry nothing more.
  writer.write(input as Uint8Array<ArrayBuffer>).catch(() => undefined);
  writer.close().catch(() => undefined);
  const reader = gunzip.readable.getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    size += value.length;
  }
  // One decode gives one flat string, which the parser scans faster than a joined one.
  const whole = new Uint8Array(size);
  let offset = 0;
  for (const chunk of chunks) {
    whole.set(chunk, offset);
    offset += chunk.length;
  }
  return new TextDecoder("utf-8").decode(whole);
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
  box: SynctexBox;
  tag: number;
}

export class SynctexIndex {
  readonly inputs = new Map<number, string>();
  readonly pages = new Map<number, SynctexBox[]>();
  // Source line → the boxes holding a mark of it, by ascending page and record order; one
  // entry per box and tag. Lets forward answer without walking every page.
  private readonly byLine = new Map<number, LineEntry[]>();
  // Page → its outermost regions, for inverse.
  private readonly regions = new Map<number, Region[]>();
  private lowestLine = Infinity;
  private highestLine = -Infinity;

  constructor(text: string, resolvePath: (path: string) => string | null) {
    const parser = new Parser(this, text, resolvePath);
    parser.step(text.length);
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
    const parser = new Parser(index, text, resolvePath);
    while (!parser.done) {
      parser.step(parser.at + slice);
      await pause();
    }
    index.finish();
    return index;
  }

  /** @internal Called by the parser at the end of each page that holds boxes. */
  addPage(page: number, boxes: SynctexBox[], roots: Region[]): void {
    this.pages.set(page, boxes);
    this.regions.set(page, roots);
  }

  private finish(): void {
    for (const pageRoots of this.regions.values()) for (const root of pageRoots) this.markKnown(root);
    this.indexLines();
  }

  private markKnown(region: Region): boolean {
    let known = false;
    for (const item of region.items) {
      if (isRegion(item) ? this.markKnown(item) : this.inputs.has(item.tag)) known = true;
    }
    region.known = known;
    return known;
  }

  private indexLines(): void {
    const pageNumbers = [...this.pages.keys()].sort((a, b) => a - b);
    for (const page of pageNumbers) {
      for (const box of this.pages.get(page)!) {
        // A box holds few distinct (line, tag) pairs; a scan of them beats a set.
        const lines: number[] = [];
        const tags: number[] = [];
        for (const mark of box.marks) {
          let known = false;
          for (let i = 0; i < lines.length && !known; i++) known = lines[i] === mark.line && tags[i] === mark.tag;
          if (known) continue;
          lines.push(mark.line);
          tags.push(mark.tag);
          if (this.inputs.has(mark.tag)) {
            this.lowestLine = Math.min(this.lowestLine, mark.line);
            this.highestLine = Math.max(this.highestLine, mark.line);
          }
          let entries = this.byLine.get(mark.line);
          if (!entries) this.byLine.set(mark.line, (entries = []));
          entries.push({ page, box, tag: mark.tag });
        }
      }
    }
  }

  get pageCount(): number {
    return this.pages.size;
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
    let last: SynctexBox | null = null;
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
    const roots = this.regions.get(page);
    if (!roots) return null;
    let container: Region | null = null;
    let level: (RegionMark | Region)[] = roots;
    for (;;) {
      let inner: Region | null = null;
      for (const item of level) {
        if (isRegion(item) && item.known && contains(item, x, y)) {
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
   * In a vertical list the nearest inner region by height (then by width) wins; in a
   * horizontal one the record that starts last at or left of the point, so a click on a word
   * answers the record of that word, and one left of all answers the first.
   */
  private nearestMark(items: (RegionMark | Region)[], vertical: boolean, x: number, y: number): SynctexMark | null {
    const known = (item: RegionMark | Region) => (isRegion(item) ? item.known : this.inputs.has(item.tag));
    let chosen: RegionMark | Region | null = null;
    if (vertical) {
      let nearest = Infinity;
      let across = Infinity;
      for (const item of items) {
        if (!isRegion(item) || !item.known) continue;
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
      // The record that starts last at or left of the point; left of all, the first record
      // of text (a list's opening record often names the line that ended the paragraph).
      // Glue and kern only say where spaces start: between two inner lists (the gap between
      // two columns) the nearer inner list wins over them, and over a farther record.
      let last: RegionMark | null = null;
      let firstText: RegionMark | null = null;
      let firstAny: RegionMark | null = null;
      let inner: Region | null = null;
      let innerGap = Infinity;
      for (const item of items) {
        if (!known(item)) continue;
        if (isRegion(item)) {
          const side = gap(x, item.x, item.width);
          if (side < innerGap) {
            innerGap = side;
            inner = item;
          }
          continue;
        }
        firstAny ??= item;
        if (item.kind === MarkKind.text) firstText ??= item;
        if (item.x <= x && (last === null || item.x >= last.x)) last = item;
      }
      if (inner !== null && (last === null || last.kind === MarkKind.spacing || innerGap <= x - last.x)) chosen = inner;
      else chosen = last ?? firstText ?? firstAny;
    }
    if (chosen === null) return null;
    return isRegion(chosen) ? this.nearestMark(chosen.items, chosen.vertical, x, y) : chosen;
  }
}

const SLICE_CHARS = 1 << 18;

function nextTask(): Promise<void> {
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

/** Reads a SyncTeX text line by line into an index; `step` may stop at any line end. */
class Parser {
  at = 0;
  private unit = 1;
  private magnification = 1000;
  private scale = 1 / SCALED_POINTS_PER_PDF_POINT;
  private xOffset = 0;
  private yOffset = 0;
  private page = 0;
  private boxes: SynctexBox[] = [];
  private roots: Region[] = [];
  private stack: OpenList[] = [];
  private readonly record = new Float64Array(7);

  constructor(
    private readonly index: SynctexIndex,
    private readonly text: string,
    private readonly resolvePath: (path: string) => string | null,
  ) {}

  get done(): boolean {
    return this.at >= this.text.length;
  }

  private rescale(): void {
    this.scale = (this.unit * this.magnification) / 1000 / SCALED_POINTS_PER_PDF_POINT;
  }

  private readHeader(line: string): void {
    const numberAfterColon = () => Number(line.slice(line.indexOf(":") + 1));
    if (line.startsWith("Input:")) {
      const rest = line.slice("Input:".length);
      const colon = rest.indexOf(":");
      if (colon < 0) return;
      const resolved = this.resolvePath(rest.slice(colon + 1));
      if (resolved) this.index.inputs.set(Number(rest.slice(0, colon)), resolved);
    } else if (line.startsWith("Unit:")) {
      this.unit = numberAfterColon();
      this.rescale();
    } else if (line.startsWith("Magnification:")) {
      this.magnification = numberAfterColon();
      this.rescale();
    } else if (line.startsWith("X Offset:")) {
      this.xOffset = numberAfterColon();
    } else if (line.startsWith("Y Offset:")) {
      this.yOffset = numberAfterColon();
    }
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
          if (this.boxes.length > 0) this.index.addPage(this.page, this.boxes, this.roots);
          this.boxes = [];
          this.roots = [];
          continue;
        case "]":
        case ")":
          this.stack.pop();
          continue;
        default:
          this.readHeader(text.slice(at, end));
          continue;
      }
      if (this.page === 0) continue;
      const read = readRecord(text, at, record);
      if (read === 0) continue;
      const scale = this.scale;
      const stack = this.stack;
      const kind = first === "g" || first === "k" ? MarkKind.spacing : first === "(" ? MarkKind.opening : MarkKind.text;
      const mark: SynctexMark = { x: (record[2]! + this.xOffset) * scale, tag: record[0]!, line: record[1]!, kind };
      const top = stack[stack.length - 1];
      // Each open list knows the box it lies in, so the enclosing box is one step away.
      const enclosing = top === undefined ? null : top.box;
      const around = top === undefined ? null : top.region;
      const opensRegion = first === "[" || (first === "(" && (top === undefined || top.vertical));
      let region = around;
      if (opensRegion) {
        const y = (record[3]! + this.yOffset) * scale;
        const sized = read === 7;
        const width = sized ? record[4]! * scale : 0;
        const height = sized ? record[5]! * scale : 0;
        const depth = sized ? record[6]! * scale : 0;
        region = { vertical: first === "[", x: mark.x, y: y - height, width, height: height + depth, items: [], known: false };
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
