// "Packages and macros": the class and its options, the packages, the macros and the custom
// code of the root file's preamble. It never edits text itself: each change is a new preamble
// text from the pure edits, handed to the host, and the focus returns to the changed thing.
import { macroPreview } from "../editor/document/macroPreview";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  addClassOption,
  addMacro,
  changeMacro,
  macroUsage,
  parsePreamble,
  removeClassOption,
  removeMacro,
  setClassOption,
  setDocumentClass,
  setOtherRun,
  type MacroEntry,
  type OtherRun,
  type ParsedPreamble,
} from "../editor/document/preamble";
import { Combobox, filterEntries } from "./Combobox";
import { MacroPanel } from "./MacroPanel";
import { PackageChips, insertedIndex } from "./PackageChips";
import { CLASSES, classOptionsFor, isClassName, isClassOption, type SectionContext } from "./section";

export interface PreambleHost {
  apply(newPreamble: string): void;
  openLayout(): void;
  leave(): void;
  undo(): void;
  redo(): void;
}

export interface PreambleSectionProps {
  id: string;
  preamble: ParsedPreamble;
  presetName: string | null;
  macros: Record<string, string>;
  host: PreambleHost;
  invoke(command: string): Promise<unknown>;
  // Carries out an open custom-code edit when the section goes away.
  registerFlush?(flush: (() => void) | null): void;
}

// The project's macros overlaid with this preamble's own, so macros built from others render.
export function previewMacros(project: Record<string, string>, preamble: ParsedPreamble): Record<string, string> {
  const out = { ...project };
  for (const macro of preamble.macros)
    out[macro.name] = macro.kind === "DeclareMathOperator" ? `\\operatorname${macro.star ? "*" : ""}{${macro.definition}}` : macro.definition;
  return out;
}

const isField = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.closest("input, textarea, select, [role=listbox], [role=menu]") !== null);

