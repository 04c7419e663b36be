// The document scanner: a small LaTeX interpreter that walks the root file and the files it
// pulls in, and reports the numbered contents, the lists of figures, tables and listings, the
// symbols, per-file marks, the files a condition switches off, and the document's language.
// It models just enough of TeX (macros, counters and their resets, packages, conditions,
// the environment stack) to number things the way LaTeX would; it never typesets.

export interface ScanDefinition {
  body: string;
  arity: number;
  optional?: string | null;
}

export interface ScanSource {
  root: string;
  read(path: string): string | null | undefined;
  definitions?: ReadonlyMap<string, ScanDefinition>;
}

export interface OutlineEntry {
  level: number;
  number: string;
  title: string;
}

export interface FileMark {
  line: number;
  kind: "heading" | "figure" | "table" | "listing" | "toc";
  number: string;
  title: string;
  command: string;
}

export interface InactiveFile {
  name: string;
  value: string;
  file: string;
  line: number;
}

export interface ScanSymbol {
  symbol: string;
  description: string;
  key: string;
}

interface Macro {
  body: string;
  arity: number;
  optional: string | null;
}

interface Condition {
  kind: "if" | "case";
  outer: boolean;
  value: number;
  branch: number;
  truth: boolean;
  subject: { name: string; value: string } | null;
}

interface Cursor {
  file: string;
  starts: number[];
  pos: number;
  line: number;
}

const sectionLevels: Record<string, number> = {
  part: 0,
  chapter: 0,
  section: 1,
  subsection: 2,
  subsubsection: 3,
  paragraph: 4,
  subparagraph: 5,
};
const nextLevel: Record<string, string> = {
  chapter: "section",
  section: "subsection",
  subsection: "subsubsection",
  subsubsection: "paragraph",
  paragraph: "subparagraph",
};
const bookClasses = new Set(["book", "report", "scrbook", "scrreprt", "memoir", "thesis", "amsbook", "tufte-book"]);
const figureLike = new Set(["figure", "figure*", "wrapfigure", "sidewaysfigure", "SCfigure", "subfloat"]);
const tableLike = new Set(["table", "table*", "wraptable", "sidewaystable", "SCtable", "longtable", "longtable*", "xltabular"]);
const dropped = new Set(["protect", "phantomsection", "nobreak", "relax", "ignorespaces", "xspace", "unskip", "noindent", "centering", "hfill", "par"]);
const spaced = new Set(["newline", "linebreak", "quad", "qquad"]);
const droppedWithArgument = new Set([
  "label", "index", "footnote", "footnotemark", "cite", "citep", "citet", "parencite", "textcite", "autocite",
  "footcite", "ref", "eqref", "pageref", "autoref", "cref", "Cref", "nameref", "vref", "glsadd",
]);
const structural =
  /\\(?:nomenclature|lstinputlisting|part|chapter|(?:sub)*section|(?:sub)?paragraph|addcontentsline|caption|captionof|input|include|subfile|import|subimport|appendix|addtocounter|setcounter|stepcounter|refstepcounter|tableofcontents|listoffigures|listoftables|printbibliography|begin)(?![A-Za-z@])/;

const names: Record<string, [string, string]> = {
  contentsname: ["Contents", "Inhaltsverzeichnis"],
  listfigurename: ["List of Figures", "Abbildungsverzeichnis"],
  listtablename: ["List of Tables", "Tabellenverzeichnis"],
  refname: ["References", "Literatur"],
  bibname: ["Bibliography", "Literaturverzeichnis"],
  indexname: ["Index", "Index"],
  appendixname: ["Appendix", "Anhang"],
  figurename: ["Figure", "Abbildung"],
  tablename: ["Table", "Tabelle"],
  nomname: ["Nomenclature", "Symbolverzeichnis"],
  lstlistingname: ["Listing", "Listing"],
  lstlistlistingname: ["Listings", "Listingverzeichnis"],
};

export function plainText(text: string): string {
  let out = text;
  for (;;) {
    const next = out.replace(/\\[A-Za-z@]+\*?\s*\{([^{}]*)\}/g, "$1");
    if (next === out) break;
    out = next;
  }
  return out
    .replace(/\\[A-Za-z@]+\*?/g, "")
    .replace(/\\(.)/gs, "$1")
    .replace(/[{}]/g, "")
    .replace(/~/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

// Joins a target to a folder; empty and "." segments drop out and ".." removes the previous
// one. A target that climbs out of the project is unknown.
export function joinProjectPath(folder: string, target: string): string | null {
  const parts = folder ? folder.split("/").filter((p) => p !== "" && p !== ".") : [];
  for (const part of target.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(part);
  }
  return parts.length > 0 ? parts.join("/") : null;
}

function folderOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash >= 0 ? path.slice(0, slash) : "";
}

interface Arg {
  value: string;
  end: number;
}

function skipWhite(text: string, at: number): number {
  while (at < text.length && /\s/.test(text[at]!)) at++;
  return at;
}

function braceEnd(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}" && --depth === 0) return i;
  }
  return -1;
}

