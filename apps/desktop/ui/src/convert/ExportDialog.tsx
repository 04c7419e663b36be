// The export dialog: what the chosen format keeps and loses, the format's options, the save
// dialog, PDF figures turned into images, the export, and the result with Pandoc's notes.
//
//   loading ─report─▶ ready ─Export...─▶ busy ─result─▶ done ─other format─▶ ready
//      │                ▲                  │
//      └─▶ failed ─Try again─▶ loading     └─ fail / cancel / no Pandoc ─▶ ready
import { useEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { failureText, invoke, type FileFilter } from "../bridge";
import { citationStyleOf } from "../layout";
import { shortenHome } from "../welcome/location";
import { trapFocus } from "../widgets/trapFocus";
import {
  CONVERSION_CANCELLED,
  PANDOC_MISSING,
  conversionClient,
  type ConversionClient,
  type ExportFormat,
  type ExportReport,
  type ExportResult,
} from "./ConversionClient";
import {
  defaultNumberSections,
  exportFormats,
  exportOptions,
  exportSummary,
  formatInfo,
  rasterName,
  styleDescription,
  wordFontForLayout,
} from "./exportSummary";
import { fileNameOf } from "./ImportDialog";
import { PandocDialog } from "./PandocDialog";
import "./convert.css";
import "./import.css";
import "./export.css";

export type ExportPhase = "loading" | "ready" | "failed" | "busy" | "done";

// The page's side of PDF figures: the file's bytes and its first page as a PNG.
export interface FigureRenderer {
  read(project: string, path: string): Promise<Uint8Array>;
  firstPage(bytes: Uint8Array, width: number): Promise<Blob | null>;
}

export const figureRenderer: FigureRenderer = {
  read: async (project, path) => new Uint8Array(await invoke<ArrayBuffer>("read_figure", { project, path })),
  firstPage: async (bytes, width) => (await import("../preview/renderFirstPage")).renderFirstPage(bytes, width),
};

export type ChooseOutput = (options: { title: string; defaultPath: string; filters: FileFilter[] }) => Promise<string | null>;

export const chooseOutput: ChooseOutput = async (options) =>
  (await invoke<string | null>("plugin:dialog|save", { ...options, directory: false, multiple: false })) ?? null;

export interface ExportDialogProps {
  format: ExportFormat;
  dir: string;
  root: string;
  rootText: string;
  projectName: string;
  mac: boolean;
  prepare(): Promise<void>;
  onClose(): void;
  client?: ConversionClient;
  choose?: ChooseOutput;
  figures?: FigureRenderer;
  pandocDialog?: ComponentType<{ onClose(): void; onInstalled?(): void }>;
}

const RASTER_WIDTH = 1800;

function revealLabel(mac: boolean): string {
  if (mac) return "Reveal in Finder";
  return typeof navigator !== "undefined" && /Windows/.test(navigator.userAgent) ? "Show in Explorer" : "Show in Folder";
}

export function ExportDialog(props: ExportDialogProps) {
  const { dir, root, rootText, projectName, mac, onClose, client = conversionClient } = props;
  const choose = props.choose ?? chooseOutput;
  const figures = props.figures ?? figureRenderer;
  const Pandoc = props.pandocDialog ?? PandocDialog;
  const [format, setFormat] = useState<ExportFormat>(props.format);
  const [phase, setPhase] = useState<ExportPhase>("loading");
  const [report, setReport] = useState<ExportReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState("");
  const [result, setResult] = useState<ExportResult | null>(null);
  const [pandocOpen, setPandocOpen] = useState(false);
  const [numberSections, setNumberSections] = useState(() => defaultNumberSections(rootText));
  const [toc, setToc] = useState(false);
  const [math, setMath] = useState<"mathjax" | "mathml">("mathjax");
  const [flavor, setFlavor] = useState<"pandoc" | "github">("pandoc");
  const [keepKeys, setKeepKeys] = useState(false);
  const [projectStyles, setProjectStyles] = useState(true);
  const card = useRef<HTMLDivElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const work = useRef({ alive: true, phase: "loading" as ExportPhase });
  work.current.phase = phase;

  const word = useMemo(() => wordFontForLayout(rootText), [rootText]);
  const style = useMemo(() => citationStyleOf(rootText), [rootText]);
  const info = formatInfo(format);
  const busy = phase === "busy";
  const hasBibliography = (report?.bibliography.length ?? 0) > 0;
  const keysKept = flavor === "pandoc" && keepKeys && hasBibliography;
  const summary = report ? exportSummary(format, report, keysKept) : null;

  const inspect = async () => {
    setPhase((work.current.phase = "loading"));
    setError(null);
    try {
      await props.prepare();
      const answer = await client.inspect(dir, root);
      if (!work.current.alive) return;
      setReport(answer);
      setPhase((work.current.phase = "ready"));
    } catch (failure) {
      if (!work.current.alive) return;
      const text = failureText(failure);
      if (text.startsWith(PANDOC_MISSING)) {
        setPandocOpen(true);
      } else {
        setError(text);
        setPhase((work.current.phase = "failed"));
      }
    }
  };

  // The primary button takes the focus once it can be pressed.
  useEffect(() => {
    if (phase !== "loading" && phase !== "busy") primary.current?.focus();
  }, [phase]);

  useEffect(() => {
    const state = work.current;
    state.alive = true;
    void inspect();
    return () => {
      state.alive = false;
      if (state.phase === "busy") void client.cancel().catch(() => undefined);
    };
    // The dialog inspects once when it opens; "Try again" inspects again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (pandocOpen || !card.current) return;
    const trap = trapFocus(card.current);
    return () => trap.destroy();
  }, [pandocOpen]);

  const makeRasters = async (pdfFigures: string[]): Promise<Record<string, string>> => {
    const rasters: Record<string, string> = {};
    for (const [index, figure] of pdfFigures.entries()) {
      setStatus(pdfFigures.length === 1 ? "Turning the PDF figure into an image..." : `Turning PDF figures into images, ${index + 1} of ${pdfFigures.length}...`);
      try {
        const image = await figures.firstPage(await figures.read(dir, figure), RASTER_WIDTH);
        if (!image) continue;
        rasters[figure] = await client.stage(rasterName(figure), new Uint8Array(await image.arrayBuffer()));
      } catch {
        // A figure that can't be turned into an image is left out; the export says so.
      }
      if (!work.current.alive) break;
    }
    return rasters;
  };

  const runExport = async () => {
    if ((phase !== "ready" && phase !== "done") || !report) return;
    const output = await choose({
      title: info.title,
      // In the project's folder: a bare name opens the chooser in the program's working folder.
      defaultPath: `${dir}/${projectName}.${info.extension}`,
      filters: [{ name: info.filter, extensions: [info.extension] }],
    }).catch((failure) => {
      setError(failureText(failure));
      return null;
    });
    if (!output || !work.current.alive) return;
    setPhase((work.current.phase = "busy"));
    setError(null);
    setResult(null);
    try {
      await props.prepare();
      const rasters = report.pdfFigures.length > 0 ? await makeRasters(report.pdfFigures) : {};
      if (!work.current.alive) return;
      setStatus("Converting with Pandoc...");
      const options = exportOptions({ format, numberSections, toc, math, flavor, keepKeys, projectStyles }, report, rootText, style, projectName, rasters);
      const answer = await client.export(dir, root, output, options);
      if (!work.current.alive) return;
      setResult(answer);
      setPhase((work.current.phase = "done"));
    } catch (failure) {
      if (!work.current.alive) return;
      setPhase((work.current.phase = "ready"));
      const text = failureText(failure);
      if (text.startsWith(PANDOC_MISSING)) setPandocOpen(true);
      else if (text !== CONVERSION_CANCELLED) setError(text);
    }
  };

  const switchFormat = (next: ExportFormat) => {
    if (busy) return;
    setFormat(next);
    setError(null);
    if (phase === "done") {
      setResult(null);
      setPhase((work.current.phase = "ready"));
    }
  };

  const cancel = () => {
    if (busy) void client.cancel().catch(() => undefined);
    else onClose();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    // The editor and the frame's shortcuts never see keys meant for the dialog.
    event.stopPropagation();
    if (pandocOpen) return;
    if (event.key === "Escape") {
      event.preventDefault();
      cancel();
    } else if (event.key === "Enter" && (mac ? event.metaKey : event.ctrlKey)) {
      event.preventDefault();
      if (phase === "done") onClose();
      else void runExport();
    }
  };

  if (pandocOpen) {
    return (
      <Pandoc
        onClose={() => {
          setPandocOpen(false);
          if (!report) onClose();
        }}
        onInstalled={() => {
          setPandocOpen(false);
          void inspect();
        }}
      />
    );
  }

  const output = result?.output ?? "";
  return (
    <div className="vask-scrim convert-scrim" onClick={(event) => event.target === event.currentTarget && !busy && onClose()}>
      <div
        ref={card}
        className="vask-dialog convert-card export-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="export-title"
        aria-busy={busy || phase === "loading"}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <div className="export-head">
          <h2 id="export-title">Export</h2>
          <div className="export-formats" role="group" aria-label="Format">
            {exportFormats.map((entry) => (
              <button
                key={entry.id}
                type="button"
                aria-pressed={entry.id === format}
                disabled={busy}
                onClick={() => switchFormat(entry.id)}
              >
                {entry.label}
              </button>
            ))}
          </div>
        </div>
        {phase === "done" && result ? (
          <div className="export-done">
            <p className="export-saved">
              <span aria-hidden="true">✓</span> Saved {fileNameOf(output)}
            </p>
            <p className="export-path" title={output}>
              {shortenHome(output)}
            </p>
            {result.notes.length > 0 ? (
              <>
                <h3 className="import-section">Pandoc noted</h3>
                <ul className="import-list import-notes">
                  {result.notes.map((note, index) => (
                    <li key={index}>{note}</li>
                  ))}
                </ul>
              </>
            ) : null}
          </div>
        ) : (
          <>
            <p>Vask converts the saved {root} and the files it includes with Pandoc. The PDF build stays as it is.</p>
            {phase === "loading" ? (
              <div className="export-loading">
                <span className="export-bar" />
                <span className="export-bar" />
                <span className="export-bar" />
                <p className="import-status">Reading {root}...</p>
              </div>
            ) : null}
            {phase === "failed" && error ? <p className="export-error" role="alert">{error}</p> : null}
            {summary ? (
              <div className="export-lists">
                <div>
                  <h3 className="import-section">Keeps</h3>
                  <ul className="import-list import-kept">
                    {summary.keeps.map((line) => (
                      <li key={line}>{line}</li>
                    ))}
                  </ul>
                </div>
                <div>
                  <h3 className="import-section">Can't keep</h3>
                  <ul className="import-list import-notes">
                    {summary.cannotKeep.map((line) => (
                      <li key={line}>{line}</li>
                    ))}
                  </ul>
                </div>
              </div>
            ) : null}
            {report ? (
              <div className="export-options">
                <h3 className="import-section">Options</h3>
                {format === "docx" ? (
                  <fieldset className="export-choice">
                    <legend>Word styles</legend>
                    <label>
                      <input type="radio" name="word-styles" checked={!projectStyles || !report.referenceDoc} onChange={() => setProjectStyles(false)} />
                      <span>Vask's clean styles</span>
                      <small>
                        {word.font}, {word.size} pt{word.layoutName ? `, matching the ${word.layoutName} layout` : ""}. Headings in black.
                      </small>
                    </label>
                    {report.referenceDoc ? (
                      <label>
                        <input type="radio" name="word-styles" checked={projectStyles} onChange={() => setProjectStyles(true)} />
                        <span>{report.referenceDoc}</span>
                        <small>The project's own reference document.</small>
                      </label>
                    ) : null}
                  </fieldset>
                ) : null}
                {format === "html" ? (
                  <div className="export-choice">
                    <Segments<"mathjax" | "mathml"> label="Math" value={math} choices={[["mathjax", "MathJax"], ["mathml", "MathML"]]} onChange={setMath} />
                    <small>
                      {math === "mathjax"
                        ? "MathJax typesets the math when the page is opened online. Figures are inside the file."
                        : "MathML works offline in current browsers. Figures are inside the file."}
                    </small>
                  </div>
                ) : null}
                {format === "epub" ? (
                  <p className="export-choice">
                    {report.title ? `Title: ${report.title}.` : `Title: ${projectName}, since the document has none.`}
                    {report.authors.length > 0 ? ` Author: ${report.authors.join(", ")}.` : ""}
                  </p>
                ) : null}
                {format === "markdown" ? (
                  <div className="export-choice">
                    <Segments<"pandoc" | "github"> label="Flavour" value={flavor} choices={[["pandoc", "Pandoc"], ["github", "GitHub"]]} onChange={setFlavor} />
                    {flavor === "pandoc" && hasBibliography ? (
                      <Segments
                        label="Citations"
                        value={keepKeys ? "keys" : "formatted"}
                        choices={[["formatted", "Formatted"], ["keys", "Keys"]]}
                        onChange={(value) => setKeepKeys(value === "keys")}
                      />
                    ) : null}
                    <small>
                      {flavor === "github"
                        ? "For READMEs and GitHub. Math uses GitHub's dollar syntax."
                        : keysKept
                          ? "Citations stay as [@key] and the front matter points to the .bib file, for further work with Pandoc."
                          : "Front matter with the title and authors, math in dollar signs."}
                    </small>
                  </div>
                ) : null}
                {format !== "markdown" ? (
                  <div className="export-checks">
                    <label>
                      <input type="checkbox" checked={numberSections} onChange={(event) => setNumberSections(event.target.checked)} /> Number sections
                    </label>
                    <label>
                      <input type="checkbox" checked={toc} onChange={(event) => setToc(event.target.checked)} /> Table of contents
                    </label>
                    {report.citations > 0 && hasBibliography ? <small>Citations follow {styleDescription(style)}, like in the PDF.</small> : null}
                  </div>
                ) : null}
              </div>
            ) : null}
          </>
        )}
        {error && phase !== "failed" ? <p className="export-error" role="alert">{error}</p> : null}
        <div className="vask-dialog-buttons">
          {busy ? (
            <>
              <span className="import-status">{status}</span>
              <button type="button" onClick={cancel}>
                Cancel
              </button>
              <button type="button" className="primary" disabled>
                Exporting...
              </button>
            </>
          ) : phase === "done" && result ? (
            <>
              <button type="button" onClick={() => void client.reveal(output).catch((failure) => setError(failureText(failure)))}>
                {revealLabel(mac)}
              </button>
              <button ref={primary} type="button" className="primary" onClick={onClose}>
                Done
              </button>
            </>
          ) : phase === "failed" ? (
            <>
              <button type="button" onClick={onClose}>
                Close
              </button>
              <button ref={primary} type="button" className="primary" onClick={() => void inspect()}>
                Try again
              </button>
            </>
          ) : (
            <>
              <span className="import-hint">
                <kbd>{mac ? "⌘↵" : "Ctrl+↵"}</kbd> to export
              </span>
              <button type="button" onClick={onClose}>
                Cancel
              </button>
              <button ref={primary} type="button" className="primary" disabled={phase !== "ready"} onClick={() => void runExport()}>
                Export...
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}

function Segments<T extends string>(props: { label: string; value: T; choices: [T, string][]; onChange(value: T): void }) {
  return (
    <div className="export-segments" role="group" aria-label={props.label}>
      <span>{props.label}</span>
      {props.choices.map(([value, text]) => (
        <button key={value} type="button" aria-pressed={props.value === value} onClick={() => props.onChange(value)}>
          {text}
        </button>
      ))}
    </div>
  );
}
