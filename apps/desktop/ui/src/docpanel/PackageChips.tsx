// The package chips in load order, the package panel and "Add package".
import { memo, useEffect, useRef, useState } from "react";
import { addPackage, isOptionText, isPackageName, movePackage, parsePreamble, removePackage, setPackageOptions, swapPackages } from "../editor/document/preamble";
import { Combobox, type ComboOption } from "./Combobox";
import { loadPackageChoices, searchPackages, type PackageChoices } from "./packages";
import { joinNames, normaliseOptions, type SectionContext } from "./section";

type Catalogue = { state: "loading" } | { state: "failed" } | { state: "ready"; choices: PackageChoices };

export const MOVE_HINT = "Press Alt with an arrow key to move it. LaTeX loads packages in this order.";

export function packageOptions(choices: PackageChoices | null, query: string, loaded: ReadonlySet<string>): ComboOption[] {
  const found = choices ? searchPackages(choices, query, loaded, 40) : [];
  const out: ComboOption[] = found.map((choice) => ({
    value: choice.name,
    label: choice.name,
    detail: choice.description + (choice.bundle !== choice.name ? ` (part of ${choice.bundle})` : ""),
    note: choices!.source === "texLive" && !choice.installed ? "Not installed" : undefined,
  }));
  const typed = query.trim();
  if (isPackageName(typed) && !loaded.has(typed) && !found.some((choice) => choice.name === typed))
    out.push({ value: typed, label: typed, detail: "Not in the package list" });
  return out;
}