export function mandatory(text: string, at: number): Arg | null {
  const i = skipWhite(text, at);
  const c = text[i];
  if (c === undefined || c === "}" || c === "]") return null;
  if (c === "{") {
    const close = braceEnd(text, i);
    return close < 0 ? null : { value: text.slice(i + 1, close), end: close + 1 };
  }
  if (c === "\\") {
    const word = /^\\(?:[A-Za-z@]+|.)/s.exec(text.slice(i, i + 60));
    return word ? { value: word[0], end: i + word[0].length } : null;
  }
  return { value: c, end: i + 1 };
}

export function optional(text: string, at: number): Arg | null {
  const i = skipWhite(text, at);
  if (text[i] !== "[") return null;
  let depth = 0;
  for (let j = i + 1; j < text.length; j++) {
    const c = text[j];
    if (c === "\\") j++;
    else if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (c === "]" && depth === 0) return { value: text.slice(i + 1, j), end: j + 1 };
  }
  return null;
}

export function keyValues(text: string): Map<string, string> {
  const map = new Map<string, string>();
  let depth = 0;
  let start = 0;
  const push = (end: number) => {
    const piece = text.slice(start, end);
    const equals = piece.indexOf("=");
    const key = (equals < 0 ? piece : piece.slice(0, equals)).trim();
    let value = equals < 0 ? "" : piece.slice(equals + 1).trim();
    if (value.startsWith("{") && braceEnd(value, 0) === value.length - 1) value = value.slice(1, -1);
    if (key) map.set(key, value);
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}") depth--;
    else if (c === "," && depth === 0) {
      push(i);
      start = i + 1;
    }
  }
  push(text.length);
  return map;
}

const letters = (n: number): string => {
  let out = "";
  let value = n;
  while (value > 0) {
    value -= 1;
    out = String.fromCharCode(65 + (value % 26)) + out;
    value = Math.floor(value / 26);
  }
  return out;
};

function roman(n: number): string {
  const table: [number, string][] = [
    [1000, "M"], [900, "CM"], [500, "D"], [400, "CD"], [100, "C"], [90, "XC"],
    [50, "L"], [40, "XL"], [10, "X"], [9, "IX"], [5, "V"], [4, "IV"], [1, "I"],
  ];
  let out = "";
  let value = n;
  for (const [size, text] of table) {
    while (value >= size) {
      out += text;
      value -= size;
    }
  }
  return out;
}

// Cuts comments and replaces verbatim-like environments by their line breaks.
export function prepareText(text: string): string {
  // On each line a backslash protects the next character; the first unprotected % ends it.
  // A % is protected exactly when an odd run of backslashes stands right before it.
  let cut = "";
  let kept = 0;
  for (let at = text.indexOf("%"); at >= 0; at = text.indexOf("%", at + 1)) {
    let slashes = 0;
    while (at - slashes - 1 >= 0 && text.charCodeAt(at - slashes - 1) === 92) slashes++;
    if (slashes % 2 === 1) continue;
    const end = text.indexOf("\n", at);
    cut += text.slice(kept, at);
    kept = end < 0 ? text.length : end;
    if (end < 0) break;
    at = end;
  }
  cut += text.slice(kept);
  return cut.replace(
    /\\begin\s*\{(verbatim\*?|Verbatim\*?|lstlisting|minted|comment|filecontents\*?|tikzpicture)\}[\s\S]*?\\end\s*\{\1\}/g,
    (match, name: string) => {
      const breaks = (match.match(/\n/g) ?? []).length;
      if (name !== "lstlisting") return "\n".repeat(breaks);
      const head = /^\\begin\s*\{lstlisting\}/.exec(match)!;
      const argument = optional(match, head[0].length);
      const options = argument ? argument.value : "";
      const inside = (options.match(/\n/g) ?? []).length;
      return `\\vasklisting{${options}}` + "\n".repeat(breaks - inside);
    },
  );
}

function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) starts.push(i + 1);
  return starts;
}

function lineAt(starts: number[], position: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (starts[mid]! <= position) low = mid;
    else high = mid - 1;
  }
  return low + 1;
}

export class DocumentScanner {
  readonly macros = new Map<string, Macro>();
  readonly counters = new Map<string, number>();
  readonly resets = new Map<string, Set<string>>();
  readonly packages = new Map<string, Set<string>>();
  readonly conditions: Condition[] = [];
  readonly environments: string[] = [];
  readonly contents: OutlineEntry[] = [];
  readonly figures: OutlineEntry[] = [];
  readonly tables: OutlineEntry[] = [];
  readonly listings: OutlineEntry[] = [];
  readonly matterTitles = new Map<string, string>();
  readonly symbols: ScanSymbol[] = [];
  readonly marks = new Map<string, FileMark[]>();
  readonly inactive = new Map<string, InactiveFile>();
  readonly included = new Set<string>();
  readonly pageFiles = new Set<string>();
  readonly visiting = new Set<string>();
  cursor: Cursor = { file: "", starts: [0], pos: 0, line: 1 };
  inDocument = false;
  book = false;
  german = false;
  budget = 200000;
  private readonly rootFolder: string;

