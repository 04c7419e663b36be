// The block menu's model for each kind of target: its title and entries, which the menu
// component draws and whose operations are block actions.
import { listingLanguages, plainTextListing } from "../grammar/listings";
import {
  currentListingLanguage,
  currentPlacement,
  currentSize,
  labelWithoutPrefix,
  listChoices,
  mathChoices,
  placementChoices,
  proseChoices,
  proseKind,
  sizeChoices,
  theoremChoices,
  type BlockAction,
  type MenuTarget,
} from "./conversions";

export interface MenuChoice {
  id: string;
  label: string;
  hint?: string;
  checked?: boolean;
  op: BlockAction;
}

export type MenuEntry =
  | { type: "separator"; id: string }
  | { type: "action"; id: string; label: string; keys?: string; danger?: boolean; disabled?: string; op: BlockAction }
  | { type: "submenu"; id: string; label: string; choices: MenuChoice[] }
  | { type: "switch"; id: string; label: string; checked: boolean; op: BlockAction }
  | { type: "field"; id: string; label: string; value: string; placeholder: string; field: string }
  | { type: "segments" | "choices"; id: string; label: string; options: MenuChoice[] };

export interface BlockMenu {
  title: string;
  entries: MenuEntry[];
}

export interface BlockMenuOptions {
  mac?: boolean;
  tikzVisual?: boolean;
  canMoveReferences?: string;
  includeTarget?: string;
  includeInPlace?: boolean;
  windows?: boolean;
}

const baseTitles: Record<string, string> = {
  itemize: "Bulleted list", enumerate: "Numbered list", description: "Description list", figure: "Figure",
  table: "Table", longtable: "Table", tabular: "Table", tabularx: "Table", tabulary: "Table", titlepage: "Title page",
  appendix: "Appendix", minipage: "Minipage", flushleft: "Left-aligned text", flushright: "Right-aligned text",
  acronym: "Abbreviations", comment: "Commented out", ifcase: "Condition", ifnum: "Condition", ifthenelse: "Condition",
  quote: "Quote", quotation: "Quote", center: "Centred text", abstract: "Abstract", proof: "Proof",
  tikzpicture: "Drawing", thebibliography: "References", algorithm: "Algorithm", multicols: "Columns",
};
const mathTitles: Record<string, string> = { equation: "Equation", align: "Aligned equations", gather: "Centred equations", multline: "Long equation" };
const scaffoldTitles: Record<string, string> = {
  title: "Title", contents: "Table of contents", figures: "List of figures", tables: "List of tables", pagebreak: "Page break",
  appendix: "Appendix", bibliography: "References", include: "Included file", pdf: "Included PDF",
};

export const keepsMenuOpen = (action: BlockAction): boolean =>
  ["numbered", "size", "placement", "visual", "line-numbers", "columns", "balance"].includes(action.kind);

const separator = (id: "middle" | "end"): MenuEntry => ({ type: "separator", id });

function tail(options: BlockMenuOptions, parts: { latex?: boolean; latexKeys?: boolean; duplicate?: boolean } = {}): MenuEntry[] {
  const mac = options.mac ?? true;
  const entries: MenuEntry[] = [];
  if (parts.latex !== false) {
    entries.push({ type: "action", id: "latex", label: "Edit as LaTeX", ...(parts.latexKeys === false ? {} : { keys: mac ? "⌥⌘E" : "Ctrl+Alt+E" }), op: { kind: "latex" } });
  }
  if (parts.duplicate !== false) entries.push({ type: "action", id: "duplicate", label: "Duplicate", keys: mac ? "⌘D" : "Ctrl+D", op: { kind: "duplicate" } });
  entries.push({ type: "action", id: "delete", label: "Delete", keys: mac ? "⌫" : "Del", danger: true, op: { kind: "delete" } });
  return entries;
}

