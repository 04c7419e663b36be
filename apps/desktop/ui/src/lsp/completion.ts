// Completion items as the editor shows them: texlab's items with the kinds mapped, the typed
// word itself left out, and a kind guessed from the line when texlab gives none.

export type CompletionKind = "command" | "environment" | "label" | "citation" | "file" | "other";

export interface LspPosition {
  line: number;
  character: number;
}

export interface LspRange {
  start: LspPosition;
  end: LspPosition;
}

export interface CompletionItem {
  label: string;
  kind: CompletionKind;
  insert: string;
  detail?: string;
  filter?: string;
  sort?: string;
  range?: LspRange;
}

// By the protocol's CompletionItemKind numbers.
const KIND_BY_NUMBER: Record<number, CompletionKind> = {
  2: "command",
  3: "command",
  7: "environment",
  13: "environment",
  18: "label",
  6: "citation",
  21: "citation",
  17: "file",
  19: "file",
};

// The first pattern that matches the text before the cursor decides.
const CONTEXT_PATTERNS: [RegExp, CompletionKind][] = [
  [/\\(?:begin|end)\{[^}]*$/, "environment"],
  [/\\[a-zA-Z]*ref\*?\{[^}]*$/, "label"],
  [/\\[a-zA-Z]*cite[a-zA-Z]*\*?(?:\[[^\]]*\])*\{[^}]*$/, "citation"],
  [/\\(?:input|include|includegraphics|subfile|import|bibliography|addbibresource)(?:\[[^\]]*\])?\{[^}]*$/, "file"],
  [/\\[a-zA-Z@]*$/, "command"],
];

export function contextKind(before: string): CompletionKind | null {
  for (const [pattern, kind] of CONTEXT_PATTERNS) if (pattern.test(before)) return kind;
  return null;
}

export function typedWord(before: string): string {
  return /[\p{L}\p{N}_@:*-]*$/u.exec(before)?.[0] ?? "";
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function isRange(value: unknown): value is LspRange {
  return isObject(value) && isObject(value.start) && isObject(value.end);
}

// Turns a textDocument/completion answer into the editor's items.
export function completionItems(answer: unknown, before: string): CompletionItem[] {
  const list = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer.items) ? answer.items : [];
  const word = typedWord(before);
  const fallback = contextKind(before) ?? "other";
  const items: CompletionItem[] = [];
  for (const raw of list) {
    if (!isObject(raw)) continue;
    const label = text(raw.label);
    if (label === undefined) continue;
    if (word !== "" && label === word) continue;
    const edit = isObject(raw.textEdit) ? raw.textEdit : undefined;
    const numbered = typeof raw.kind === "number" ? KIND_BY_NUMBER[raw.kind] : undefined;
    const item: CompletionItem = {
      label,
      kind: numbered ?? fallback,
      insert: text(edit?.newText) ?? text(raw.insertText) ?? label,
    };
    const detail = text(raw.detail);
    if (detail !== undefined) item.detail = detail;
    const filter = text(raw.filterText);
    if (filter !== undefined) item.filter = filter;
    const sort = text(raw.sortText);
    if (sort !== undefined) item.sort = sort;
    const range = edit?.range ?? edit?.replace;
    if (isRange(range)) item.range = range;
    items.push(item);
  }
  return items;
}