  constructor(readonly source: ScanSource) {
    this.rootFolder = folderOf(source.root);
  }

  run(): this {
    const text = this.source.read(this.source.root);
    if (text === null || text === undefined) return this;
    const prepared = prepareText(text);
    this.inDocument = !/\\begin\s*\{document\}/.test(prepared);
    this.book = /\\chapter\*?\s*[[{]/.test(prepared) && !/\\documentclass/.test(prepared);
    this.included.add(this.source.root);
    this.visiting.add(this.source.root);
    this.scanFile(this.source.root, prepared);
    this.visiting.delete(this.source.root);
    for (const file of this.included) this.inactive.delete(file);
    return this;
  }

  private scanFile(path: string, prepared: string): void {
    const saved = this.cursor;
    this.cursor = { file: path, starts: lineStarts(prepared), pos: 0, line: 1 };
    this.scan(prepared, true, 0);
    this.cursor = saved;
  }

  private active(): boolean {
    return this.conditions.every((condition) => condition.truth);
  }

  // ----- counters

  counter(name: string): number {
    const value = this.counters.get(name);
    if (value !== undefined) return value;
    if (name === "tocdepth" || name === "secnumdepth") return this.book ? 2 : 3;
    return 0;
  }

  private isCounter(name: string): boolean {
    return name in sectionLevels || name === "figure" || name === "table" || name === "lstlisting" || this.counters.has(name);
  }

  private level(name: string): number {
    if (name === "part") return this.book ? -1 : 0;
    return sectionLevels[name] ?? 1;
  }

  private zero(name: string, seen = new Set<string>()): void {
    for (const child of this.resetsOf(name)) {
      if (seen.has(child)) continue;
      seen.add(child);
      this.counters.set(child, 0);
      this.zero(child, seen);
    }
  }

  private resetsOf(name: string): Set<string> {
    const set = new Set(this.resets.get(name) ?? []);
    const next = nextLevel[name];
    if (next) set.add(next);
    if (this.book && name === "chapter") {
      set.add("figure");
      set.add("table");
    }
    return set;
  }

  step(name: string): void {
    this.counters.set(name, this.counter(name) + 1);
    this.zero(name);
  }

  private representation(name: string): string {
    switch (name) {
      case "part":
        return "\\Roman{part}";
      case "section":
        return this.book ? "\\thechapter.\\arabic{section}" : "\\arabic{section}";
      case "subsection":
        return "\\thesection.\\arabic{subsection}";
      case "subsubsection":
        return "\\thesubsection.\\arabic{subsubsection}";
      case "paragraph":
        return "\\thesubsubsection.\\arabic{paragraph}";
      case "subparagraph":
        return "\\theparagraph.\\arabic{subparagraph}";
      case "figure":
      case "table":
        return this.book ? `\\thechapter.\\arabic{${name}}` : `\\arabic{${name}}`;
      default:
        return `\\arabic{${name}}`;
    }
  }

  numberOf(name: string): string {
    return plainText(this.expand(`\\the${name}`, 8));
  }

  // ----- expansion

  private lookup(name: string): Macro | null {
    const own = this.macros.get(name);
    if (own) return own;
    const project = this.source.definitions?.get(name);
    return project ? { body: project.body, arity: project.arity, optional: project.optional ?? null } : null;
  }

  private readMacroArguments(macro: Macro, text: string, at: number): { args: string[]; end: number } {
    const args: string[] = [];
    let end = at;
    let remaining = macro.arity;
    if (macro.optional !== null && macro.arity > 0) {
      const opt = optional(text, end);
      if (opt) {
        args.push(opt.value);
        end = opt.end;
      } else args.push(macro.optional);
      remaining--;
    }
    while (remaining-- > 0) {
      const arg = mandatory(text, end);
      if (!arg) break;
      args.push(arg.value);
      end = arg.end;
    }
    return { args, end };
  }

  private substitute(body: string, args: string[]): string {
    return body.replace(/#([1-9])/g, (whole, digit: string) => args[Number(digit) - 1] ?? whole);
  }

  expand(text: string, depth = 8): string {
    if (depth <= 0) return text;
    const pattern = /\\([A-Za-z@]+)\*?|\\\\|\\./gs;
    let out = "";
    let last = 0;
    let match: RegExpExecArray | null;
    while ((match = pattern.exec(text))) {
      out += text.slice(last, match.index);
      last = pattern.lastIndex;
      const name = match[1];
      if (match[0] === "\\\\") {
        out += " ";
        continue;
      }
      if (name === undefined) {
        out += match[0];
        continue;
      }
      const after = pattern.lastIndex;
      if (["arabic", "Alph", "alph", "Roman", "roman"].includes(name)) {
        const arg = mandatory(text, after);
        if (arg) {
          const value = this.counter(arg.value.trim());
          const printed =
            name === "arabic"
              ? String(value)
              : name === "Alph"
                ? letters(value)
                : name === "alph"
                  ? letters(value).toLowerCase()
                  : name === "Roman"
                    ? value > 0 ? roman(value) : ""
                    : value > 0 ? roman(value).toLowerCase() : "";
          out += printed;
          pattern.lastIndex = last = arg.end;
          continue;
        }
      }
      if (dropped.has(name)) continue;
      if (spaced.has(name)) {
        out += " ";
        continue;
      }
      if (droppedWithArgument.has(name)) {
        let end = after;
        for (let opt = optional(text, end); opt; opt = optional(text, end)) end = opt.end;
        const arg = mandatory(text, end);
        pattern.lastIndex = last = arg ? arg.end : end;
        continue;
      }
      if (name === "texorpdfstring") {
        const a = mandatory(text, after);
        const b = a ? mandatory(text, a.end) : null;
        if (a && b) {
          out += this.expand(a.value, depth - 1);
          pattern.lastIndex = last = b.end;
          continue;
        }
      }
      const macro = this.lookup(name);
      if (macro) {
        const { args, end } = this.readMacroArguments(macro, text, after);
        out += this.expand(this.substitute(macro.body, args), depth - 1);
        pattern.lastIndex = last = end;
        continue;
      }
      if (name.startsWith("the") && this.isCounter(name.slice(3))) {
        out += this.expand(this.representation(name.slice(3)), depth - 1);
        continue;
      }
      const named = names[name];
      if (named) {
        out += this.german ? named[1] : named[0];
        continue;
      }
      out += match[0];
    }
    return out + text.slice(last);
  }

  title(text: string): string {
    return plainText(this.expand(text, 8));
  }

  // A number, or null when the text is not one.
  number(text: string, depth = 4): number | null {
    const trimmed = text.trim();
    if (/^[+-]?\d+$/.test(trimmed)) return Number(trimmed);
    const value = /^\\value\s*\{([^}]*)\}$/.exec(trimmed);
    if (value) return this.counter(value[1]!.trim());
    const word = /^\\([A-Za-z@]+)$/.exec(trimmed);
    if (word && depth > 0) {
      const macro = this.lookup(word[1]!);
      if (macro && macro.arity === 0 && macro.body.trim() !== trimmed) {
        return this.number(this.expand(macro.body, 4), depth - 1);
      }
    }
    return null;
  }

  // ----- scanning

  private scan(text: string, own: boolean, nesting: number): void {
    const pattern = /\\([A-Za-z@]+)(\*?)|\\./gs;
    let match: RegExpExecArray | null;
    while ((match = pattern.exec(text))) {
      const name = match[1];
      if (name === undefined) continue;
      if (this.budget <= 0) return;
      this.budget--;
      if (own) {
        this.cursor.pos = match.index;
        this.cursor.line = lineAt(this.cursor.starts, match.index);
      }
      const star = match[2] === "*";
      const after = pattern.lastIndex;
      if (/^if(?!thenelse$|f$)[A-Za-z@]*$/.test(name)) {
        pattern.lastIndex = this.openCondition(name, text, after);
        continue;
      }
      if (name === "or" || name === "else" || name === "fi") {
        this.branchCondition(name);
        continue;
      }
      if (this.active()) {
        pattern.lastIndex = this.interpret(name, star, text, after, nesting);
      } else if (name === "include" || name === "input" || name === "subfile") {
        const arg = mandatory(text, after);
        if (arg) this.recordInactive(name, arg.value);
      }
      if (this.budget <= 0) return;
    }
  }

  private openCondition(name: string, text: string, after: number): number {
    const outer = this.active();
    const condition: Condition = { kind: "if", outer, value: 0, branch: 0, truth: true, subject: null };
    let end = after;
    if (name === "ifcase") {
      const arg = mandatory(text, after);
      const value = arg ? this.number(arg.value) : null;
      condition.kind = "case";
      condition.value = value ?? 0;
      condition.truth = condition.value === 0;
      if (arg && value !== null && /^\\[A-Za-z@]+$/.test(arg.value)) {
        condition.subject = { name: arg.value.slice(1), value: String(value) };
      }
      if (arg) end = arg.end;
    } else if (name === "iffalse") {
      condition.truth = false;
    } else if (name === "ifnum") {
      const match = /^\s*(\\[A-Za-z@]+|\\value\s*\{[^}]*\}|[+-]?\d+)\s*([<>=])\s*(\\[A-Za-z@]+|\\value\s*\{[^}]*\}|[+-]?\d+)/.exec(text.slice(after, after + 400));
      if (match) {
        end = after + match[0].length;
        const left = this.number(match[1]!);
        const right = this.number(match[3]!);
        if (left !== null && right !== null) {
          const op = match[2];
          condition.truth = op === "<" ? left < right : op === ">" ? left > right : left === right;
          if (/^\\[A-Za-z@]+$/.test(match[1]!)) condition.subject = { name: match[1]!.slice(1), value: String(left) };
        }
      }
    } else if (name === "ifdefined") {
      const arg = /^\s*\\([A-Za-z@]+)/.exec(text.slice(after, after + 80));
      if (arg) {
        condition.truth = this.lookup(arg[1]!) !== null;
        end = after + arg[0].length;
      }
    }
    condition.truth = condition.truth && outer;
    this.conditions.push(condition);
    return end;
  }

