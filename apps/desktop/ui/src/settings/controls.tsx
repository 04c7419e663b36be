// The controls of Settings rows.
import { useEffect, useState, type ReactNode } from "react";
import { steppedValue, type NumberRange } from "./schema";

export function Row({ label, hint, children, id }: { label: string; hint?: ReactNode; children?: ReactNode; id: string }) {
  return (
    <div className="settings-row" data-row={id}>
      <div className="settings-row-text">
        <div className="settings-row-label" id={`row-${id}`}>
          {label}
        </div>
        {hint ? <div className="settings-hint">{hint}</div> : null}
      </div>
      <div className="settings-row-control">{children}</div>
    </div>
  );
}

export function Switch({ checked, onChange, labelledBy, disabled }: { checked: boolean; onChange: (value: boolean) => void; labelledBy: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      className="switch"
      aria-checked={checked}
      aria-labelledby={labelledBy}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-knob" />
    </button>
  );
}

export function Segments<T extends string>({
  value,
  options,
  onChange,
  labelledBy,
}: {
  value: T;
  options: readonly { value: T; label: string }[];
  onChange: (value: T) => void;
  labelledBy: string;
}) {
  return (
    <div className="segments" role="radiogroup" aria-labelledby={labelledBy}>
      {options.map((option) => (
        <button key={option.value} type="button" role="radio" aria-checked={value === option.value} onClick={() => onChange(option.value)}>
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function Choice<T extends string>({
  value,
  options,
  onChange,
  labelledBy,
  disabled,
}: {
  value: T;
  options: readonly { value: T; label: string }[];
  onChange: (value: T) => void;
  labelledBy: string;
  disabled?: boolean;
}) {
  return (
    <select value={value} aria-labelledby={labelledBy} disabled={disabled} onChange={(event) => onChange(event.target.value as T)}>
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

// A slider that stores on every movement and a number field that stores when committed.
export function NumberControl({
  value,
  range,
  onChange,
  labelledBy,
  decimals,
  unit,
  disabled,
}: {
  value: number;
  range: NumberRange;
  onChange: (value: number) => void;
  labelledBy: string;
  decimals?: number;
  unit?: string;
  disabled?: boolean;
}) {
  const shown = decimals === undefined ? String(value) : value.toFixed(decimals);
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  const commit = (raw: string) => {
    const next = steppedValue(raw, range);
    if (next === null) setText(shown);
    else {
      onChange(next);
      setText(decimals === undefined ? String(next) : next.toFixed(decimals));
    }
  };
  return (
    <div className="number-control">
      <input
        type="range"
        min={range.min}
        max={range.max}
        step={range.step}
        value={value}
        aria-labelledby={labelledBy}
        disabled={disabled}
        onChange={(event) => {
          const next = steppedValue(event.target.value, range);
          if (next !== null) onChange(next);
        }}
      />
      <input
        type="text"
        inputMode="decimal"
        className="number-field"
        value={text}
        aria-labelledby={labelledBy}
        disabled={disabled}
        onChange={(event) => setText(event.target.value)}
        onBlur={(event) => commit(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") commit(event.currentTarget.value);
        }}
      />
      {unit ? <span className="unit">{unit}</span> : null}
    </div>
  );
}
