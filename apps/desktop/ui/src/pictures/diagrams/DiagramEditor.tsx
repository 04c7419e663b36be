// A Mermaid-syntax diagram shown in its figure and edited in place: the drawing on paper, its
// problems, and the source area that saves the file and its PDF as the user types.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../bridge";
import type { MermaidBlockProps } from "../../editor/blocks/diagrams";
import type { FileAccess } from "../host";
import { exportDiagram, exportIfStale } from "./exportChain";
import { isProblem, renderDiagram, type DiagramProblem } from "./render";

export interface DiagramFileDeps {
  readText(project: string, path: string): Promise<string>;
  writeText(project: string, path: string, contents: string): Promise<unknown>;
}

const nativeFiles: DiagramFileDeps = {
  readText: (project, path) => invoke<string>("read_text", { project, path }),
  writeText: (project, path, contents) => invoke("write_text", { project, path, contents }),
};

export const renderPauseMs = 120;
export const savePauseMs = 500;

type SaveState = "idle" | "saving" | "failed";

const randomPrefix = () => `vask${Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join("")}`;

export function DiagramEditor({ props, files, deps = nativeFiles, mac = false }: { props: MermaidBlockProps; files: FileAccess; deps?: DiagramFileDeps; mac?: boolean }) {
  const path = files.rootDir + props.source;
  const [text, setText] = useState("");
  const [loaded, setLoaded] = useState(false);
  const [drawing, setDrawing] = useState<{ svg: string; width: number; height: number } | null>(null);
  const [problem, setProblem] = useState<DiagramProblem | null>(null);
  const [editing, setEditing] = useState(false);
  const [saveState, setSaveState] = useState<SaveState>("idle");
  const saved = useRef<string | null>(null);
  const current = useRef({ text: "", loaded: false, path, project: files.project });
  current.current = { text, loaded, path, project: files.project };
  const prefix = useRef(randomPrefix());
  const renderCount = useRef(0);
  const renderTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const root = useRef<HTMLDivElement | null>(null);
  const area = useRef<HTMLTextAreaElement | null>(null);
  const [url, setUrl] = useState<string | null>(null);

  async function draw(source: string): Promise<void> {
    const count = ++renderCount.current;
    const result = await renderDiagram(source, prefix.current);
    if (count !== renderCount.current) return;
    if (isProblem(result)) setProblem(result);
    else {
      setProblem(null);
      setDrawing({ svg: result.svg, width: result.width, height: result.height });
    }
  }

  // Previews are images, never inline SVG.
  useEffect(() => {
    if (!drawing) return;
    const next = URL.createObjectURL(new Blob([drawing.svg], { type: "image/svg+xml" }));
    setUrl(next);
    return () => URL.revokeObjectURL(next);
  }, [drawing]);

  useEffect(() => {
    let live = true;
    setLoaded(false);
    setDrawing(null);
    setProblem(null);
    void (async () => {
      await files.pending(path).catch(() => undefined);
      let contents: string;
      try {
        contents = await deps.readText(files.project, path);
      } catch {
        if (live) props.fallback();
        return;
      }
      if (!live) return;
      saved.current = contents;
      setText(contents);
      setLoaded(true);
      await draw(contents);
      if (live && (await exportIfStale(files.project, path, contents))) files.changed();
    })();
    return () => {
      live = false;
    };
  }, [path, files.project]);

  async function save(): Promise<void> {
    if (saveTimer.current) clearTimeout(saveTimer.current);
    saveTimer.current = null;
    const { text: contents, loaded: ready, path: target, project } = current.current;
    if (!ready || contents === saved.current) return;
    setSaveState("saving");
    try {
      await deps.writeText(project, target, contents);
      saved.current = contents;
      const exported = await exportDiagram(project, target, contents);
      setSaveState("idle");
      if (exported) files.changed();
    } catch {
      setSaveState("failed");
    }
  }

  // Unsaved text is saved when the figure goes away.
  useEffect(() => () => {
    if (renderTimer.current) clearTimeout(renderTimer.current);
    void save();
  }, []);

  function type(value: string): void {
    setText(value);
    current.current = { ...current.current, text: value };
    if (renderTimer.current) clearTimeout(renderTimer.current);
    renderTimer.current = setTimeout(() => void draw(value), renderPauseMs);
    if (saveTimer.current) clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(() => void save(), savePauseMs);
  }

  function open(): void {
    setEditing(true);
    requestAnimationFrame(() => area.current?.focus());
  }

  function close(): void {
    setEditing(false);
    void save();
    props.select();
  }

  useEffect(() => {
    const element = root.current?.closest(".cm-diagram-mermaid");
    if (!element) return;
    const listener = () => open();
    element.addEventListener("vask-edit-diagram", listener);
    return () => element.removeEventListener("vask-edit-diagram", listener);
  });

  const fileName = props.source.slice(props.source.lastIndexOf("/") + 1);
  const lines = text.split("\n").length;
  const width = drawing ? `min(${Math.round(drawing.width * 1.1)}px, ${Math.round(props.fraction * 100)}%)` : `${props.fraction * 100}%`;
  const shortcut = mac ? "⌥⌘E" : "Ctrl+Alt+E";
  return (
    <div ref={root} className={`vask-diagram${props.selected ? " vask-diagram-selected" : ""}`}>
      <div className={`vask-diagram-stage${url ? "" : " vask-diagram-nothing"}`} onDoubleClick={() => url && open()}>
        {url && drawing ? (
          <div className="vask-diagram-paper" style={{ width, aspectRatio: `${drawing.width} / ${drawing.height}` }}>
            <img src={url} alt={`Mermaid diagram from ${props.source}`} draggable={false} />
          </div>
        ) : (
          <p className="vask-diagram-message">{loaded ? (problem ? "The diagram has an error, so there's nothing to show yet." : "Drawing the diagram") : "Loading the diagram"}</p>
        )}
        {editing ? null : (
          <button type="button" className="vask-diagram-edit" title={`Edit the Mermaid source (${shortcut})`} aria-label="Edit diagram" onClick={open}>
            ✎
          </button>
        )}
      </div>
      {loaded && problem ? (
        <div className="vask-diagram-problem" role="alert">
          {problem.line !== null ? <strong>Line {problem.line}</strong> : null} <span>{problem.message}</span>
        </div>
      ) : null}
      {editing ? (
        <div className="vask-diagram-source" onKeyDown={(event) => event.stopPropagation()}>
          <div className="vask-diagram-source-head">
            <span className="vask-diagram-file">{fileName}</span>
            <span className="vask-diagram-save">{saveState === "saving" ? "Saving" : saveState === "failed" ? "Couldn't save the file" : "Saved"}</span>
            <button type="button" onClick={close}>
              Done
            </button>
          </div>
          <textarea
            ref={area}
            spellCheck={false}
            autoCapitalize="off"
            aria-label={`Mermaid source in ${props.source}`}
            rows={Math.min(18, Math.max(4, lines + 1))}
            value={text}
            onChange={(event) => type(event.target.value)}
            onBlur={() => void save()}
            onKeyDown={(event) => {
              if (event.key === "Escape") {
                event.preventDefault();
                close();
              } else if (event.key === "Tab" && !event.shiftKey && !event.metaKey) {
                event.preventDefault();
                const target = event.currentTarget;
                const start = target.selectionStart;
                const value = text.slice(0, start) + "  " + text.slice(target.selectionEnd);
                type(value);
                requestAnimationFrame(() => target.setSelectionRange(start + 2, start + 2));
              }
            }}
          />
          <p className="vask-diagram-hint">Changes save to {props.source} and the PDF next to it. Press Escape when you're done.</p>
        </div>
      ) : null}
    </div>
  );
}