  private branchCondition(name: string): void {
    const condition = this.conditions[this.conditions.length - 1];
    if (!condition) return;
    if (name === "fi") {
      this.conditions.pop();
      return;
    }
    if (condition.kind === "case") {
      if (name === "or") {
        condition.branch++;
        condition.truth = condition.outer && condition.branch === condition.value;
      } else {
        condition.truth = condition.outer && (condition.value > condition.branch || condition.value < 0);
        condition.branch = Infinity;
      }
    } else if (name === "else") {
      condition.truth = condition.outer && !condition.truth;
    }
  }

  private resolveTarget(argument: string, folder: string): string | null {
    const target = plainText(this.expand(argument, 8)).trim();
    if (!target) return null;
    const last = target.split("/").pop() ?? "";
    const named = /\.[A-Za-z]+$/.test(last) ? target : `${target}.tex`;
    return joinProjectPath(folder, named);
  }

  private relativeToRoot(path: string): string {
    const folder = this.rootFolder;
    return folder && path.startsWith(`${folder}/`) ? path.slice(folder.length + 1) : path;
  }

  private recordInactive(command: string, argument: string): void {
    const target = this.resolveTarget(argument, this.rootFolder);
    if (target === null) return;
    if (command === "include") this.pageFiles.add(target);
    if (this.inactive.has(target)) return;
    const condition = this.conditions.find((c) => c.outer && !c.truth && c.subject !== null);
    if (!condition) return;
    this.inactive.set(target, {
      name: condition.subject!.name,
      value: condition.subject!.value,
      file: this.relativeToRoot(this.cursor.file),
      line: this.cursor.line,
    });
  }

