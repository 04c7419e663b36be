// A text field with a list of offered values, used for packages, classes and class options.
import { useEffect, useRef, useState } from "react";

export interface ComboOption {
  value: string;
  label: string;
  detail?: string;
  note?: string;
}

export interface ComboboxProps {
  id: string;
  label: string;
  initial?: string;
  placeholder?: string;
  options(query: string): ComboOption[];
  free?(text: string): boolean;
  commitOnBlur?: boolean;
  status?: string | null;
  onCommit(value: string): void;
  onCancel(): void;
}

export function Combobox({ id, label, initial = "", placeholder = "", options, free = () => true, commitOnBlur = false, status = null, onCommit, onCancel }: ComboboxProps) {
  const [text, setText] = useState(initial);
  const [active, setActive] = useState(-1);
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const list = options(text);

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);

  // At most one commit or cancel.
  const finish = (commit: string | null) => {
    if (done.current) return;
    done.current = true;
    if (commit === null) onCancel();
    else onCommit(commit);
  };
  const typed = () => {
    const value = text.trim();
    if (!value || value === initial.trim()) return finish(null);
    if (free(value)) finish(value);
  };

  const shown = list.length > 0 || status !== null;
  const listId = `${id}-list`;
  return (
    <span className="combobox">
      <input
        ref={input}
        id={id}
        role="combobox"
        aria-label={label}
        aria-expanded={shown}
        aria-controls={listId}
        aria-activedescendant={active >= 0 && list[active] ? `${id}-option-${active}` : undefined}
        autoComplete="off"
        spellCheck={false}
        placeholder={placeholder}
        value={text}
        size={Math.max(6, text.length, placeholder.length)}
        onChange={(event) => {
          setText(event.target.value);
          setActive(event.target.value.trim() && options(event.target.value).length > 0 ? 0 : -1);
        }}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown") {
            event.preventDefault();
            setActive((current) => (list.length === 0 ? -1 : current < 0 ? list.length - 1 : Math.min(list.length - 1, current + 1)));
          } else if (event.key === "ArrowUp") {
            event.preventDefault();
            setActive((current) => (current <= 0 ? -1 : current - 1));
          } else if (event.key === "Enter") {
            event.preventDefault();
            if (active >= 0 && list[active]) finish(list[active]!.value);
            else typed();
          } else if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            finish(null);
          }
        }}
        onBlur={() => {
          const value = text.trim();
          if (commitOnBlur && value && value !== initial.trim() && free(value)) finish(value);
          else finish(null);
        }}
      />
      {shown ? (
        <ul className="combobox-list" role="listbox" id={listId} aria-label={label}>
          {list.map((option, index) => (
            <li
              key={option.value}
              id={`${id}-option-${index}`}
              role="option"
              aria-selected={index === active}
              className={index === active ? "active" : undefined}
              onMouseMove={() => setActive(index)}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => finish(option.value)}
            >
              <span className="combobox-label">{option.label}</span>
              {option.note ? <span className="combobox-note">{option.note}</span> : null}
              {option.detail ? <span className="combobox-detail">{option.detail}</span> : null}
            </li>
          ))}
          {status !== null ? (
            <li className="combobox-status" aria-disabled="true">
              {status}
            </li>
          ) : null}
        </ul>
      ) : null}
    </span>
  );
}

export function filterEntries(entries: readonly (readonly [string, string])[], query: string, excluded: ReadonlySet<string> = new Set()): ComboOption[] {
  const q = query.trim().toLowerCase();
  return entries.filter(([value]) => value.toLowerCase().includes(q) && !excluded.has(value)).map(([value, detail]) => ({ value, label: value, detail }));
}
