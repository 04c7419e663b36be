// The SyncTeX index of one build: every outermost horizontal list of the PDF (a typeset line)
// as a box with the source lines recorded inside it. Forward finds the boxes of a source line,
// inverse the source line under a point of a page. Built once per build, never while typing.

/** TeX scaled points in one PDF point (65536 × 72.27 / 72). */
const SCALED_POINTS_PER_PDF_POINT = 65781.76;
const FORWARD_REACH = 8;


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
}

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

interface OpenList {
  vertical: boolean;
  /** The box this list lies in: its own for an outermost horizontal list, else its parent's. */
  box: SynctexBox | null;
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

  constructor(text: string, resolvePath: (path: string) => string | null) {
    let unit = 1;
    let magnification = 1000;
    let scale = 1 / SCALED_POINTS_PER_PDF_POINT;
    let xOffset = 0;
    let yOffset = 0;
    let page = 0;
    let boxes: SynctexBox[] = [];
    let stack: OpenList[] = [];
    const rescale = () => {
      scale = (unit * magnification) / 1000 / SCALED_POINTS_PER_PDF_POINT;
    };
    const numberAfterColon = (line: string) => Number(line.slice(line.indexOf(":") + 1));
    const record = new Float64Array(7);
    const readHeader = (line: string) => {
      if (line.startsWith("Input:")) {
        const rest = line.slice("Input:".length);
        const colon = rest.indexOf(":");
        if (colon < 0) return;
        const resolved = resolvePath(rest.slice(colon + 1));
        if (resolved) this.inputs.set(Number(rest.slice(0, colon)), resolved);
      } else if (line.startsWith("Unit:")) {
        unit = numberAfterColon(line);
        rescale();
      } else if (line.startsWith("Magnification:")) {
        magnification = numberAfterColon(line);
        rescale();
      } else if (line.startsWith("X Offset:")) {
        xOffset = numberAfterColon(line);
      } else if (line.startsWith("Y Offset:")) {
        yOffset = numberAfterColon(line);
      }
    };

    for (let start = 0; start < text.length; ) {
      let end = text.indexOf("\n", start);
      if (end < 0) end = text.length;
      const at = start;
      start = end + 1;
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
          page = Number.parseInt(text.slice(at + 1, end), 10) || 0;
          boxes = [];
          stack = [];
          continue;
        case "}":
          if (boxes.length > 0) this.pages.set(page, boxes);
          boxes = [];
          continue;
        case "]":
        case ")":
          stack.pop();
          continue;
        default:
          readHeader(text.slice(at, end));
          continue;
      }
      if (page === 0) continue;
      const read = readRecord(text, at, record);
      if (read === 0) continue;
      const mark: SynctexMark = { x: (record[2]! + xOffset) * scale, tag: record[0]!, line: record[1]! };
      const top = stack[stack.length - 1];
      // Each open list knows the box it lies in, so the enclosing box is one step away.
      const enclosing = top === undefined ? null : top.box;

      if (first === "[") {
        stack.push({ vertical: true, box: enclosing });
      } else if (first === "(") {
        if (top === undefined || top.vertical) {
          const y = (record[3]! + yOffset) * scale;
          const sized = read === 7;
          const width = sized ? record[4]! * scale : 0;
          const height = sized ? record[5]! * scale : 0;
          const depth = sized ? record[6]! * scale : 0;
          const box: SynctexBox = { x: mark.x, y: y - height, width, height: height + depth, marks: [mark] };
          boxes.push(box);
          stack.push({ vertical: false, box });
        } else {
          enclosing?.marks.push(mark);
          stack.push({ vertical: false, box: enclosing });
        }
      } else {
        enclosing?.marks.push(mark);
      }
    }
    this.indexLines();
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

    for (let d = 0; d <= FORWARD_REACH; d++) {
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

  inverse(page: number, x: number, y: number): InverseResult | null {
    const boxes = this.pages.get(page);
    if (!boxes) return null;
    const known = (mark: SynctexMark) => this.inputs.has(mark.tag);

    let chosen: SynctexBox | null = null;
    let nearest = Infinity;
    for (const box of boxes) {
      if (!box.marks.some(known)) continue;
      const bottom = box.y + box.height;
      const distance = y < box.y ? box.y - y : y > bottom ? y - bottom : 0;
      if (distance < nearest) {
        nearest = distance;
        chosen = box;
      }
    }
    if (chosen === null) return null;

    const marks = chosen.marks.filter(known);
    let best: SynctexMark | null = null;
    for (const mark of marks) if (mark.x <= x && (best === null || mark.x >= best.x)) best = mark;
    const mark = best ?? marks[0]!;
    return { file: this.inputs.get(mark.tag)!, line: mark.line };
  }
}