  private include(target: string | null): void {
    if (target === null || this.visiting.has(target)) return;
    const text = this.source.read(target);
    if (text === null || text === undefined) return;
    this.included.add(target);
    this.visiting.add(target);
    this.scanFile(target, prepareText(text));
    this.visiting.delete(target);
  }

  private mark(kind: FileMark["kind"], number: string, title: string, command: string): void {
    let list = this.marks.get(this.cursor.file);
    if (!list) {
      list = [];
      this.marks.set(this.cursor.file, list);
    }
    list.push({ line: this.cursor.line, kind, number, title, command });
  }

  private hasOption(pkg: string, option: string): boolean {
    return this.packages.get(pkg)?.has(option) ?? false;
  }

  // Lists a heading such as the contents or the bibliography in the contents (tocbibind).
  private listHeading(option: string, name: string): void {
    if (!this.packages.has("tocbibind") || this.hasOption("tocbibind", option)) return;
    this.contents.push({ level: this.book ? 0 : 1, number: "", title: this.title(`\\${name}`) });
  }

  private matter(command: string, title: string): void {
    if (this.inDocument && !this.matterTitles.has(command)) this.matterTitles.set(command, title);
  }

  private startAppendix(): void {
    const counter = this.book ? "chapter" : "section";
    this.counters.set(counter, 0);
    this.zero(counter);
    this.macros.set(`the${counter}`, { body: `\\Alph{${counter}}`, arity: 0, optional: null });
  }

  private floatFamily(): "figure" | "table" | null {
    for (let i = this.environments.length - 1; i >= 0; i--) {
      const env = this.environments[i]!;
      if (env === "subfigure" || env === "subtable") return null;
      if (figureLike.has(env)) return "figure";
      if (tableLike.has(env)) return "table";
    }
    return null;
  }

  private addFloat(family: "figure" | "table", short: string | null, text: string): void {
    this.step(family);
    const number = this.numberOf(family);
    const title = this.title(short ?? text);
    (family === "figure" ? this.figures : this.tables).push({ level: 0, number, title });
    this.mark(family, number, title, "caption");
  }

