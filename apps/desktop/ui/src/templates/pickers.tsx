// The citation style picker (family, sample, build tool, Biber notice) and the font picker
// (typeface samples in a list with All, Serif and Sans serif tabs).
import { useEffect, useRef, useState } from "react";
import { citationStyleSample } from "../editor/bibliography/citations";
import type { ReferenceRun } from "../editor/bibliography/references";
import { bibtexAlternative, effectiveSetup, referenceStyles, setupForStyle, setupOf, setupsOfStyle, styleGroups, styleOf, toolLabel } from "../layout";

const previews = import.meta.glob<string>("./fonts/*.png", { eager: true, query: "?url", import: "default" });
export const fontPreview = (value: string): string | null => previews[`./fonts/${value}.png`] ?? null;

function Runs({ runs }: { runs: readonly ReferenceRun[] }) {
  return (
    <>
      {runs.map((run, index) => (run.italic ? <i key={index}>{run.text}</i> : <span key={index}>{run.text}</span>))}
    </>
  );
}

export interface CitationPickerProps {
  value: string;
  biber: boolean;
  id?: string;
  labelledBy?: string;
  describedBy?: string;
  onChange(setupValue: string): void;
}

export function CitationPicker({ value, biber, id, labelledBy, describedBy, onChange }: CitationPickerProps) {
  const setup = effectiveSetup(value);
  const family = styleOf(setup.family)!;
  const setups = setupsOfStyle(family.id);
  const sample = citationStyleSample(family);
  const fallback = setup.tool === "biber" ? bibtexAlternative(setup.value) : null;
  const other = fallback ? setupOf(fallback) : null;
  return (
    <div className="citation-picker">
      <select
        id={id}
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        value={family.id}
        onChange={(event) => {
          const next = setupForStyle(event.target.value, biber);
          if (next && next !== setup.value) onChange(next);
        }}
      >
        {styleGroups.map((group) => (
          <optgroup key={group.id} label={group.label}>
            {referenceStyles
              .filter((entry) => entry.group === group.id)
              .map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {entry.label}
                </option>
              ))}
          </optgroup>
        ))}
      </select>
      <p className="citation-description">{family.description}</p>
      <div className="citation-sample" role="group" aria-label={`Example of ${family.label}`}>
        <p>{sample.text}</p>
        {sample.note ? (
          <p className="citation-note">
            <sup>1</sup> <Runs runs={sample.note} />
          </p>
        ) : null}
        <p className={sample.marker ? "citation-reference" : "citation-reference hanging"}>
          {sample.marker ? <span className="citation-marker">{sample.marker} </span> : null}
          <Runs runs={sample.reference} />
        </p>
      </div>
      <div className="option-built">
        Built with{" "}
        {setups.length > 1 ? (
          <span role="radiogroup" className="option-segments" aria-label="Built with">
            {setups.map((entry) => (
              <button
                key={entry.value}
                type="button"
                role="radio"
                aria-checked={entry.value === setup.value}
                title={`Build the bibliography with ${toolLabel(entry.tool)}`}
                onClick={() => entry.value !== setup.value && onChange(entry.value)}
              >
                {entry.tool === "bibtex" ? "BibTeX" : "biblatex"}
              </button>
            ))}
          </span>
        ) : (
          <span>{toolLabel(setup.tool)}</span>
        )}
      </div>
      {setup.tool === "biber" && !biber ? (
        <div className="option-biber" role="note">
          {family.label} needs Biber, which isn't working on this computer.
          {other ? (
            <button type="button" onClick={() => onChange(other.value)}>
              {other.family === setup.family ? "Use the BibTeX version" : `Use ${styleOf(other.family)!.label} with BibTeX`}
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

export interface FontChoice {
  value: string;
  label: string;
  family: "serif" | "sans";
  description: string;
}

export interface FontPickerProps {
  choices: readonly FontChoice[];
  value: string;
  id?: string;
  labelledBy?: string;
  onChange(value: string): void;
}

const TABS = [
  ["all", "All"],
  ["serif", "Serif"],
  ["sans", "Sans serif"],
] as const;

export function FontPicker({ choices, value, id, labelledBy, onChange }: FontPickerProps) {
  const current = choices.find((choice) => choice.value === value) ?? choices[0]!;
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<(typeof TABS)[number][0]>("all");
  const trigger = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const shown = choices.filter((choice) => tab === "all" || choice.family === tab);

  useEffect(() => {
    if (!open) return;
    const options = [...(list.current?.querySelectorAll<HTMLElement>("[role=option]") ?? [])];
    const target = options.find((option) => option.dataset.value === current.value) ?? options[0];
    target?.focus();
    target?.scrollIntoView?.({ block: "nearest" });
  }, [open, tab, current.value]);

  const close = () => {
    setOpen(false);
    trigger.current?.focus();
  };
  const choose = (choice: FontChoice) => {
    onChange(choice.value);
    close();
  };
  const preview = fontPreview(current.value);
  return (
    <div className="font-picker">
      <button ref={trigger} id={id} type="button" className="font-trigger" aria-haspopup="listbox" aria-expanded={open} aria-labelledby={labelledBy ? `${labelledBy} ${id}` : undefined} onClick={() => setOpen(!open)}>
        {preview ? <img src={preview} alt="" style={{ maxWidth: 120, maxHeight: 18 }} /> : null}
        <span>{current.label}</span>
        <span aria-hidden="true"> ▾</span>
      </button>
      {open ? (
        <div className="font-list">
          <div role="tablist">
            {TABS.map(([key, label]) => (
              <button key={key} type="button" role="tab" aria-selected={tab === key} onClick={() => setTab(key)}>
                {label}
              </button>
            ))}
          </div>
          <ul
            ref={list}
            role="listbox"
            aria-label="Typeface"
            onKeyDown={(event) => {
              const options = [...(list.current?.querySelectorAll<HTMLElement>("[role=option]") ?? [])];
              const at = options.indexOf(document.activeElement as HTMLElement);
              const go = (index: number) => options[Math.max(0, Math.min(options.length - 1, index))]?.focus();
              if (event.key === "ArrowDown") go(at + 1);
              else if (event.key === "ArrowUp") go(at - 1);
              else if (event.key === "Home") go(0);
              else if (event.key === "End") go(options.length - 1);
              else if (event.key === "Escape") {
                event.stopPropagation();
                close();
              } else if (event.key === "Enter" || event.key === " ") {
                const choice = shown[at];
                if (choice) choose(choice);
              } else return;
              event.preventDefault();
            }}
          >
            {shown.map((choice) => {
              const image = fontPreview(choice.value);
              return (
                <li key={choice.value} role="option" tabIndex={-1} data-value={choice.value} aria-selected={choice.value === current.value} onClick={() => choose(choice)}>
                  <span className="font-label">
                    {choice.label}
                    {choice.value === current.value ? <span aria-hidden="true"> ✓</span> : null}
                  </span>
                  {image ? <img src={image} alt="" loading="lazy" style={{ maxWidth: 260 }} /> : null}
                  <span className="font-description">{choice.description}</span>
                </li>
              );
            })}
          </ul>
        </div>
      ) : null}
    </div>
  );
}