export function PackageChips({ context, invoke }: { context: SectionContext; invoke(command: string): Promise<unknown> }) {
  const { preamble, run, announce, id } = context;
  const [catalogue, setCatalogue] = useState<Catalogue>({ state: "loading" });
  const [adding, setAdding] = useState(false);
  const [open, setOpen] = useState<number | null>(null);
  const [drag, setDrag] = useState<{ index: number; slot: number } | null>(null);
  const press = useRef<{ index: number; x: number; y: number; dragging: boolean; ended: boolean } | null>(null);
  const list = useRef<HTMLUListElement>(null);
  // The click that ends a drag doesn't open the panel.
  const dragEnded = useRef(false);
  const api = useRef<ChipActions>(null!);

  useEffect(() => {
    let alive = true;
    loadPackageChoices(invoke).then(
      (choices) => alive && setCatalogue({ state: "ready", choices }),
      () => alive && setCatalogue({ state: "failed" }),
    );
    return () => {
      alive = false;
    };
  }, [invoke]);

  const choices = catalogue.state === "ready" ? catalogue.choices : null;
  const shown = preamble.packages.map((entry, index) => ({ entry, index })).filter(({ entry }) => !entry.managed);
  const loaded = new Set(preamble.packages.map((entry) => entry.name));
  const positionOf = (index: number) => shown.findIndex((chip) => chip.index === index);

  const move = (index: number, delta: number) => {
    const target = index + delta;
    const next = preamble.packages[target];
    if (!next || next.managed) return;
    const text = swapPackages(preamble, index, delta);
    if (text === preamble.source) return;
    run(text, `package-${target}`);
    announce(`${preamble.packages[index]!.name} moved to position ${positionOf(target) + 1} of ${shown.length}`);
  };
  const remove = (index: number) => {
    const position = positionOf(index);
    const name = preamble.packages[index]!.name;
    const after = shown[position + 1] ? `package-${shown[position + 1]!.index - 1}` : shown[position - 1] ? `package-${shown[position - 1]!.index}` : "package-add";
    setOpen(null);
    run(removePackage(preamble, index), after);
    announce(`Removed ${name}`);
  };

  const slotAt = (x: number, y: number): number => {
    const chips = [...(list.current?.querySelectorAll<HTMLElement>("li.package-chip") ?? [])];
    const boxes = chips.map((chip) => chip.getBoundingClientRect());
    const below = boxes.findIndex((box) => box.top - 3 > y);
    if (below >= 0) return below;
    const within = boxes.findIndex((box) => y >= box.top - 3 && y <= box.bottom + 3 && box.left + box.width / 2 > x);
    return within >= 0 ? within : boxes.length;
  };
  const drop = (from: number, slot: number) => {
    const target = slot > from ? slot - 1 : slot;
    if (target === from) return;
    const clamped = Math.min(target, shown.length - 1);
    const index = shown[from]!.index;
    const to = shown[clamped]!.index;
    const text = movePackage(preamble, index, to);
    if (text === preamble.source) return;
    run(text, `package-${to}`);
    announce(`${preamble.packages[index]!.name} moved to position ${clamped + 1} of ${shown.length}`);
  };

  // The chips call through this ref, so a chip that didn't change needn't be redrawn and still
  // acts on the current preamble.
  api.current = {
    pointerDown(position, event) {
      if (event.button === 0) press.current = { index: position, x: event.clientX, y: event.clientY, dragging: false, ended: false };
    },
    pointerMove(position, event) {
      const start = press.current;
      if (!start) return;
      if (!start.dragging && Math.hypot(event.clientX - start.x, event.clientY - start.y) >= 5) {
        start.dragging = true;
        setOpen(null);
        event.currentTarget.setPointerCapture?.(event.pointerId);
      }
      if (start.dragging) setDrag({ index: position, slot: slotAt(event.clientX, event.clientY) });
    },
    pointerUp(event) {
      const start = press.current;
      press.current = null;
      if (start?.dragging) {
        setDrag(null);
        dragEnded.current = true;
        drop(start.index, slotAt(event.clientX, event.clientY));
      }
    },
    click(index) {
      if (dragEnded.current) {
        dragEnded.current = false;
        return;
      }
      setOpen(open === index ? null : index);
    },
    keyDown(index, position, event) {
      const mod = event.ctrlKey || event.metaKey;
      if (event.altKey && (event.key === "ArrowLeft" || event.key === "ArrowUp")) {
        event.preventDefault();
        move(index, -1);
      } else if (event.altKey && (event.key === "ArrowRight" || event.key === "ArrowDown")) {
        event.preventDefault();
        move(index, 1);
      } else if (!mod && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
        event.preventDefault();
        const next = shown[position + (event.key === "ArrowLeft" ? -1 : 1)];
        const key = next ? `package-${next.index}` : event.key === "ArrowRight" ? "package-add" : null;
        if (key) list.current?.parentElement?.querySelector<HTMLElement>(`[data-focus-key="${key}"]`)?.focus();
      } else if (event.key === "Backspace" || event.key === "Delete") {
        event.preventDefault();
        remove(index);
      }
    },
    remove,
  };

  const entryOpen = open !== null ? preamble.packages[open] : undefined;
  return (
    <div className="package-chips">
      <span id={`${id}-move-hint`} className="visually-hidden">
        {MOVE_HINT}
      </span>
      <ul ref={list} aria-label="Packages in load order" className="chip-list">
        {shown.map(({ entry, index }, position) => (
          <PackageChip
            key={`${entry.name}-${index}`}
            id={id}
            name={entry.name}
            options={normaliseOptions(entry.options)}
            index={index}
            position={position}
            missing={choices?.source === "texLive" && !choices.byName.get(entry.name)?.installed}
            open={open === index}
            drop={drag === null ? "" : `${drag.index === position ? " dragged" : ""}${drag.slot === position ? " drop-before" : ""}${drag.slot === shown.length && position === shown.length - 1 ? " drop-after" : ""}`}
            api={api}
          />
        ))}
      </ul>
      {adding ? (
        <Combobox
          id={`${id}-add-package`}
          label="Add package"
          placeholder="Search packages"
          options={(query) => packageOptions(choices, query, loaded)}
          free={(text) => isPackageName(text) && !loaded.has(text.trim())}
          status={catalogue.state === "loading" ? "Loading packages..." : catalogue.state === "failed" ? "The package list couldn't be loaded. Type a package name." : null}
          onCommit={(name) => {
            setAdding(false);
            const text = addPackage(preamble, name);
            run(text, `package-${insertedIndex(preamble.packages, parsePreamble(text).packages)}`);
            announce(`Added ${name}`);
          }}
          onCancel={() => {
            setAdding(false);
            run(preamble.source, "package-add");
          }}
        />
      ) : (
        <button type="button" className="chip add" data-focus-key="package-add" onClick={() => setAdding(true)}>
          Add package
        </button>
      )}
      {entryOpen && open !== null ? (
        <PackagePanel
          id={`${id}-package-panel`}
          name={entryOpen.name}
          options={entryOpen.options}
          description={choices?.byName.get(entryOpen.name)?.description ?? null}
          missing={choices?.source === "texLive" && !choices.byName.get(entryOpen.name)?.installed}
          siblings={preamble.packages.filter((other) => other.command === entryOpen.command && other !== entryOpen).map((other) => other.name)}
          onSave={(options) => {
            setOpen(null);
            // A split keeps the load order, so the package keeps its index.
            run(setPackageOptions(preamble, open, options), `package-${open}`);
          }}
          onRemove={() => remove(open)}
          onClose={() => {
            setOpen(null);
            run(preamble.source, `package-${open}`);
          }}
        />
      ) : null}
    </div>
  );
}