  private listing(options: string): void {
    this.step("lstlisting");
    const values = keyValues(options);
    const caption = values.get("caption");
    if (!caption || !caption.trim() || values.has("nolol")) return;
    const short = /^\s*\[([^\]]*)\]/.exec(caption);
    const number = this.numberOf("lstlisting");
    const title = this.title(short ? short[1]! : caption);
    this.listings.push({ level: 0, number, title });
    this.mark("listing", number, title, "lstlisting");
  }

  private interpret(name: string, star: boolean, text: string, after: number, nesting: number): number {
    const arg = (at: number) => mandatory(text, at);
    const opt = (at: number) => optional(text, at);
    if (name === "begin") {
      const env = arg(after);
      if (!env) return after;
      const envName = env.value.trim();
      this.environments.push(envName);
      if (envName === "document") this.inDocument = true;
      if (envName === "appendix" || envName === "appendices") this.startAppendix();
      if (envName === "thebibliography" && this.inDocument) this.listHeading("notbib", this.book ? "bibname" : "refname");
      return env.end;
    }
    if (name === "end") {
      const env = arg(after);
      if (!env) return after;
      const index = this.environments.lastIndexOf(env.value.trim());
      if (index >= 0) this.environments.length = index;
      return env.end;
    }
    if (name in sectionLevels) {
      const short = opt(after);
      const title = arg(short ? short.end : after);
      if (!title) return after;
      if (!this.inDocument) return title.end;
      const text = this.title(short ? short.value : title.value);
      if (star) {
        this.mark("heading", "", text, name);
        return title.end;
      }
      this.step(name);
      const level = this.level(name);
      const number = level <= this.counter("secnumdepth") ? this.numberOf(name) : "";
      if (level <= this.counter("tocdepth")) this.contents.push({ level, number, title: text });
      this.mark("heading", number, text, name);
      return title.end;
    }
    switch (name) {
      case "addcontentsline": {
        const ext = arg(after);
        const level = ext && arg(ext.end);
        const body = level && arg(level.end);
        if (!body) return after;
        if (!this.inDocument) return body.end;
        let number = "";
        let raw = body.value;
        const numbered = /\\numberline\s*\{([^{}]*)\}/.exec(raw);
        if (numbered) {
          number = plainText(this.expand(numbered[1]!, 8));
          raw = raw.slice(0, numbered.index) + raw.slice(numbered.index + numbered[0].length);
        }
        const title = this.title(raw);
        const kind = ext.value.trim();
        const levelName = level.value.trim();
        if (kind === "toc") {
          this.mark("toc", number, title, levelName);
          const depth = this.level(levelName);
          if (depth <= this.counter("tocdepth")) this.contents.push({ level: depth, number, title });
        } else if (kind === "lof") this.figures.push({ level: 0, number, title });
        else if (kind === "lot") this.tables.push({ level: 0, number, title });
        return body.end;
      }
      case "caption": {
        const short = opt(after);
        const body = arg(short ? short.end : after);
        if (!body) return after;
        const family = this.floatFamily();
        if (!star && this.inDocument && family) this.addFloat(family, short?.value ?? null, body.value);
        return body.end;
      }
      case "captionof": {
        const type = arg(after);
        const short = type && opt(type.end);
        const body = type && arg(short ? short.end : type.end);
        if (!type || !body) return after;
        const family = type.value.trim();
        if (!star && this.inDocument && (family === "figure" || family === "table")) this.addFloat(family, short?.value ?? null, body.value);
        return body.end;
      }
      case "appendix":
        this.startAppendix();
        return after;
      case "vasklisting": {
        const options = arg(after);
        if (!options) return after;
        if (this.inDocument) this.listing(options.value);
        return options.end;
      }
      case "lstinputlisting": {
        const options = opt(after);
        const file = arg(options ? options.end : after);
        if (!file) return after;
        if (this.inDocument && options) this.listing(options.value);
        return file.end;
      }
      case "nomenclature": {
        const prefix = opt(after);
        const symbol = arg(prefix ? prefix.end : after);
        const description = symbol && arg(symbol.end);
        if (!symbol || !description) return after;
        this.symbols.push({ symbol: symbol.value, description: this.title(description.value), key: (prefix?.value ?? "") + symbol.value });
        return description.end;
      }
      case "input":
      case "include":
      case "subfile":
      case "InputIfFileExists": {
        const file = arg(after);
        if (!file) return after;
        const target = this.resolveTarget(file.value, this.rootFolder);
        if (name === "include" && target) this.pageFiles.add(target);
        this.include(target);
        return file.end;
      }
      case "import":
      case "subimport":
      case "inputfrom":
      case "subinputfrom":
      case "includefrom":
      case "subincludefrom": {
        const dir = arg(after);
        const file = dir && arg(dir.end);
        if (!dir || !file) return after;
        const base = name.startsWith("sub") ? folderOf(this.cursor.file) : this.rootFolder;
        const folderText = plainText(this.expand(dir.value, 8));
        const folder = folderText ? joinProjectPath(base, folderText) : base;
        if (folder !== null || !folderText) this.include(this.resolveTarget(file.value, folder ?? ""));
        return file.end;
      }
      case "newcommand":
      case "renewcommand":
      case "providecommand":
      case "DeclareRobustCommand": {
        const nameArg = arg(after);
        if (!nameArg) return after;
        const macroName = nameArg.value.trim();
        let end = nameArg.end;
        const count = opt(end);
        let arity = 0;
        let optionalDefault: string | null = null;
        if (count) {
          arity = Number(count.value.trim()) || 0;
          end = count.end;
          const def = opt(end);
          if (def) {
            optionalDefault = def.value;
            end = def.end;
          }
        }
        const body = arg(end);
        if (!body || !/^\\[A-Za-z@]+$/.test(macroName)) return body ? body.end : end;
        const key = macroName.slice(1);
        if (name === "providecommand" && this.lookup(key)) return body.end;
        this.macros.set(key, { body: body.value, arity, optional: optionalDefault });
        return body.end;
      }
      case "def":
      case "gdef":
      case "edef":
      case "xdef": {
        // The parameter text may hold delimiters: `\def\x#1\par{...}`.
        const head = /^\s*\\([A-Za-z@]+)([^{}%]*)\{/.exec(text.slice(after, after + 200));
        if (!head) return after;
        const open = after + head[0].length - 1;
        const close = braceEnd(text, open);
        if (close < 0) return after;
        this.macros.set(head[1]!, { body: text.slice(open + 1, close), arity: (head[2]!.match(/#/g) ?? []).length, optional: null });
        return close + 1;
      }
      case "NewDocumentCommand":
      case "RenewDocumentCommand":
      case "ProvideDocumentCommand":
      case "DeclareDocumentCommand":
      case "NewDocumentEnvironment":
      case "RenewDocumentEnvironment":
      case "ProvideDocumentEnvironment":
      case "DeclareDocumentEnvironment": {
        // Name, argument specification, then the body (an environment's begin and end code).
        let end = after;
        for (let part = name.endsWith("Environment") ? 4 : 3; part > 0; part--) {
          const next = arg(end);
          if (!next) return end;
          end = next.end;
        }
        return end;
      }
      case "newenvironment":
      case "renewenvironment": {
        const env = arg(after);
        if (!env) return after;
        let end = env.end;
        for (let o = opt(end); o; o = opt(end)) end = o.end;
        const begin = arg(end);
        const finish = begin && arg(begin.end);
        return finish ? finish.end : end;
      }
      case "documentclass": {
        const options = opt(after);
        const cls = arg(options ? options.end : after);
        if (!cls) return after;
        this.book = bookClasses.has(cls.value.trim());
        return cls.end;
      }
      case "usepackage":
      case "RequirePackage": {
        const options = opt(after);
        const list = arg(options ? options.end : after);
        if (!list) return after;
        const values = keyValues(options ? this.expand(options.value, 8) : "");
        for (const pkg of list.value.split(",").map((p) => p.trim()).filter(Boolean)) {
          let set = this.packages.get(pkg);
          if (!set) {
            set = new Set();
            this.packages.set(pkg, set);
          }
          for (const key of values.keys()) set.add(key);
          if (pkg === "babel") {
            const keys = [...values.keys()];
            const language = values.get("main") || keys[keys.length - 1] || "";
            this.german = /german|austrian|swiss/.test(language);
          }
        }
        return list.end;
      }
      case "setdefaultlanguage":
      case "setmainlanguage": {
        const options = opt(after);
        const language = arg(options ? options.end : after);
        if (!language) return after;
        if (language.value.includes("german")) this.german = true;
        return language.end;
      }
      case "numberwithin":
      case "counterwithin":
      case "counterwithout": {
        const format = opt(after);
        const child = arg(format ? format.end : after);
        const parent = child && arg(child.end);
        if (!child || !parent) return after;
        const c = child.value.trim();
        const p = parent.value.trim();
        let set = this.resets.get(p);
        if (!set) {
          set = new Set();
          this.resets.set(p, set);
        }
        if (name === "counterwithout") {
          set.delete(c);
          if (!star) this.macros.set(`the${c}`, { body: `\\arabic{${c}}`, arity: 0, optional: null });
        } else {
          set.add(c);
          if (!this.counters.has(c)) this.counters.set(c, 0);
          if (!star) this.macros.set(`the${c}`, { body: `\\the${p}.\\arabic{${c}}`, arity: 0, optional: null });
        }
        return parent.end;
      }
      case "setcounter":
      case "addtocounter": {
        const counter = arg(after);
        const value = counter && arg(counter.end);
        if (!counter || !value) return after;
        const n = this.number(value.value);
        const c = counter.value.trim();
        if (n !== null) this.counters.set(c, name === "setcounter" ? n : this.counter(c) + n);
        return value.end;
      }
      case "stepcounter":
      case "refstepcounter": {
        const counter = arg(after);
        if (!counter) return after;
        this.step(counter.value.trim());
        return counter.end;
      }
      case "ifthenelse": {
        const test = arg(after);
        const then = test && arg(test.end);
        const otherwise = then && arg(then.end);
        if (!test || !then || !otherwise) return after;
        const { truth, subject } = this.evaluate(test.value);
        const [chosen, other] = truth ? [then.value, otherwise.value] : [otherwise.value, then.value];
        if (nesting < 8) {
          this.scan(chosen, false, nesting + 1);
          this.conditions.push({ kind: "if", outer: true, value: 0, branch: 0, truth: false, subject });
          this.scan(other, false, nesting + 1);
          this.conditions.pop();
        }
        return otherwise.end;
      }
      case "tableofcontents":
      case "listoffigures":
      case "listoftables": {
        if (!this.inDocument) return after;
        const [option, nameKey] =
          name === "tableofcontents" ? ["nottoc", "contentsname"] : name === "listoffigures" ? ["notlof", "listfigurename"] : ["notlot", "listtablename"];
        this.listHeading(option!, nameKey!);
        this.matter(name, this.title(`\\${nameKey}`));
        return after;
      }
      case "lstlistoflistings": {
        if (!this.inDocument) return after;
        const macro = this.macros.get("lstlistoflistings");
        if (!macro) return after;
        const tocfile = /\\tocfile\s*\{([^{}]*)\}/.exec(macro.body);
        if (tocfile) this.listHeading("notlol", "lstlistingname");
        this.matter(name, tocfile ? this.title(tocfile[1]!) : this.title("\\lstlistlistingname"));
        return after;
      }
      case "bibliography": {
        const files = arg(after);
        this.listHeading("notbib", this.book ? "bibname" : "refname");
        return files ? files.end : after;
      }
      case "printnomenclature": {
        const width = opt(after);
        if (this.inDocument && this.hasOption("nomencl", "intoc")) {
          this.contents.push({ level: this.book ? 0 : 1, number: "", title: this.title("\\nomname") });
        }
        return width ? width.end : after;
      }
      case "printindex":
        this.listHeading("notindex", "indexname");
        return after;
      case "printbibliography": {
        const options = opt(after);
        if (!this.inDocument) return options ? options.end : after;
        const values = keyValues(options?.value ?? "");
        const heading = values.get("heading") ?? "";
        let levelName = this.book ? "chapter" : "section";
        if (heading.startsWith("sub")) levelName = nextLevel[levelName]!;
        const title = values.has("title") ? this.title(values.get("title")!) : this.title(this.book ? "\\bibname" : "\\refname");
        const level = this.level(levelName);
        if (heading.endsWith("bibintoc")) this.contents.push({ level, number: "", title });
        else if (heading.endsWith("bibnumbered")) {
          this.step(levelName);
          this.contents.push({ level, number: this.numberOf(levelName), title });
        }
        return options ? options.end : after;
      }
      default: {
        const macro = this.macros.get(name) ?? null;
        if (!macro || nesting >= 8 || !structural.test(macro.body)) return after;
        const { args, end } = this.readMacroArguments(macro, text, after);
        this.scan(this.substitute(macro.body, args), false, nesting + 1);
        return end;
      }
    }
  }

  private evaluate(test: string): { truth: boolean; subject: { name: string; value: string } | null } {
    const trimmed = test.trim();
    if (trimmed.startsWith("\\not")) {
      const rest = this.evaluate(trimmed.slice(4));
      return { truth: !rest.truth, subject: rest.subject };
    }
    const equal = /^\\equal\s*/.exec(trimmed);
    if (equal) {
      const a = mandatory(trimmed, equal[0].length);
      const b = a && mandatory(trimmed, a.end);
      if (a && b) {
        const left = plainText(this.expand(a.value, 8));
        const right = plainText(this.expand(b.value, 8));
        const word = /^\s*\\([A-Za-z@]+)\s*$/.exec(a.value);
        return { truth: left === right, subject: word ? { name: word[1]!, value: left } : null };
      }
    }
    const undefinedTest = /^\\isundefined\s*\{?\s*\\([A-Za-z@]+)/.exec(trimmed);
    if (undefinedTest) return { truth: this.lookup(undefinedTest[1]!) === null, subject: null };
    return { truth: true, subject: null };
  }
}

export function scanProject(source: ScanSource): DocumentScanner {
  return new DocumentScanner(source).run();
}

export function activeFiles(source: ScanSource): { active: string[]; inactive: Map<string, InactiveFile> } {
  const scanner = scanProject(source);
  return { active: [...scanner.included], inactive: scanner.inactive };
}

export interface DocumentOutline {
  contents: OutlineEntry[];
  figures: OutlineEntry[];
  tables: OutlineEntry[];
  listings: OutlineEntry[];
  symbols: { symbol: string; description: string }[];
  marks: Map<string, FileMark[]>;
  inactive: Map<string, InactiveFile>;
  pageFiles: string[];
  language: "de" | "en";
  matterTitles: Map<string, string>;
  title(text: string): string;
}

const collator = new Intl.Collator("en", { sensitivity: "base" });
const symbolKey = (key: string) => key.replace(/[$\\{}]/g, "").replace(/\s+/g, " ").trim();

export function documentOutline(source: ScanSource): DocumentOutline {
  const scanner = scanProject(source);
  const smallest = Math.min(...scanner.contents.map((entry) => entry.level));
  const contents = scanner.contents.map((entry) => ({ ...entry, level: entry.level - (Number.isFinite(smallest) ? smallest : 0) }));
  const symbols = scanner.symbols
    .map((symbol, index) => ({ symbol, index, key: symbolKey(symbol.key) }))
    .sort((a, b) => collator.compare(a.key, b.key) || a.index - b.index)
    .map(({ symbol }) => ({ symbol: symbol.symbol, description: symbol.description }));
  return {
    contents,
    figures: scanner.figures,
    tables: scanner.tables,
    listings: scanner.listings,
    symbols,
    marks: scanner.marks,
    inactive: scanner.inactive,
    pageFiles: [...scanner.pageFiles],
    language: scanner.german ? "de" : "en",
    matterTitles: scanner.matterTitles,
    title: (text) => scanner.title(text),
  };
}

export function outlineOfText(path: string | null, text: string, definitions?: ReadonlyMap<string, ScanDefinition>): DocumentOutline {
  const root = path || "main.tex";
  return documentOutline({ root, read: (file) => (file === root ? text : null), ...(definitions ? { definitions } : {}) });
}