const referenceName = (label: string | null): MenuEntry => ({ type: "field", id: "label", label: "Reference name", value: labelWithoutPrefix(label), placeholder: "Add a name", field: "label" });

function placementEntry(current: string): MenuEntry {
  return {
    type: "choices",
    id: "placement",
    label: "Where LaTeX may place it",
    options: placementChoices.map(([id, label, latex]) => ({ id, label, hint: latex, checked: id === current, op: { kind: "placement", to: id } })),
  };
}

export function blockMenu(text: string, target: MenuTarget, options: BlockMenuOptions = {}): BlockMenu {
  const { unit, block } = target;
  if (!block) {
    const kind = proseKind(text, unit);
    const entries: MenuEntry[] = [
      { type: "submenu", id: "turn", label: "Turn into", choices: proseChoices.map(([id, label]) => ({ id, label, checked: id === kind, op: { kind: "text", to: id } })) },
    ];
    if (unit.kind === "heading") {
      const label = /\\label\{([^{}\n]*)\}/.exec(text.slice(unit.from, unit.to))?.[1] ?? null;
      entries.push(referenceName(label));
    }
    entries.push(separator("end"), ...tail(options, { latex: false }));
    return { title: unit.kind === "heading" ? "Heading" : "Text", entries };
  }
  const label = block.label?.text ?? null;
  const byBase = baseTitles[block.base] ?? baseTitles[block.name] ?? "Block";
  switch (block.family) {
    case "math": {
      const kind = mathTitles[block.base] ? block.base : "equation";
      const numbered = !(block.name.endsWith("*") || block.name === "\\[" || block.name === "$$");
      return {
        title: mathTitles[kind]!,
        entries: [
          { type: "submenu", id: "turn", label: "Turn into", choices: mathChoices.map(([id, choice]) => ({ id, label: choice, checked: id === kind, op: { kind: "math", to: id } })) },
          { type: "switch", id: "numbered", label: "Numbered", checked: numbered, op: { kind: "numbered", on: !numbered } },
          referenceName(label),
          separator("end"),
          ...tail(options),
        ],
      };
    }
    case "figure": {
      const entries: MenuEntry[] = [];
      const simple = block.simple && !!block.graphic;
      if (simple) {
        const size = currentSize(block);
        entries.push({ type: "segments", id: "size", label: "Size", options: sizeChoices.map(([id, choice, , factor]) => ({ id, label: choice, hint: String(factor), checked: id === size, op: { kind: "size", to: id } })) });
      }
      entries.push(placementEntry(currentPlacement(block)), separator("middle"));
      if (simple) entries.push({ type: "action", id: "image", label: "Replace image...", op: { kind: "image" } });
      entries.push(referenceName(label), ...tail(options, { duplicate: !block.simple }));
      return { title: "Figure", entries };
    }
    case "theorem": {
      if (block.base === "proof") return { title: "Proof", entries: tail(options) };
      const title = theoremChoices.find(([id]) => id === block.base)?.[1] ?? "Theorem";
      return {
        title,
        entries: [
          { type: "submenu", id: "turn", label: "Turn into", choices: theoremChoices.map(([id, choice]) => ({ id, label: choice, hint: id, checked: id === block.base, op: { kind: "theorem", to: id } })) },
          { type: "field", id: "name", label: "Name", value: block.option?.text ?? "", placeholder: "Add a name", field: "name" },
          referenceName(label),
          separator("end"),
          ...tail(options),
        ],
      };
    }
    case "list":
      return {
        title: baseTitles[block.base] ?? "List",
        entries: [
          { type: "submenu", id: "turn", label: "Turn into", choices: listChoices.map(([id, choice]) => ({ id, label: choice, checked: id === block.base, op: { kind: "list", to: id } })) },
          separator("end"),
          ...tail(options, { duplicate: false }),
        ],
      };
    case "table": {
      const entries: MenuEntry[] = block.base === "table" ? [placementEntry(currentPlacement(block)), separator("middle")] : [];
      return { title: "Table", entries: [...entries, referenceName(label), ...tail(options)] };
    }
    case "diagram":
      return {
        title: "Drawing",
        entries: [{ type: "switch", id: "visual", label: "Edit on a canvas", checked: !!options.tikzVisual, op: { kind: "visual", on: !options.tikzVisual } }, separator("end"), ...tail(options, { latexKeys: false })],
      };
    case "code": {
      if (block.name !== "lstlisting") return { title: "Code", entries: tail(options) };
      const language = currentListingLanguage(block);
      const numbers = block.args[1] === "numbers";
      return {
        title: "Code",
        entries: [
          {
            type: "submenu",
            id: "language",
            label: "Language",
            choices: [
              { id: "plain", label: plainTextListing.label, checked: language === "", op: { kind: "language", to: "plain" } },
              ...listingLanguages.map((entry) => ({ id: entry.id, label: entry.label, checked: entry.id === language, op: { kind: "language", to: entry.id } as BlockAction })),
            ],
          },
          { type: "switch", id: "line-numbers", label: "Line numbers", checked: numbers, op: { kind: "line-numbers", on: !numbers } },
          referenceName(label),
          separator("end"),
          ...tail(options),
        ],
      };
    }
    case "algorithm":
      return { title: "Algorithm", entries: [placementEntry(currentPlacement(block)), separator("middle"), referenceName(label), ...tail(options)] };
    case "columns": {
      const count = Number(block.option?.text ?? "2") || 2;
      const balanced = !block.name.endsWith("*");
      return {
        title: "Columns",
        entries: [
          { type: "segments", id: "columns", label: "Columns", options: [2, 3, 4].map((n) => ({ id: String(n), label: String(n), checked: n === count, op: { kind: "columns", to: n } })) },
          { type: "switch", id: "balance", label: "Balance column lengths", checked: balanced, op: { kind: "balance", on: !balanced } },
          separator("end"),
          ...tail(options, { duplicate: false }),
        ],
      };
    }
    case "references": {
      const entries: MenuEntry[] = [{ type: "action", id: "add-reference", label: "Add a reference", op: { kind: "add-reference" } }];
      if (options.canMoveReferences !== undefined) {
        entries.push({ type: "action", id: "move-references", label: "Move to refs.bib", ...(options.canMoveReferences ? { disabled: options.canMoveReferences } : {}), op: { kind: "move-references" } });
      }
      return { title: "References", entries: [...entries, separator("end"), ...tail(options, { duplicate: false })] };
    }
    case "scaffold": {
      const kind = block.scaffold ?? "";
      if (kind === "include") {
        const mac = options.mac ?? true;
        const reveal = mac ? "Reveal in Finder" : options.windows ? "Show in Explorer" : "Show in folder";
        return {
          title: options.includeTarget ?? block.args[0] ?? "Included file",
          entries: [
            { type: "action", id: "open", label: "Open on its own", op: { kind: "include", action: "open" } },
            { type: "action", id: "merge", label: "Merge into this file", op: { kind: "include", action: "merge" } },
            options.includeInPlace
              ? { type: "action", id: "card", label: "Show as a link card", op: { kind: "include", action: "card" } }
              : { type: "action", id: "inline", label: "Show in place", op: { kind: "include", action: "inline" } },
            { type: "action", id: "reveal", label: reveal, op: { kind: "include", action: "reveal" } },
            separator("end"),
            ...tail(options, { duplicate: false }),
          ],
        };
      }
      if (kind === "bibliography") {
        return { title: "References", entries: [{ type: "action", id: "bibliography", label: "Manage references", op: { kind: "bibliography" } }, separator("end"), ...tail(options, { duplicate: false })] };
      }
      return { title: scaffoldTitles[kind] ?? "Block", entries: tail(options, { duplicate: false }) };
    }
    default:
      return { title: byBase, entries: tail(options) };
  }
}
