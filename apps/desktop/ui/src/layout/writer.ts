// The layout writer: lays a preset's rendered texts into a document as managed blocks behind a
// preset line, and reads back what a document already says about its layout and title page.
import { managedBlock, readBlocks, type BlockName, type FoundBlock } from "./blocks";
import { defaultValues, layoutOf, normalizeValues } from "./presets";
import { bareCommandUses, bodyStart, commandUses, loadedPackages, maskComments, splitOutsideBraces } from "./tex";
import { emptyMeta, type Author, type DocumentMeta, type LayoutPreset, type OptionValues } from "./types";

export const PRESET_PREFIX = "%% Vask preset ";

export interface PresetState {
  id: string;
  options: OptionValues;
  meta: DocumentMeta;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

function cleanMeta(value: unknown): DocumentMeta {
  const meta = emptyMeta();
  if (!value || typeof value !== "object") return meta;
  const record = value as Record<string, unknown>;
  meta.title = text(record.title);
  meta.date = text(record.date);
  meta.abstract = text(record.abstract);
  if (Array.isArray(record.keywords)) meta.keywords = record.keywords.filter((keyword): keyword is string => typeof keyword === "string");
  if (Array.isArray(record.authors))
    for (const entry of record.authors) {
      if (!entry || typeof entry !== "object" || Array.isArray(entry)) continue;
      const author = entry as Record<string, unknown>;
      const cleaned: Author = { name: text(author.name), affiliation: text(author.affiliation), email: text(author.email) };
      if (typeof author.country === "string" && author.country !== "") cleaned.country = author.country;
      meta.authors.push(cleaned);
    }
  return meta;
}

interface PresetLine {
  start: number;
  end: number;
  state: PresetState | null;
}

function findPresetLine(source: string): PresetLine | null {
  let start = source.startsWith(PRESET_PREFIX) ? 0 : source.indexOf(`\n${PRESET_PREFIX}`);
  if (start < 0) return null;
  if (start > 0 || !source.startsWith(PRESET_PREFIX)) start += 1;
  let end = source.indexOf("\n", start);
  end = end < 0 ? source.length : end + 1;
  let state: PresetState | null = null;
  try {
    const parsed: unknown = JSON.parse(source.slice(start + PRESET_PREFIX.length, end).trim());
    if (parsed && typeof parsed === "object") {
      const record = parsed as Record<string, unknown>;
      if (typeof record.id === "string" && layoutOf(record.id)) {
        const options: OptionValues = {};
        if (record.options && typeof record.options === "object")
          for (const [key, value] of Object.entries(record.options)) if (typeof value === "string") options[key] = value;
        state = { id: record.id, options, meta: cleanMeta(record.meta) };
      }
    }
  } catch {
    state = null;
  }
  return { start, end, state };
}

export function readPreset(source: string): PresetState | null {
  return findPresetLine(source)?.state ?? null;
}

export function presetLine(state: PresetState): string {
  return `${PRESET_PREFIX}${JSON.stringify({ id: state.id, options: state.options, meta: state.meta })}\n`;
}

// ----- title-page data already in a document

const firstArgument = (source: string, code: string, name: string, from = 0, to = code.length) =>
  commandUses(source, code, name, from, to)[0] ?? null;

function unwrapEmail(piece: string): string | null {
  const match =
    /^\\texttt\s*\{(.*)\}$/s.exec(piece) ?? /^\\href\s*\{mailto:([^}]*)\}\s*\{.*\}$/s.exec(piece) ?? /^\\url\s*\{(.*)\}$/s.exec(piece);
  const candidate = (match ? match[1]! : piece).trim();
  return /\S@\S/.test(candidate) ? candidate : null;
}

function withoutThanks(argument: string): string {
  const code = maskComments(argument);
  const uses = commandUses(argument, code, "thanks");
  let out = argument;
  for (const use of uses.reverse()) out = out.slice(0, use.start) + out.slice(use.end);
  return out;
}

export function parseAuthors(argument: string): Author[] {
  const authors: Author[] = [];
  for (const part of splitOutsideBraces(withoutThanks(argument), /\\and(?![A-Za-z@])/)) {
    const pieces = splitOutsideBraces(part, /\\\\/).map((piece) => piece.trim()).filter((piece) => piece !== "");
    if (pieces.length === 0) continue;
    const [name, ...rest] = pieces;
    let email = "";
    const others: string[] = [];
    for (const piece of rest) {
      const found = email === "" ? unwrapEmail(piece) : null;
      if (found !== null) email = found;
      else others.push(piece);
    }
    authors.push({ name: name!, affiliation: others.join(", "), email });
  }
  return authors;
}

export function readTitleMeta(preamble: string): DocumentMeta {
  const code = maskComments(preamble);
  const meta = emptyMeta();
  meta.title = firstArgument(preamble, code, "title")?.argument.trim() ?? "";
  meta.date = firstArgument(preamble, code, "date")?.argument.trim() ?? "";
  const author = firstArgument(preamble, code, "author");
  if (author) meta.authors = parseAuthors(author.argument);
  return meta;
}

