// The layout option editor: each option of a preset by its kind, grouped by page, type,
// structure and references.
import { useEffect, useState } from "react";
import { typefaces, type NumberOption, type PresetOption } from "../layout";
import { CitationPicker, FontPicker } from "./pickers";

export interface OptionsEditorProps {
  options: readonly PresetOption[];
  values: Readonly<Record<string, string>>;
  idPrefix: string;
  biber: boolean;
  onChange(id: string, value: string): void;
}

const GROUPS = [
  ["page", "Page"],
  ["type", "Type"],
  ["structure", "Structure"],
  ["references", "References"],
] as const;

export function visibleOptions(options: readonly PresetOption[], values: Readonly<Record<string, string>>): PresetOption[] {
  return options.filter((option) => !option.visibleWhen || option.visibleWhen.values.includes(values[option.visibleWhen.option] ?? ""));
}

// A typed number: a comma counts as the decimal point; off-step values go to the nearest step.
export function typedNumber(option: NumberOption, typed: string): string | null {
  const value = Number(typed.trim().replace(",", "."));
  if (typed.trim() === "" || !Number.isFinite(value)) return null;
  const stepped = Math.round(value / option.step) * option.step;
  const clamped = Math.min(option.max, Math.max(option.min, stepped));
  const decimals = (String(option.step).split(".")[1] ?? "").length;
  return clamped.toFixed(decimals).replace(/\.0+$/, "");
}

function NumberField({ option, value, id, onChange }: { option: NumberOption; value: string; id: string; onChange(value: string): void }) {
  const [typed, setTyped] = useState(value);
  useEffect(() => setTyped(value), [value]);
  const commit = () => {
    const next = typedNumber(option, typed);
    if (next === null) setTyped(value);
    onChange(next ?? value);
  };
  const step = (direction: 1 | -1) => {
    const current = Number(value);
    const base = Number.isFinite(current) ? current : Number(option.default);
    onChange(typedNumber(option, String(base + direction * option.step)) ?? value);
  };
  const current = Number(value);
  return (
    <span className="option-number">
      <button type="button" aria-label={`Decrease ${option.label}`} disabled={current <= option.min} onClick={() => step(-1)}>
        −
      </button>
      <input
        id={id}
        inputMode="decimal"
        value={typed}
        onChange={(event) => setTyped(event.target.value)}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            commit();
          } else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
            event.preventDefault();
            step(event.key === "ArrowUp" ? 1 : -1);
          }
        }}
      />
      <button type="button" aria-label={`Increase ${option.label}`} disabled={current >= option.max} onClick={() => step(1)}>
        +
      </button>
      <span className="option-unit">{option.unit}</span>
    </span>
  );
}

function Control({ option, value, id, biber, onChange }: { option: PresetOption; value: string; id: string; biber: boolean; onChange(value: string): void }) {
  switch (option.kind) {
    case "number":
      return <NumberField option={option} value={value} id={id} onChange={onChange} />;
    case "citation":
      return <CitationPicker value={value} biber={biber} id={id} labelledBy={`${id}-label`} describedBy={`${id}-description`} onChange={onChange} />;
    case "font":
      return <FontPicker choices={typefaces} value={value} id={id} labelledBy={`${id}-label`} onChange={onChange} />;
    case "choice": {
      const segmented = option.choices.length <= 3 || (option.choices.length === 4 && option.choices.every((entry) => entry.label.length <= 8));
      if (segmented)
        return (
          <span
            className="option-segments"
            role="radiogroup"
            aria-labelledby={`${id}-label`}
            onKeyDown={(event) => {
              // One Tab stop; the arrow keys move the choice, as in any radio group.
              const step = ({ ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 } as Record<string, number>)[event.key];
              if (!step) return;
              event.preventDefault();
              const at = Math.max(0, option.choices.findIndex((entry) => entry.value === value));
              const next = (at + step + option.choices.length) % option.choices.length;
              onChange(option.choices[next]!.value);
              event.currentTarget.querySelectorAll<HTMLElement>("[role='radio']")[next]?.focus();
            }}
          >
            {option.choices.map((entry, index) => (
              <button
                key={entry.value}
                type="button"
                role="radio"
                aria-checked={entry.value === value}
                tabIndex={entry.value === value || (index === 0 && !option.choices.some((choice) => choice.value === value)) ? 0 : -1}
                title={entry.description}
                onClick={() => entry.value !== value && onChange(entry.value)}
              >
                {entry.label}
              </button>
            ))}
          </span>
        );
      const selected = option.choices.find((entry) => entry.value === value);
      return (
        <>
          <select id={id} value={value} onChange={(event) => onChange(event.target.value)}>
            {option.choices.map((entry) => (
              <option key={entry.value} value={entry.value}>
                {entry.label}
              </option>
            ))}
          </select>
          {selected?.description ? <span className="option-choice-note">{selected.description}</span> : null}
        </>
      );
    }
  }
}

export function OptionsEditor({ options, values, idPrefix, biber, onChange }: OptionsEditorProps) {
  const shown = visibleOptions(options, values);
  return (
    <div className="options-editor">
      {GROUPS.map(([group, heading]) => {
        const members = shown.filter((option) => option.group === group);
        if (members.length === 0) return null;
        return (
          <fieldset key={group} className="options-group">
            <legend>{heading}</legend>
            {members.map((option) => {
              const id = `${idPrefix}-option-${option.id}`;
              return (
                <div key={option.id} className="option-row">
                  <label id={`${id}-label`} htmlFor={id}>
                    {option.label}
                  </label>
                  <Control option={option} value={values[option.id] ?? option.default} id={id} biber={biber} onChange={(value) => onChange(option.id, value)} />
                  <span className="option-description" id={`${id}-description`}>
                    {option.description}
                  </span>
                </div>
              );
            })}
          </fieldset>
        );
      })}
    </div>
  );
}