export function PreambleSection({ id, preamble, presetName, macros, host, invoke, registerFlush }: PreambleSectionProps) {
  const root = useRef<HTMLDivElement>(null);
  const pendingFocus = useRef<string | null>(null);
  const [message, setMessage] = useState("");
  const [classEditing, setClassEditing] = useState(false);
  const [optionEditing, setOptionEditing] = useState<number | "add" | null>(null);
  const [macroOpen, setMacroOpen] = useState<number | "add" | null>(null);

  const focusKey = (key: string) => root.current?.querySelector<HTMLElement>(`[data-focus-key="${key}"]`)?.focus();
  useLayoutEffect(() => {
    const key = pendingFocus.current;
    if (key === null) return;
    pendingFocus.current = null;
    focusKey(key);
  });

  const run = (text: string, key: string) => {
    if (text === preamble.source) {
      pendingFocus.current = key;
      // Nothing else re-renders; move the focus once the closed editor has left.
      requestAnimationFrame(() => {
        if (pendingFocus.current === key) {
          pendingFocus.current = null;
          focusKey(key);
        }
      });
      setMessage((current) => current);
      return;
    }
    pendingFocus.current = key;
    host.apply(text);
  };
  const announce = (text: string) => setMessage(text);
  const context: SectionContext = { id, preamble, run, announce };
  // The same map while the macros are unchanged, so unchanged macro buttons aren't redrawn.
  const signature = preamble.macros.map((macro) => `${macro.kind}${macro.star}${macro.name}\0${macro.definition}`).join("\0");
  // A project map equal to the last one counts as the same, however the host built it.
  const project = useRef(macros);
  if (project.current !== macros && !sameRecord(project.current, macros)) project.current = macros;
  const all = useMemo(() => previewMacros(project.current, preamble), [project.current, signature]);
  const cls = preamble.documentClass;
  const managedPackages = preamble.packages.filter((entry) => entry.managed);

  return (
    <div
      ref={root}
      className="preamble-section"
      onKeyDown={(event) => {
        if (isField(event.target)) return;
        const mod = event.ctrlKey || event.metaKey;
        const key = event.key.toLowerCase();
        if (mod && key === "z" && !event.shiftKey) {
          event.preventDefault();
          host.undo();
        } else if (mod && (key === "y" || (key === "z" && event.shiftKey))) {
          event.preventDefault();
          host.redo();
        } else if (event.key === "Escape") {
          event.preventDefault();
          host.leave();
        }
      }}
    >
      {preamble.managed ? (
        <div className="managed-box" role="group" aria-label={presetName ? `From the ${presetName} layout` : "From the document layout"}>
          <div className="managed-head">
            <span aria-hidden="true">🔒</span> {presetName ? `From the ${presetName} layout` : "From the document layout"}
            <button type="button" className="link" data-focus-key="layout" onClick={host.openLayout}>
              Edit layout
            </button>
          </div>
          {cls?.managed ? (
            <div className="row">
              <span className="row-label">Class</span>
              <span className="mono">
                {cls.name}
                {cls.options?.items.length ? ` · ${cls.options.items.map((item) => item.value).join(", ")}` : ""}
              </span>
            </div>
          ) : null}
          {managedPackages.length > 0 ? (
            <div className="row">
              <span className="row-label">Packages</span>
              <span className="mono">{managedPackages.map((entry) => (entry.options ? `${entry.name} · ${entry.options}` : entry.name)).join("  ")}</span>
            </div>
          ) : null}
        </div>
      ) : null}

      {cls?.managed ? null : (
        <div className="row">
          <span className="row-label">Class</span>
          <span className="row-content chip-list">
            {classEditing ? (
              <Combobox
                id={`${id}-class`}
                label="Document class"
                initial={cls?.name ?? ""}
                placeholder="article"
                commitOnBlur
                options={(query) => filterEntries(CLASSES, query)}
                free={isClassName}
                onCommit={(name) => {
                  setClassEditing(false);
                  run(setDocumentClass(preamble, name), "class");
                }}
                onCancel={() => {
                  setClassEditing(false);
                  run(preamble.source, "class");
                }}
              />
            ) : (
              <button
                type="button"
                className={cls ? "chip" : "chip empty"}
                data-focus-key="class"
                aria-label={cls ? `Document class ${cls.name}, change` : "Set the document class"}
                onClick={() => setClassEditing(true)}
              >
                {cls ? cls.name : "Set class"}
              </button>
            )}
            {cls
              ? (cls.options?.items ?? []).map((item, index, items) =>
                  optionEditing === index ? (
                    <Combobox
                      key={`option-${index}`}
                      id={`${id}-class-option-${index}`}
                      label="Class option"
                      initial={item.value}
                      commitOnBlur
                      options={(query) => filterEntries(classOptionsFor(cls.name), query, new Set(items.map((other) => other.value)))}
                      free={isClassOption}
                      onCommit={(value) => {
                        setOptionEditing(null);
                        run(setClassOption(preamble, index, value), `class-option-${index}`);
                      }}
                      onCancel={() => {
                        setOptionEditing(null);
                        run(preamble.source, `class-option-${index}`);
                      }}
                    />
                  ) : (
                    <span key={`option-${index}`} className="chip-pair">
                      <button
                        type="button"
                        className="chip"
                        data-focus-key={`class-option-${index}`}
                        aria-label={`Class option ${item.value}, edit`}
                        onClick={() => setOptionEditing(index)}
                        onKeyDown={(event) => {
                          if (event.key === "Backspace" || event.key === "Delete") {
                            event.preventDefault();
                            const next = items.length > 1 ? `class-option-${Math.min(index, items.length - 2)}` : "class-add";
                            run(removeClassOption(preamble, index), next);
                          }
                        }}
                      >
                        {item.value}
                      </button>
                      <button type="button" className="chip-remove" tabIndex={-1} aria-label={`Remove ${item.value}`} onClick={() => run(removeClassOption(preamble, index), "class-add")}>
                        ×
                      </button>
                    </span>
                  ),
                )
              : null}
            {cls ? (
              optionEditing === "add" ? (
                <Combobox
                  id={`${id}-class-add`}
                  label="Add class option"
                  placeholder="Option"
                  options={(query) => filterEntries(classOptionsFor(cls.name), query, new Set((cls.options?.items ?? []).map((item) => item.value)))}
                  free={isClassOption}
                  onCommit={(value) => {
                    setOptionEditing(null);
                    run(addClassOption(preamble, value), "class-add");
                  }}
                  onCancel={() => {
                    setOptionEditing(null);
                    run(preamble.source, "class-add");
                  }}
                />
              ) : (
                <button type="button" className="chip add" data-focus-key="class-add" onClick={() => setOptionEditing("add")}>
                  Add class option
                </button>
              )
            ) : null}
          </span>
        </div>
      )}

      <div className="row">
        <span className="row-label">Packages</span>
        <div className="row-content">
          <PackageChips context={context} invoke={invoke} />
        </div>
      </div>

      <div className="row">
        <span className="row-label">Macros</span>
        <div className="row-content macro-list">
          {preamble.macros.map((macro, index) =>
            macro.managed ? null : macroOpen === index ? (
              <MacroPanel
                key={`macro-${index}`}
                id={`${id}-macro-${index}`}
                initial={{ kind: macro.kind, name: macro.name, args: macro.args, definition: macro.definition }}
                star={macro.star}
                optional={macro.optional}
                macros={all}
                onSave={(edit) => {
                  setMacroOpen(null);
                  run(changeMacro(preamble, index, edit), `macro-${index}`);
                }}
                onRemove={() => {
                  setMacroOpen(null);
                  const rest = preamble.macros.map((other, i) => ({ other, i })).filter(({ other, i }) => !other.managed && i !== index);
                  const next = rest.find(({ i }) => i > index);
                  const previous = [...rest].reverse().find(({ i }) => i < index);
                  run(removeMacro(preamble, index), next ? `macro-${next.i - 1}` : previous ? `macro-${previous.i}` : "macro-add");
                  announce(`Removed ${macro.name}`);
                }}
                onCancel={() => {
                  setMacroOpen(null);
                  run(preamble.source, `macro-${index}`);
                }}
              />
            ) : (
              <MacroButton key={`macro-${index}`} macro={macro} index={index} macros={all} onOpen={() => setMacroOpen(index)} />
            ),
          )}
          {macroOpen === "add" ? (
            <MacroPanel
              id={`${id}-macro-new`}
              initial={null}
              star={false}
              optional={null}
              macros={all}
              onSave={(edit) => {
                setMacroOpen(null);
                const text = addMacro(preamble, edit);
                run(text, `macro-${insertedIndex(preamble.macros, parsePreamble(text).macros)}`);
                announce(`Added ${edit.name}`);
              }}
              onRemove={null}
              onCancel={() => {
                setMacroOpen(null);
                run(preamble.source, "macro-add");
              }}
            />
          ) : (
            <button type="button" className="chip add" data-focus-key="macro-add" onClick={() => setMacroOpen("add")}>
              Add macro
            </button>
          )}
        </div>
      </div>

      {preamble.other.length > 0 ? (
        <div className="row">
          <span className="row-label">Other</span>
          <div className="row-content">
            <CustomCodeRuns
              id={`${id}-other`}
              runs={preamble.other}
              lineOf={(offset) => lineOf(preamble.source, offset)}
              onChange={(index, text) => run(setOtherRun(preamble, index, text), "")}
              registerFlush={registerFlush}
            />
          </div>
        </div>
      ) : null}
      <div className="visually-hidden" aria-live="polite" data-testid="preamble-live">
        {message}
      </div>
    </div>
  );
}