function environment(source: string, code: string, names: string[], from = 0): { start: number; end: number; inner: string } | null {
  let best: { start: number; end: number; inner: string } | null = null;
  for (const name of names) {
    const open = code.indexOf(`\\begin{${name}}`, from);
    if (open < 0 || (best && open > best.start)) continue;
    const innerStart = open + name.length + 8;
    const close = code.indexOf(`\\end{${name}}`, innerStart);
    if (close < 0) continue;
    best = { start: open, end: close + name.length + 6, inner: source.slice(innerStart, close) };
  }
  return best;
}

export function readAbstractMeta(source: string): { abstract: string; keywords: string[] } {
  const code = maskComments(source);
  const abstract = environment(source, code, ["abstract"])?.inner.trim() ?? "";
  const list = environment(source, code, ["IEEEkeywords", "keyword", "keywords"])?.inner ?? firstArgument(source, code, "keywords")?.argument ?? "";
  const keywords = list
    .split(/\\and(?![A-Za-z@])|\\sep(?![A-Za-z@])|[,;]/)
    .map((keyword) => keyword.trim())
    .filter((keyword) => keyword !== "");
  return { abstract, keywords };
}

function mergeMeta(into: DocumentMeta, found: Partial<DocumentMeta>): DocumentMeta {
  const merged = { ...into };
  if (found.title) merged.title = found.title;
  if (found.date) merged.date = found.date;
  if (found.abstract) merged.abstract = found.abstract;
  if (found.authors && found.authors.length > 0) merged.authors = found.authors;
  if (found.keywords && found.keywords.length > 0) merged.keywords = found.keywords;
  return merged;
}

// ----- applying a layout

interface Edit {
  start: number;
  end: number;
  text: string;
}

// A removed or replaced command takes its line when nothing but blanks stands beside it.
function lineRegion(source: string, start: number, end: number): { start: number; end: number } {
  let from = start;
  while (from > 0 && (source[from - 1] === " " || source[from - 1] === "\t")) from--;
  if (from > 0 && source[from - 1] !== "\n") from = start;
  let to = end;
  while (to < source.length && (source[to] === " " || source[to] === "\t" || source[to] === "\r")) to++;
  if (to >= source.length) to = source.length;
  else if (source[to] === "\n") to += 1;
  else to = end;
  return { start: from, end: to };
}

const atLineStart = (source: string, at: number) => at === 0 || source[at - 1] === "\n";

// Edits whose regions share a line or overlap become one, in position order.
function mergeEdits(source: string, edits: Edit[]): Edit[] {
  const sorted = [...edits].sort((a, b) => a.start - b.start || a.end - b.end);
  const merged: Edit[] = [];
  for (const edit of sorted) {
    const last = merged[merged.length - 1];
    if (last && (edit.start < last.end || (edit.start === last.end && edit.start > last.start && !atLineStart(source, edit.start)))) {
      last.end = Math.max(last.end, edit.end);
      last.text += edit.text;
    } else merged.push({ ...edit });
  }
  return merged;
}

const inside = (at: number, regions: readonly { start: number; end: number }[]) => regions.some((region) => at >= region.start && at < region.end);

const BIBLIOGRAPHY_COMMANDS = ["bibliographystyle", "bibliography"];

function bibliographyCommands(source: string, code: string, from: number, to: number): { start: number; end: number }[] {
  const found = [
    ...BIBLIOGRAPHY_COMMANDS.flatMap((name) => commandUses(source, code, name, from, to)),
    ...bareCommandUses(code, "printbibliography", from, to),
  ];
  return found.sort((a, b) => a.start - b.start);
}

export interface AppliedLayout {
  text: string;
  replacedEdits: BlockName[];
}

