// The pane beside the editor that shows the project's PDF: a header with the page count, the
// build indicator, the problem count and the find, zoom and export tools; the notices while
// there is no PDF; the state of the last build over the PDF; and the problems list.
import { forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import type { InstallHint } from "../bridge";
import { failureText } from "../bridge";
import type { BuildProblem } from "../build";
import type { PreviewHandle } from "../app/handles";
import { Dropdown, type DropdownEntry } from "../widgets/Dropdown";
import { PdfViewer, type SyncLocation } from "./PdfViewer";
import type { ViewerBenchmark } from "./timing";
import { FindBar, type FindBarHandle } from "./FindBar";
import type { SearchStatus } from "./find";
import { previewCommands, type PreviewCommands } from "./commands";
import { installViews } from "./notices";
import { listedProblems, pageCountLabel, paneNotice, problemCount, problemPlace } from "./paneState";
import {
  level,
  percentLabel,
  readStoredZoom,
  zoomEqual,
  zoomInFrom,
  zoomOutFrom,
  FIT_WIDTH,
  ZOOM_STEPS,
  ZoomPersister,
  type PreviewZoom,
} from "./zoom";
import "./preview.css";

export interface PreviewPaneProps {
  pdf: { bytes: Uint8Array; build: number } | null;
  highlight: SyncLocation | null;
  building: boolean;
  stale: boolean;
  installHint: InstallHint | null;
  downloading: boolean;
  failure: string | null;
  problems: readonly BuildProblem[];
  problemsOpen: boolean;
  /** The missing-packages card's model, or null. */
  missing: unknown;
  projectDir: string;
  projectName: string;
  keyLabel: (commandId: string) => string | null;
  onLocate: (page: number, x: number, y: number) => void;
  onOpenProblem: (problem: BuildProblem) => void;
  onToggleProblems: (open: boolean) => void;
  onExplain?: (entryId: string) => void;
  /** The cheat sheet's explanation entry of a problem, when it has one. */
  explanationFor?: (problem: BuildProblem) => string | null;
  onOpenUrl: (url: string) => void;
  commands?: PreviewCommands;
  storage?: () => Storage | null;
  /** Shown under the toolbar: the notice about the project's own latexmk rc file. */
  rcNotice?: ReactNode;
}

export type PreviewPaneHandle = Required<Pick<PreviewHandle, "zoomIn" | "zoomOut" | "zoomReset" | "openSearch" | "exportPdf" | "print" | "reveal" | "hasFocus" | "runBenchmark">>;

const localStore = () => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

const isFindChord = (event: KeyboardEvent) =>
  (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "f";

export const PreviewPane = forwardRef<PreviewPaneHandle, PreviewPaneProps>(function PreviewPane(props, ref) {
  const { pdf, highlight, projectDir, commands = previewCommands } = props;
  const storage = props.storage ?? localStore;
  const root = useRef<HTMLDivElement>(null);
  const pageArea = useRef<HTMLDivElement>(null);
  const findBar = useRef<FindBarHandle>(null);
  const problemsPanel = useRef<HTMLDivElement>(null);
  const viewer = useRef<PdfViewer | null>(null);
  const persister = useRef(new ZoomPersister(storage));
  const focusBeforeFind = useRef<Element | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const [pages, setPages] = useState(0);
  const [zoom, setZoomState] = useState<PreviewZoom>(() => readStoredZoom(storage(), projectDir));
  const [scale, setScale] = useState(1);
  const [finding, setFinding] = useState(false);
  const [status, setStatus] = useState<SearchStatus | null>(null);
  const [benchmark, setBenchmark] = useState<ViewerBenchmark | null>(null);
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;

  useEffect(() => {
    const area = pageArea.current!;
    const created = new PdfViewer(area, {
      zoom: zoomRef.current,
      onLocate: (page, x, y) => latest.current.onLocate(page, x, y),
      onZoom: (effective, setting) => {
        setScale(effective);
        if (!zoomEqual(setting, zoomRef.current)) {
          zoomRef.current = setting;
          setZoomState(setting);
          persister.current.persist(latest.current.projectDir, setting);
        }
      },
      onSearch: setStatus,
      onPages: setPages,
      onOpenUrl: (url) => latest.current.onOpenUrl(url),
    });
    viewer.current = created;
    const pending = persister.current;
    return () => {
      viewer.current = null;
      created.destroy();
      pending.cancel();
    };
  }, []);

  const firstDir = useRef(projectDir);
  useEffect(() => {
    if (firstDir.current === projectDir) return;
    firstDir.current = projectDir;
    const stored = readStoredZoom(storage(), projectDir);
    zoomRef.current = stored;
    setZoomState(stored);
    viewer.current?.setZoom(stored);
  }, [projectDir]);

  useEffect(() => {
    const shown = viewer.current;
    if (!shown || !pdf) return;
    // An unreadable PDF leaves the previous one on screen; the viewer reports the pages shown.
    shown.open(pdf.bytes.slice()).catch(() => undefined);
  }, [pdf]);

  useEffect(() => {
    viewer.current?.highlight(highlight);
  }, [highlight]);

  const applyZoom = (next: PreviewZoom) => {
    const shown = viewer.current;
    if (!shown) return;
    const stored = next.kind === "level" ? level(next.scale) : next;
    zoomRef.current = stored;
    setZoomState(stored);
    persister.current.persist(latest.current.projectDir, stored);
    shown.setZoom(stored);
  };

  const openSearch = () => {
    const active = document.activeElement;
    if (!finding) focusBeforeFind.current = active && active !== document.body ? active : null;
    setFinding(true);
  };
  useLayoutEffect(() => {
    if (finding) findBar.current?.focus();
  }, [finding]);

  const closeSearch = () => {
    setFinding(false);
    setStatus(null);
    viewer.current?.endSearch();
    const back = focusBeforeFind.current;
    focusBeforeFind.current = null;
    if (back instanceof HTMLElement && back.isConnected) back.focus();
    else pageArea.current?.focus();
  };

  const exportPdf = async () => {
    const current = latest.current;
    if (!current.pdf) return;
    const bytes = current.pdf.bytes;
    const destination = await commands.chooseDestination({
      title: "Export PDF",
      defaultPath: `${current.projectDir}/${current.projectName}.pdf`,
      filters: [{ name: "PDF", extensions: ["pdf"] }],
    });
    if (destination === null) return;
    try {
      await commands.exportPdf(bytes, destination);
    } catch (error) {
      await commands.showError("Export failed", failureText(error));
    }
  };

  const print = async () => {
    const current = latest.current;
    if (!current.pdf) return;
    try {
      await commands.printPdf(current.pdf.bytes, current.projectName);
    } catch (error) {
      await commands.showError("Couldn't print", failureText(error));
    }
  };

  // A failed measurement shows nothing; the panel stays closed.
  const runBenchmark = async () => {
    const shown = viewer.current;
    if (!shown || shown.pageCount === 0) return;
    try {
      const result = await shown.benchmark();
      console.info("pdf-benchmark", JSON.stringify(result));
      setBenchmark(result);
    } catch {
      // nothing to show
    }
  };

  useImperativeHandle(ref, () => ({
    zoomIn: () => applyZoom(level(zoomInFrom(viewer.current?.scale ?? 1))),
    zoomOut: () => applyZoom(level(zoomOutFrom(viewer.current?.scale ?? 1))),
    zoomReset: () => applyZoom(FIT_WIDTH),
    openSearch: () => (finding ? findBar.current?.focus() : openSearch()),
    exportPdf: () => void exportPdf(),
    print: () => void print(),
    reveal: () => {
      const location = latest.current.highlight;
      if (location) viewer.current?.reveal(location);
    },
    hasFocus: () => !!root.current && root.current.contains(document.activeElement),
    runBenchmark: () => void runBenchmark(),
  }));

  const listed = listedProblems(props.problems);
  const count = problemCount(props.problems);
  const showProblems = props.problemsOpen && listed.length > 0;
  useLayoutEffect(() => {
    if (!showProblems) return;
    problemsPanel.current?.querySelector<HTMLButtonElement>("button.problem:not(:disabled)")?.focus();
  }, [showProblems]);

  const hasPages = pdf !== null && pages > 0;
  const notice = paneNotice({
    hasPdf: pdf !== null,
    installHint: props.installHint !== null,
    downloading: props.downloading,
    missing: props.missing !== null && props.missing !== undefined,
    building: props.building,
    failure: props.failure,
    problems: props.problems,
  });
  const { installHint: InstallNotice, missing: MissingCard } = installViews();

  const keys = (id: string) => props.keyLabel(id);
  const findKeys = keys("pdf-search");
  const zoomEntries: DropdownEntry[] = [
    { id: "fit-width", label: "Fit width", keys: keys("pdf-zoom-reset"), checked: zoom.kind === "fit-width" },
    { id: "fit-page", label: "Fit page", checked: zoom.kind === "fit-page" },
    ...ZOOM_STEPS.map((step, i) => ({
      id: `level:${step}`,
      label: percentLabel(step),
      checked: zoomEqual(zoom, { kind: "level", scale: step }),
      separated: i === 0,
    })),
  ];
  const chooseZoom = (id: string) => {
    if (id === "fit-width" || id === "fit-page") applyZoom({ kind: id });
    else if (id.startsWith("level:")) applyZoom(level(Number(id.slice("level:".length))));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!hasPages || !isFindChord(event)) return;
    event.preventDefault();
    event.stopPropagation();
    if (finding) findBar.current?.focus();
    else openSearch();
  };

  return (
    <div ref={root} className={finding ? "preview-pane finding" : "preview-pane"} onKeyDown={onKeyDown}>
      <header className="preview-header">
        {!finding && <span className="preview-title">Preview</span>}
        {!finding && hasPages && <span className="preview-pages">{pageCountLabel(pages)}</span>}
        {props.building && <span className="preview-building">Building...</span>}
        <span className="preview-space" />
        {count && (
          <button
            type="button"
            className={count.errors ? "preview-problems-count errors" : "preview-problems-count"}
            aria-expanded={props.problemsOpen}
            onClick={() => props.onToggleProblems(!props.problemsOpen)}
          >
            {count.text}
          </button>
        )}
        {hasPages && (
          <>
            {finding ? (
              <FindBar
                ref={findBar}
                status={status}
                onQuery={(query) => viewer.current?.search(query)}
                onStep={(direction) => viewer.current?.findNext(direction)}
                onClose={closeSearch}
              />
            ) : (
              <button
                type="button"
                className="preview-tool"
                aria-label="Find in PDF"
                title={findKeys ? `Find in PDF (${findKeys})` : "Find in PDF"}
                onClick={openSearch}
              >
                Find
              </button>
            )}
            <Dropdown trigger={percentLabel(scale)} label="Zoom" title="Zoom" radio entries={zoomEntries} onSelect={chooseZoom} className="preview-tool" />
            <Dropdown
              trigger="Export"
              label="Export and print"
              title="Export and print"
              entries={[
                { id: "export", label: "Export PDF...", keys: keys("pdf-export") },
                { id: "print", label: "Print...", keys: keys("pdf-print") },
              ]}
              onSelect={(id) => void (id === "export" ? exportPdf() : print())}
              className="preview-tool"
            />
          </>
        )}
      </header>
      {props.rcNotice}
      <div className="preview-body">
        <div
          ref={pageArea}
          className={props.stale && pdf ? "preview-pages-area stale" : "preview-pages-area"}
          role="document"
          aria-label="PDF pages"
          tabIndex={0}
        />
        {pdf && props.stale && <div className="preview-stale-badge">Last good build</div>}
        {notice && (
          <div className="preview-notice">
            {notice.kind === "install" &&
              (InstallNotice && props.installHint ? <InstallNotice hint={props.installHint} /> : <h2>TeX isn't installed</h2>)}
            {notice.kind === "downloading" && (
              <>
                <h2>Preparing the first build</h2>
                <p>Tectonic is downloading the packages this document needs. Later builds use the local copy.</p>
              </>
            )}
            {notice.kind === "missing" && MissingCard && <MissingCard offer={props.missing} />}
            {notice.kind === "no-preview" && (
              <>
                <h2>No preview yet</h2>
                <p>{notice.text}</p>
              </>
            )}
          </div>
        )}
        {pdf && (props.missing !== null || props.failure) && (
          <div className="preview-bottom">
            {props.missing !== null && props.missing !== undefined && MissingCard && <MissingCard offer={props.missing} />}
            {props.failure && (
              <div className="preview-failure" role="alert">
                {props.failure}
              </div>
            )}
          </div>
        )}
        {benchmark && <BenchmarkResults result={benchmark} onClose={() => setBenchmark(null)} />}
        {showProblems && (
          <div ref={problemsPanel} className="preview-problems" role="region" aria-label="Problems">
            {listed.map((problem, i) => {
              const entry = props.onExplain ? props.explanationFor?.(problem) ?? null : null;
              return (
                <div key={i} className={`problem-row ${problem.severity}`}>
                  <button type="button" className="problem" disabled={!problem.file} onClick={() => props.onOpenProblem(problem)}>
                    <span className="problem-place">{problemPlace(problem)}</span>
                    <span className="problem-message">{problem.message}</span>
                    {problem.hint && <span className="problem-hint">{problem.hint.text}</span>}
                  </button>
                  {entry && (
                    <button type="button" className="problem-explain" onClick={() => props.onExplain?.(entry)}>
                      What does this mean?
                    </button>
                  )}
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
});

const ms = (value: number) => `${value.toFixed(1)} ms`;

function BenchmarkResults({ result, onClose }: { result: ViewerBenchmark; onClose(): void }) {
  const rows: [string, string][] = [
    ["Pages", String(result.pages)],
    ["Scale", `${result.scale.toFixed(2)} at ${result.devicePixelRatio}x`],
    ["Per page, median", ms(result.render.median)],
    ["Per page, p95", ms(result.render.p95)],
    ["Reload and swap", ms(result.swap.median)],
  ];
  return (
    <div className="preview-benchmark" role="region" aria-label="Benchmark results">
      <div className="preview-benchmark-head">
        <h3>Benchmark</h3>
        <button type="button" aria-label="Close results" onClick={onClose}>
          ×
        </button>
      </div>
      <dl>
        {rows.map(([label, value]) => (
          <div key={label} className="preview-benchmark-row">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}
