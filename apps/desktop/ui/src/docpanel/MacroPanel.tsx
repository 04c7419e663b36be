// The macro panel: kind, name, argument count and definition, with a live preview and checks.
import { macroPreview } from "../editor/document/macroPreview";
import { useState } from "react";
import { isBalanced, isMacroName, type MacroEdit, type MacroKind } from "../editor/document/preamble";

export const MACRO_KINDS: readonly (readonly [MacroKind, string])[] = [
  ["newcommand", "New command"],
  ["renewcommand", "Redefine command"],
  ["providecommand", "Command if missing"],
  ["DeclareMathOperator", "Math operator"],
];

export interface MacroPanelProps {
  id: string;
  initial: MacroEdit | null;
  star: boolean;
  optional: string | null;
  macros: Record<string, string>;
  onSave(macro: MacroEdit): void;
  onRemove: (() => void) | null;
  onCancel(): void;
}

export const withBackslash = (name: string) => {
  const trimmed = name.trim();
  return trimmed.startsWith("\\") ? trimmed : `\\${trimmed}`;
};

// The #n up to the argument count that the definition never uses (escaped # excluded).
export function unusedArguments(definition: string, args: number): string[] {
  const used = new Set<number>();
  for (let i = 0; i < definition.length; i++) {
    const c = definition[i];
    if (c === "\\") i++;
    else if (c === "#" && /[1-9]/.test(definition[i + 1] ?? "")) used.add(Number(definition[i + 1]));
  }
  const out: string[] = [];
  for (let n = 1; n <= args; n++) if (!used.has(n)) out.push(`#${n}`);
  return out;
}

export function MacroPanel({ id, initial, star, optional, macros, onSave, onRemove, onCancel }: MacroPanelProps) {
  const [kind, setKind] = useState<MacroKind>(initial?.kind ?? "newcommand");
  const [name, setName] = useState(initial?.name ?? "");
  const [args, setArgs] = useState(initial?.args ?? 0);
  const [definition, setDefinition] = useState(initial?.definition ?? "");
  const [tried, setTried] = useState(false);
  const operator = kind === "DeclareMathOperator";
  const minArgs = optional !== null ? 1 : 0;
  const nameValid = isMacroName(name);
  const definitionValid = isBalanced(definition);
  const savable = nameValid && definitionValid && definition.trim() !== "";
  const count = operator ? 0 : args;
  const preview = definitionValid && definition.trim() ? macroPreview({ kind, name: withBackslash(name), args: count, definition, star }, macros) : null;
  const unused = operator ? [] : unusedArguments(definition, count);

  let message: { text: string; error: boolean } | null = null;
  if (tried && !nameValid) message = { text: "Use a backslash followed by letters, like \\R or \\norm.", error: true };
  else if (!definitionValid) message = { text: "Close every brace in the definition.", error: true };
  else if (unused.length > 0) message = { text: `The definition doesn't use ${unused.join(", ")}.`, error: false };
  else if (optional !== null && !operator) message = { text: `The first argument is optional and defaults to ${optional === "" ? "nothing" : optional}.`, error: false };

  const save = () => {
    setTried(true);
    if (savable) onSave({ kind, name: withBackslash(name), args: count, definition });
  };
  const keys = (event: React.KeyboardEvent) => {
    if (event.key === "Enter" && event.target instanceof HTMLInputElement) {
      event.preventDefault();
      save();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onCancel();
    }
  };
  const setCount = (value: number) => setArgs(Math.min(9, Math.max(minArgs, value)));
  return (
    <div className="macro-panel" role="group" aria-label={initial ? `Edit ${initial.name}` : "New macro"} onKeyDown={keys}>
      <label htmlFor={`${id}-kind`}>Type</label>
      <select id={`${id}-kind`} value={kind} onChange={(event) => setKind(event.target.value as MacroKind)}>
        {MACRO_KINDS.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      <label htmlFor={`${id}-name`}>Name</label>
      <input id={`${id}-name`} className="mono" placeholder="\R" spellCheck={false} autoFocus value={name} onChange={(event) => setName(event.target.value)} />
      {operator ? null : (
        <>
          <span id={`${id}-args-label`}>Arguments</span>
          <span className="stepper">
            <button type="button" aria-label="Fewer arguments" disabled={args <= minArgs} onClick={() => setCount(args - 1)}>
              −
            </button>
            <span
              role="spinbutton"
              tabIndex={0}
              aria-labelledby={`${id}-args-label`}
              aria-valuenow={args}
              aria-valuemin={minArgs}
              aria-valuemax={9}
              onKeyDown={(event) => {
                if (event.key === "ArrowUp" || event.key === "ArrowDown") {
                  event.preventDefault();
                  setCount(args + (event.key === "ArrowUp" ? 1 : -1));
                }
              }}
            >
              {args}
            </span>
            <button type="button" aria-label="More arguments" disabled={args >= 9} onClick={() => setCount(args + 1)}>
              +
            </button>
          </span>
        </>
      )}
      <label htmlFor={`${id}-definition`}>{operator ? "Text" : "Definition"}</label>
      <input
        id={`${id}-definition`}
        className="mono"
        placeholder={operator ? "arg\\,max" : "\\mathbb{R}"}
        spellCheck={false}
        value={definition}
        onChange={(event) => setDefinition(event.target.value)}
      />
      <div className="macro-preview" aria-live="polite">
        {!definition.trim() ? (
          "Type a definition to see it rendered"
        ) : preview ? (
          <span dangerouslySetInnerHTML={{ __html: preview }} />
        ) : definitionValid ? (
          "No preview for this definition"
        ) : null}
      </div>
      {message ? <p className={message.error ? "hint error-text" : "hint"}>{message.text}</p> : null}
      <div className="panel-buttons">
        {onRemove ? (
          <button type="button" onClick={onRemove}>
            Remove macro
          </button>
        ) : null}
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" disabled={tried && !savable} onClick={save}>
          {initial ? "Save" : "Add"}
        </button>
      </div>
    </div>
  );
}