interface ChipActions {
  pointerDown(position: number, event: React.PointerEvent<HTMLButtonElement>): void;
  pointerMove(position: number, event: React.PointerEvent<HTMLButtonElement>): void;
  pointerUp(event: React.PointerEvent<HTMLButtonElement>): void;
  click(index: number): void;
  keyDown(index: number, position: number, event: React.KeyboardEvent<HTMLButtonElement>): void;
  remove(index: number): void;
}

interface PackageChipProps {
  id: string;
  name: string;
  options: string;
  index: number;
  position: number;
  missing: boolean;
  open: boolean;
  drop: string;
  api: { current: ChipActions };
}

const PackageChip = memo(function PackageChip({ id, name, options, index, position, missing, open, drop, api }: PackageChipProps) {
  return (
    <li className={`package-chip${missing ? " missing" : ""}${drop}`}>
      <button
        type="button"
        className="chip"
        data-focus-key={`package-${index}`}
        aria-describedby={`${id}-move-hint`}
        aria-expanded={open}
        title={missing ? "Not installed in your TeX distribution" : undefined}
        onPointerDown={(event) => api.current.pointerDown(position, event)}
        onPointerMove={(event) => api.current.pointerMove(position, event)}
        onPointerUp={(event) => api.current.pointerUp(event)}
        onClick={() => api.current.click(index)}
        onKeyDown={(event) => api.current.keyDown(index, position, event)}
      >
        <span className="chip-name">{name}</span>
        {options ? <span className="chip-options"> · {options}</span> : null}
      </button>
      <button type="button" className="chip-remove" tabIndex={-1} aria-label={`Remove ${name}`} onClick={() => api.current.remove(index)}>
        ×
      </button>
    </li>
  );
});

export function PackagePanel(props: {
  id: string;
  name: string;
  options: string;
  description: string | null;
  missing: boolean;
  siblings: string[];
  onSave(options: string): void;
  onRemove(): void;
  onClose(): void;
}) {
  const [options, setOptions] = useState(props.options);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const input = field.current;
    if (!input) return;
    input.focus();
    input.setSelectionRange(input.value.length, input.value.length);
  }, []);
  const balanced = isOptionText(options) && isBracketBalanced(options);
  const save = () => {
    if (!balanced) return;
    if (options.trim() === props.options.trim()) props.onClose();
    else props.onSave(options);
  };
  const hint = !balanced
    ? "Close every bracket and brace before saving."
    : props.siblings.length > 0
      ? `Loaded on one line with ${joinNames(props.siblings)}. Changing the options gives ${props.name} a line of its own.`
      : "Separate options with commas, for example authoryear, round.";
  return (
    <div className="package-panel" role="group" aria-label={`Package ${props.name}`}>
      <div className="package-panel-head">
        <code>{props.name}</code>
        {props.missing ? <span className="error-text"> Not installed</span> : null}
        {props.description ? <div className="package-description">{props.description}</div> : null}
      </div>
      <label htmlFor={`${props.id}-options`}>Options</label>
      <input
        ref={field}
        id={`${props.id}-options`}
        placeholder="None"
        spellCheck={false}
        value={options}
        onChange={(event) => setOptions(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            save();
          } else if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            props.onClose();
          }
        }}
      />
      <p className={balanced ? "hint" : "hint error-text"}>{hint}</p>
      <div className="panel-buttons">
        <button type="button" onClick={props.onRemove}>
          Remove package
        </button>
        <button type="button" onClick={props.onClose}>
          Cancel
        </button>
        <button type="button" disabled={!balanced} onClick={save}>
          Save
        </button>
      </div>
    </div>
  );
}

// Square brackets as well as braces: `[a` would end the option list early.
export function isBracketBalanced(text: string): boolean {
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "[") depth++;
    else if (c === "]" && --depth < 0) return false;
  }
  return depth === 0;
}

// Where the one new entry went: the first place the names differ.
export function insertedIndex(before: readonly { name: string }[], after: readonly { name: string }[]): number {
  const at = after.findIndex((entry, i) => before[i]?.name !== entry.name);
  return at < 0 ? after.length - 1 : at;
}
