// The tree's name field for a new file or folder, or a rename, with its error under it.
import { useEffect, useLayoutEffect, useMemo, useRef } from "react";
import type { NameDraft } from "./model";
import { parentFolder } from "./paths";

export interface NameFieldProps {
  draft: NameDraft;
  depth: number;
  top: number | null;
  label: string;
  placeholder: string;
  onChange(value: string): void;
  onCommit(): void;
  onCancel(): void;
  onBlur(): void;
}

export function NameField(props: NameFieldProps) {
  const { draft } = props;
  const input = useRef<HTMLInputElement>(null);
  const errorId = useMemo(() => `tree-error-${Math.random().toString(36).slice(2)}`, []);

  useLayoutEffect(() => {
    const element = input.current;
    if (!element) return;
    element.focus();
    if (draft.kind === "rename") {
      const name = draft.value;
      const dot = name.lastIndexOf(".");
      const folder = !/\.[^.]+$/.test(name) || dot <= 0;
      element.setSelectionRange(0, folder ? name.length : dot);
    }
  }, []);

  useEffect(() => {
    if (draft.error && !draft.busy) input.current?.focus();
  }, [draft.error, draft.busy]);

  return (
    <div className="tree-row draft" data-row="draft" data-parent={draft.kind === "rename" ? parentFolder(draft.path) : draft.parent} style={{ top: props.top ?? 0, paddingLeft: 4 + 14 * props.depth }}>
      <input
        ref={input}
        className="tree-input"
        aria-label={props.label}
        aria-invalid={draft.error ? true : undefined}
        aria-describedby={draft.error ? errorId : undefined}
        placeholder={props.placeholder}
        value={draft.value}
        readOnly={draft.busy}
        onChange={(event) => props.onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            props.onCommit();
          } else if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            props.onCancel();
          }
        }}
        onBlur={props.onBlur}
      />
      {draft.error ? (
        <div id={errorId} className="tree-error" role="alert">
          {draft.error}
        </div>
      ) : null}
    </div>
  );
}