interface MacroButtonProps {
  macro: MacroEntry;
  index: number;
  macros: Record<string, string>;
  onOpen(): void;
}

const sameMacro = (a: MacroButtonProps, b: MacroButtonProps) =>
  a.index === b.index &&
  a.macros === b.macros &&
  a.macro.kind === b.macro.kind &&
  a.macro.name === b.macro.name &&
  a.macro.args === b.macro.args &&
  a.macro.star === b.macro.star &&
  a.macro.optional === b.macro.optional &&
  a.macro.definition === b.macro.definition;

// onOpen only sets the open index, so an older closure does the same.
const MacroButton = memo(function MacroButton({ macro, index, macros, onOpen }: MacroButtonProps) {
  const edit = { kind: macro.kind, name: macro.name, args: macro.args, definition: macro.definition, star: macro.star };
  const preview = macroPreview(edit, macros);
  return (
    <button type="button" className="macro-button" data-focus-key={`macro-${index}`} aria-label={`Edit ${macro.name}`} onClick={onOpen}>
      <code>{macroUsage({ ...edit, optional: macro.optional })}</code>
      <span aria-hidden="true"> → </span>
      {preview ? <span className="macro-rendered" dangerouslySetInnerHTML={{ __html: preview }} /> : <code>{macro.definition}</code>}
    </button>
  );
}, sameMacro);

