// The "Document" side panel: the layout preset's options and title page, and the preamble
// section. It keeps no copy of the document: each change becomes a new root text for onApply.
import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import { documentPreamble, type ParsedPreamble } from "../editor/document/preamble";
import { applyLayout, checkLayout, defaultValues, emptyTitleMeta, layoutOf, readPreset, type DocumentMeta, type OptionValues } from "../layout";
import { MetadataEditor } from "../templates/MetadataEditor";
import { OptionsEditor } from "../templates/OptionsEditor";
import { cleanLayoutMeta, copyMeta } from "./meta";
import { PreambleSection, type PreambleHost } from "./PreambleSection";

export const OPTION_DELAY = 120;
export const TITLE_DELAY = 450;

export interface DocumentPanelProps {
  source: string;
  bibFiles: readonly string[];
  biber: boolean;
  changePresetKeys: string | null;
  macros: Record<string, string>;
  onApply(newRootText: string): void;
  onChangePreset(): void;
  onClose(): void;
  onEditLatex(): void;
  onUndo(): void;
  onRedo(): void;
  invoke(command: string): Promise<unknown>;
  // The root's text as it is now, which may be newer than the last `source` rendered.
  current?(): string;
  // Lets the frame carry out a pending write before it counts unsaved files.
  registerFlush?(flush: (() => void) | null): void;
}

const storedJson = (source: string) => {
  const state = readPreset(source);
  return state ? JSON.stringify({ id: state.id, options: state.options, meta: state.meta }) : "";
};

interface Working {
  values: OptionValues;
  meta: DocumentMeta;
  keywords: { text: string };
}

function workingOf(source: string): Working {
  const state = readPreset(source);
  const preset = state ? layoutOf(state.id) : null;
  const meta = state ? copyMeta(state.meta) : emptyTitleMeta();
  return {
    values: preset ? { ...defaultValues(preset), ...state!.options } : {},
    meta,
    keywords: { text: meta.keywords.join(", ") },
  };
}

export function DocumentPanel(props: DocumentPanelProps) {
  const { source } = props;
  const latest = useRef(props);
  latest.current = props;
  const stored = useMemo(() => readPreset(source), [source]);
  const preset = stored ? layoutOf(stored.id) : null;
  const working = useRef<Working>(workingOf(source));
  const lastState = useRef(storedJson(source));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);

  const write = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const { source: now, bibFiles, onApply } = latest.current;
    const state = readPreset(now);
    const layout = state ? layoutOf(state.id) : null;
    if (!layout) return;
    const { values, meta, keywords } = working.current;
    const next = applyLayout(now, layout, values, cleanLayoutMeta(meta, keywords.text), bibFiles).text;
    lastState.current = storedJson(next);
    if (next !== now) onApply(next);
  }, []);
  const schedule = (delay: number) => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(write, delay);
  };
  const codeFlush = useRef<(() => void) | null>(null);
  const registerCodeFlush = useCallback((flush: (() => void) | null) => {
    codeFlush.current = flush;
  }, []);
  const flush = useCallback(() => {
    codeFlush.current?.();
    if (timer.current !== null) write();
  }, [write]);

  // A pending write is carried out when the panel goes away, however it goes.
  useEffect(() => {
    const register = latest.current.registerFlush;
    register?.(flush);
    return () => {
      register?.(null);
      flush();
    };
  }, [flush]);

  // An undo in the editor, or another view's edit, shows up here unless a write is pending.
  const json = storedJson(source);
  if (json !== lastState.current && timer.current === null) {
    lastState.current = json;
    working.current = workingOf(source);
  }

  // Read on from the last reading: an edit below the preamble keeps it, one in it rereads from there.
  const lastParsed = useRef<ParsedPreamble | null>(null);
  const parsed = useMemo(() => (lastParsed.current = documentPreamble(source, lastParsed.current)), [source]);
  const host: PreambleHost = {
    apply(newPreamble) {
      const now = latest.current.current?.() ?? latest.current.source;
      // The text parsed is no longer there: the edit is stale.
      if (!parsed || !now.startsWith(parsed.source)) return;
      latest.current.onApply(newPreamble + now.slice(parsed.source.length));
    },
    openLayout: () => latest.current.onChangePreset(),
    leave: () => latest.current.onClose(),
    undo: () => latest.current.onUndo(),
    redo: () => latest.current.onRedo(),
  };

  const { values, meta, keywords } = working.current;
  const warnings = preset
    ? checkLayout(source, preset, values, { biber: props.biber, bibFiles: props.bibFiles }, cleanLayoutMeta(meta, keywords.text)).filter((warning) => warning.option !== "citations")
    : [];

  return (
    <section className="document-panel" aria-labelledby="document-panel-title">
      <header className="panel-header">
        <h2 id="document-panel-title">Document</h2>
        <button type="button" aria-label="Close document settings" onClick={props.onClose}>
          ×
        </button>
      </header>
      <div className="document-panel-body">
        {preset ? (
          <div className="preset-box">
            <div className="preset-head">
              <strong>{preset.name}</strong> <code>{preset.className}</code>
              <button type="button" title={props.changePresetKeys ? `Change preset (${props.changePresetKeys})` : "Change preset"} onClick={props.onChangePreset}>
                Change
              </button>
            </div>
            <p>{preset.description}</p>
            <ul>
              {preset.details.map((detail) => (
                <li key={detail}>{detail}</li>
              ))}
            </ul>
            {warnings.map((warning) => (
              <p key={warning.message} className={`layout-warning ${warning.severity}`}>
                {warning.message}
              </p>
            ))}
            <OptionsEditor
              options={preset.options}
              values={values}
              idPrefix="panel"
              biber={props.biber}
              onChange={(id, value) => {
                working.current.values = { ...working.current.values, [id]: value };
                schedule(OPTION_DELAY);
                redraw();
              }}
            />
            <MetadataEditor
              meta={meta}
              keywords={keywords}
              needsCountry={preset.id === "acm"}
              idPrefix="panel"
              onEdit={() => {
                schedule(TITLE_DELAY);
                redraw();
              }}
            />
          </div>
        ) : (
          <div className="preset-box empty">
            <p className="preset-none">No layout preset yet</p>
            <p>A preset manages the preamble, the title block and the bibliography commands. Your text stays as it is.</p>
            <button type="button" onClick={props.onChangePreset}>
              Choose a preset
            </button>
          </div>
        )}
        {parsed ? (
          <section className="preamble-part" aria-labelledby="document-panel-preamble">
            <div className="part-head">
              <h3 id="document-panel-preamble">Packages and macros</h3>
              <button type="button" className="link" onClick={props.onEditLatex}>
                Edit as LaTeX
              </button>
            </div>
            <PreambleSection id="panel-preamble" preamble={parsed} presetName={preset?.name ?? null} macros={props.macros} host={host} invoke={props.invoke} registerFlush={registerCodeFlush} />
          </section>
        ) : null}
      </div>
    </section>
  );
}
