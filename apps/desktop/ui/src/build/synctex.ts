// The SyncTeX index of one build: every outermost horizontal list of the PDF (a typeset line)
// as a box with the source lines recorded inside it. Forward finds the boxes of a source line,
// inverse the source line under a point of a page. Built once per build, never while typing.

/** TeX scaled points in one PDF point (65536 × 72.27 / 72). */
const SCALED_POINTS_PER_PDF_POINT = 65781.76;
const FORWARD_REACH = 8;

const RECORD = /^([[(vhxkg$])(\d+),(\d+)(?:,-?\d+)?:(-?\d+),(-?\d+)(?::(-?\d+),(-?\d+),(-?\d+))?/;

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
  const decoder = new TextDecoder("utf-8");
  let text = "";
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return text + decoder.decode();
    text += decoder.decode(value, { stream: true });
  }
}

interface OpenList {
  vertical: boolean;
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

    for (const line of text.split("\n")) {
      if (line === "") continue;
      const first = line[0];
      if (line.startsWith("Input:")) {
        const rest = line.slice("Input:".length);
        const colon = rest.indexOf(":");
        if (colon < 0) continue;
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
      } else if (first === "{") {
        page = Number.parseInt(line.slice(1), 10) || 0;
        boxes = [];
        stack = [];
      } else if (first === "}") {
        if (boxes.length > 0) this.pages.set(page, boxes);
        boxes = [];
      } else if (first === "]" || first === ")") {
        stack.pop();
      } else if (page !== 0) {
        const record = RECORD.exec(line);
        if (!record) continue;
        const tag = Number(record[2]);
        const mark: SynctexMark = {
          x: (Number(record[4]) + xOffset) * scale,
          tag,
          line: Number(record[3]),
        };
        const y = (Number(record[5]) + yOffset) * scale;
        let enclosing: SynctexBox | null = null;
        for (let i = stack.length - 1; i >= 0 && enclosing === null; i--) enclosing = stack[i]!.box;
        const top = stack[stack.length - 1];

        if (first === "[") {
          stack.push({ vertical: true, box: null });
        } else if (first === "(") {
          if (top === undefined || top.vertical) {
            const width = Number(record[6] ?? 0) * scale;
            const height = Number(record[7] ?? 0) * scale;
            const depth = Number(record[8] ?? 0) * scale;
            const box: SynctexBox = { x: mark.x, y: y - height, width, height: height + depth, marks: [mark] };
            boxes.push(box);
            stack.push({ vertical: false, box });
          } else {
            enclosing?.marks.push(mark);
            stack.push({ vertical: false, box: null });
          }
        } else {
          enclosing?.marks.push(mark);
        }
      }
    }
    this.indexLines();
  }

  private indexLines(): void {
    const pageNumbers = [...this.pages.keys()].sort((a, b) => a - b);
    for (const page of pageNumbers) {
      for (const box of this.pages.get(page)!) {
        const seen = new Set<string>();
        for (const mark of box.marks) {
          const key = `${mark.line}:${mark.tag}`;
          if (seen.has(key)) continue;
          seen.add(key);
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