function sameRecord(a: Record<string, string>, b: Record<string, string>): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.prototype.hasOwnProperty.call(b, key) && a[key] === b[key]);
}

export function lineOf(text: string, offset: number): number {
  let line = 1;
  for (let i = 0; i < offset && i < text.length; i++) if (text.charCodeAt(i) === 10) line++;
  return line;
}

export function customCodeSummary(runs: readonly OtherRun[]): string {
  const total = runs.reduce((sum, run) => sum + run.lines, 0);
  return `${total} ${total === 1 ? "line" : "lines"} of custom code`;
}

export function CustomCodeRuns({
  id,
  runs,
  lineOf,
  onChange,
  registerFlush,
}: {
  id: string;
  runs: readonly OtherRun[];
  lineOf(offset: number): number;
  onChange(index: number, text: string): void;
  registerFlush?(flush: (() => void) | null): void;
}) {
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<{ index: number; text: string } | null>(null);
  const current = useRef(editing);
  current.current = editing;
  const change = useRef(onChange);
  change.current = onChange;

  const end = (keep: boolean) => {
    const edit = current.current;
    current.current = null;
    setEditing(null);
    if (keep && edit && edit.text !== runs[edit.index]?.text) change.current(edit.index, edit.text);
  };
  const endRef = useRef(end);
  endRef.current = end;
  // An open edit is carried out when the panel goes away (closing, quitting).
  useEffect(() => {
    registerFlush?.(() => endRef.current(true));
    return () => {
      registerFlush?.(null);
      endRef.current(true);
    };
  }, [registerFlush]);

  return (
    <div className="custom-code">
      <button type="button" className="disclosure" aria-expanded={open} aria-controls={`${id}-runs`} onClick={() => setOpen(!open)}>
        {customCodeSummary(runs)}
      </button>
      {open ? (
        <div id={`${id}-runs`}>
          {runs.map((run, index) => {
            const first = lineOf(run.from);
            const last = lineOf(Math.max(run.from, run.to - 1));
            const value = editing?.index === index ? editing.text : run.text;
            const label = first === last ? `Line ${first}` : `Lines ${first} to ${last}`;
            return (
              <div key={`${run.from}`} className="custom-run">
                <label htmlFor={`${id}-${index}`}>{label}</label>
                <textarea
                  id={`${id}-${index}`}
                  className="mono"
                  rows={Math.max(1, value.split("\n").length)}
                  spellCheck={false}
                  autoCapitalize="off"
                  value={value}
                  onFocus={() => {
                    current.current = { index, text: run.text };
                    setEditing({ index, text: run.text });
                  }}
                  onChange={(event) => {
                    current.current = { index, text: event.target.value };
                    setEditing({ index, text: event.target.value });
                  }}
                  onBlur={() => end(true)}
                  onKeyDown={(event) => {
                    const mod = event.ctrlKey || event.metaKey;
                    if (event.key === "Escape") {
                      event.preventDefault();
                      event.stopPropagation();
                      current.current = null;
                      setEditing(null);
                      event.currentTarget.blur();
                    } else if (mod && event.key === "Enter") {
                      event.preventDefault();
                      event.currentTarget.blur();
                    } else if (mod && event.key.toLowerCase() === "s") {
                      end(true);
                    }
                  }}
                />
              </div>
            );
          })}
          <p className="hint">Vask keeps these lines exactly as written. Changes apply when you leave the field.</p>
        </div>
      ) : null}
    </div>
  );
}