export function applyLayout(
  source: string,
  layout: LayoutPreset,
  values: OptionValues,
  meta: DocumentMeta | null,
  bibFiles: readonly string[],
): AppliedLayout {
  const code = maskComments(source);
  const blocks = readBlocks(source);
  const line = findPresetLine(source);
  const begin = bodyStart(code);
  const preambleEnd = begin < 0 ? source.length : begin;
  let gathered = line?.state?.meta ?? emptyMeta();
  const edits: Edit[] = [];
  const replaced: { start: number; end: number }[] = [];
  const replacedEdits: BlockName[] = [];
  const replaceBlock = (block: FoundBlock, text: string) => {
    edits.push({ start: block.start, end: block.end, text });
    replaced.push(block);
    if (block.edited) replacedEdits.push(block.name);
  };

  let region: { start: number; end: number };
  let userPreamble: string;
  const preambleBlock = blocks.PREAMBLE && blocks.PREAMBLE.start < preambleEnd ? blocks.PREAMBLE : undefined;
  if (preambleBlock) {
    region = { start: line && line.start < preambleBlock.start ? line.start : preambleBlock.start, end: preambleBlock.end };
    userPreamble = source.slice(preambleBlock.end, preambleEnd);
  } else {
    const preamble = source.slice(0, preambleEnd);
    const documentClass = commandUses(source, code, "documentclass", 0, preambleEnd)[0];
    region = documentClass ? lineRegion(source, documentClass.start, documentClass.end) : { start: 0, end: 0 };
    gathered = mergeMeta(gathered, readTitleMeta(preamble));
    const cut: { start: number; end: number }[] = [region];
    for (const name of ["title", "author", "date"]) {
      const use = commandUses(source, code, name, 0, preambleEnd)[0];
      if (use && !inside(use.start, cut)) {
        const taken = lineRegion(source, use.start, use.end);
        edits.push({ ...taken, text: "" });
        cut.push(taken);
      }
    }
    // A preset line without its block would be left behind beside the new one.
    if (line && !inside(line.start, cut)) {
      edits.push({ start: line.start, end: line.end, text: "" });
      cut.push(line);
    }
    if (begin >= 0) {
      const front = environment(source, code, ["frontmatter"], begin);
      if (front) {
        const frontCode = maskComments(front.inner);
        gathered = mergeMeta(gathered, { title: firstArgument(front.inner, frontCode, "title")?.argument.trim() ?? "", ...readAbstractMeta(front.inner) });
      }
    }
    userPreamble = cut
      .sort((a, b) => b.start - a.start)
      .reduce((kept, taken) => kept.slice(0, taken.start) + " ".repeat(taken.end - taken.start) + kept.slice(taken.end), preamble);
  }

  for (const block of [preambleBlock, blocks.TITLE]) {
    if (!block) continue;
    const inner = source.slice(block.bodyStart, block.bodyEnd);
    const title = firstArgument(inner, maskComments(inner), "title")?.argument.trim();
    if (title) gathered = { ...gathered, title };
  }
  if (blocks.TITLE) gathered = mergeMeta(gathered, readAbstractMeta(source.slice(blocks.TITLE.bodyStart, blocks.TITLE.bodyEnd)));
  if (meta) gathered = meta;

  const userPackages = loadedPackages(userPreamble);
  const normal = normalizeValues(layout, { ...defaultValues(layout), ...values });
  const rendered = layout.render(normal, gathered, { bibFiles: [...bibFiles], userPackages });

  const head = presetLine({ id: layout.id, options: normal, meta: gathered }) + managedBlock("PREAMBLE", rendered.preamble);
  edits.push({ ...region, text: head });
  replaced.push(region);
  if (preambleBlock?.edited) replacedEdits.push("PREAMBLE");

  for (const use of bibliographyCommands(source, code, 0, preambleEnd))
    if (!inside(use.start, replaced)) edits.push({ ...lineRegion(source, use.start, use.end), text: "" });

  if (begin >= 0) {
    const beginLine = source.indexOf("\n", begin);
    const titleAt = beginLine < 0 ? source.length : beginLine + 1;
    const titleBlock = managedBlock("TITLE", rendered.title);
    const ownTitle = blocks.TITLE && blocks.TITLE.start >= titleAt ? blocks.TITLE : undefined;
    if (ownTitle) replaceBlock(ownTitle, titleBlock);
    else {
      const front = environment(source, code, ["frontmatter"], titleAt);
      const maketitle = bareCommandUses(code, "maketitle", titleAt)[0];
      const target = front ?? maketitle;
      if (target) {
        const taken = lineRegion(source, target.start, target.end);
        edits.push({ ...taken, text: (atLineStart(source, taken.start) ? "" : "\n") + titleBlock });
        replaced.push(taken);
      } else edits.push({ start: titleAt, end: titleAt, text: titleBlock });
    }

    const ends = [...code.matchAll(/\\end\{document\}/g)];
    const last = ends.length > 0 ? ends[ends.length - 1]!.index : -1;
    const ownBibliography = blocks.BIBLIOGRAPHY && blocks.BIBLIOGRAPHY.start >= titleAt ? blocks.BIBLIOGRAPHY : undefined;
    if (ownBibliography) replaceBlock(ownBibliography, rendered.bibliography ? managedBlock("BIBLIOGRAPHY", rendered.bibliography) : "");
    else if (rendered.bibliography) {
      const block = managedBlock("BIBLIOGRAPHY", rendered.bibliography);
      const found = bibliographyCommands(source, code, titleAt, last < 0 ? source.length : last).filter(
        (use) => !(ownTitle && use.start >= ownTitle.start && use.start < ownTitle.end) && !inside(use.start, replaced),
      );
      if (found.length > 0) {
        found.forEach((use, index) => {
          const taken = lineRegion(source, use.start, use.end);
          edits.push({ ...taken, text: index === 0 ? (atLineStart(source, taken.start) ? "" : "\n") + block : "" });
        });
      } else {
        const at = last < 0 ? source.length : lineRegion(source, last, last).start;
        const lead = at > 0 && source[at - 1] !== "\n" ? "\n" : "";
        edits.push({ start: at, end: at, text: lead + block });
      }
    }
  }

  let out = source;
  for (const edit of mergeEdits(source, edits).sort((a, b) => b.start - a.start || b.end - a.end))
    out = out.slice(0, edit.start) + edit.text + out.slice(edit.end);
  return { text: out, replacedEdits: [...new Set(replacedEdits)] };
}
