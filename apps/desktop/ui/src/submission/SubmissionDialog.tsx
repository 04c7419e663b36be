// The submission dialog: pick a destination or switches, see what the package holds and what
// may be wrong with it, and save it as a ZIP archive. Only the latest plan request counts.
import { useEffect, useRef, useState } from "react";
import { failureText, invoke, workspaceCommands, type SubmissionOptions, type SubmissionPlan } from "../bridge";
import { trapFocus } from "../widgets/trapFocus";
import { PRESETS, SWITCHES, presetOf, type Preset } from "./presets";
import { contentsHeading, lastComponent, sizeText } from "./sizes";
import "./submission.css";

export interface SubmissionClient {
  plan(project: string, root: string, options: SubmissionOptions): Promise<SubmissionPlan>;
  write(project: string, root: string, options: SubmissionOptions, target: string): Promise<number>;
  chooseTarget(defaultPath: string): Promise<string | null>;
}

export const submissionClient: SubmissionClient = {
  plan: (project, root, options) => workspaceCommands.submissionPlan(project, root, options),
  write: (project, root, options, target) => workspaceCommands.submissionWrite(project, root, options, target),
  async chooseTarget(defaultPath) {
    const answer = await invoke<string | null>("plugin:dialog|save", {
      title: "Save submission archive",
      defaultPath,
      filters: [{ name: "Zip archive", extensions: ["zip"] }],
      directory: false,
      multiple: false,
    });
    return answer ?? null;
  },
};

export interface SubmissionDialogProps {
  dir: string;
  root: string;
  projectName: string;
  onClose(): void;
  client?: SubmissionClient;
}

const SEGMENTS: { preset: Preset; label: string }[] = [
  { preset: "arxiv", label: "arXiv" },
  { preset: "journal", label: "Journal" },
  { preset: "custom", label: "Custom" },
];

export function SubmissionDialog({ dir, root, projectName, onClose, client = submissionClient }: SubmissionDialogProps) {
  const [preset, setPreset] = useState<Preset>("arxiv");
  const [options, setOptions] = useState<SubmissionOptions>({ ...PRESETS.arxiv });
  const [plan, setPlan] = useState<SubmissionPlan | null>(null);
  const [planning, setPlanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const counter = useRef(0);
  const alive = useRef(true);
  const dialog = useRef<HTMLDivElement>(null);

  const requestPlan = (next: SubmissionOptions) => {
    counter.current += 1;
    const mine = counter.current;
    setPlanning(true);
    setError(null);
    client.plan(dir, root, { ...next }).then(
      (answer) => {
        if (!alive.current || counter.current !== mine) return;
        setPlan(answer);
        setPlanning(false);
      },
      (failure: unknown) => {
        if (!alive.current || counter.current !== mine) return;
        setError(failureText(failure));
        setPlanning(false);
      },
    );
  };

  useEffect(() => {
    alive.current = true;
    requestPlan(PRESETS.arxiv);
    return () => {
      alive.current = false;
    };
    // One plan when the dialog opens; changes request their own.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const trap = dialog.current ? trapFocus(dialog.current) : null;
    return () => trap?.destroy();
  }, []);

  const choosePreset = (next: Preset) => {
    setPreset(next);
    let values = options;
    if (next !== "custom") {
      values = { ...PRESETS[next] };
      setOptions(values);
    }
    setSavedPath(null);
    requestPlan(values);
  };

  const flip = (key: keyof SubmissionOptions) => {
    const values = { ...options, [key]: !options[key] };
    setOptions(values);
    setPreset(presetOf(values));
    setSavedPath(null);
    requestPlan(values);
  };

  const save = async () => {
    const proposed = `${dir}/${projectName}-${preset === "arxiv" ? "arxiv" : "submission"}.zip`;
    let target: string | null;
    try {
      target = await client.chooseTarget(proposed);
    } catch (failure) {
      if (alive.current) setError(failureText(failure));
      return;
    }
    if (target === null || !alive.current) return;
    setSaving(true);
    setError(null);
    try {
      await client.write(dir, root, { ...options }, target);
      if (alive.current) setSavedPath(target);
    } catch (failure) {
      if (alive.current) setError(failureText(failure));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    onClose();
  };

  return (
    <div className="submission-layer">
      <button type="button" className="submission-scrim" aria-label="Close" tabIndex={-1} onClick={onClose} />
      <div
        ref={dialog}
        className="vask-dialog submission-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="submission-title"
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <header className="submission-header">
          <h2 id="submission-title">Package for submission</h2>
          <div className="submission-segments" role="radiogroup" aria-label="Destination">
            {SEGMENTS.map(({ preset: value, label }) => (
              <button
                key={value}
                type="button"
                role="radio"
                aria-checked={preset === value}
                disabled={value === "custom" && preset !== "custom"}
                onClick={() => choosePreset(value)}
              >
                {label}
              </button>
            ))}
          </div>
        </header>
        <p className="submission-lede">
          Vask collects the files your last build used, plus anything the source references, and leaves out build files
          and Vask's own folder.
        </p>
        <div className="submission-switches">
          {SWITCHES.map(({ key, label, hint }) => (
            <label key={key} className="submission-switch">
              <input type="checkbox" checked={options[key]} onChange={() => flip(key)} />
              <span className="submission-switch-label">{label}</span>
              <span className="submission-switch-hint">{hint}</span>
            </label>
          ))}
        </div>
        <section className="submission-contents" aria-busy={planning}>
          <h3>{plan ? contentsHeading(plan.files.length, plan.totalSize) : "Contents"}</h3>
          {plan ? (
            <ul className="submission-files">
              {plan.files.map((file) => (
                <li key={file.path}>
                  <span className="submission-file-path" title={file.path}>
                    {file.path}
                  </span>
                  <span className="submission-file-size">{sizeText(file.size)}</span>
                </li>
              ))}
            </ul>
          ) : (
            <p className="submission-hint">Collecting files...</p>
          )}
        </section>
        {plan?.warnings.map((warning, index) => (
          <div key={index} className="submission-warning">
            {warning}
          </div>
        ))}
        {error !== null ? (
          <div className="submission-error" role="alert">
            {error}
          </div>
        ) : null}
        <footer className="submission-footer">
          {savedPath !== null ? (
            <span className="submission-saved" role="status">
              Saved {lastComponent(savedPath)}
            </span>
          ) : null}
          <button type="button" onClick={onClose}>
            {savedPath !== null ? "Done" : "Cancel"}
          </button>
          <button
            type="button"
            className="vask-primary"
            disabled={plan === null || saving || planning}
            onClick={() => void save()}
          >
            {saving ? "Saving..." : "Save zip..."}
          </button>
        </footer>
      </div>
    </div>
  );
}
