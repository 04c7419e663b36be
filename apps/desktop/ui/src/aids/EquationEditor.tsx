// The equation dialog: the formula as LaTeX with command completion or in the visual formula
// editor, a rendered preview, and for a new formula the choice of inline or display placement.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createLatexField, type LatexField } from "../editor/completion/field";
import { renderMath } from "../editor/render/math";
import { symbols } from "../editor/symbols/symbols";
import { focusableIn } from "../widgets/trapFocus";
import { placeEquationDialog, type Rect } from "./equationPlacement";
import "./aids.css";

export interface EquationEditorProps {
  latex: string;
  display: boolean;
  canChooseDisplay: boolean;
  editing?: boolean;
  anchor: Rect | null;
  macros: Readonly<Record<string, string>>;
  mac: boolean;
  locate?: () => Rect | null;
  onPreview?: (latex: string | null) => void;
  onApply(latex: string, display: boolean): void;
  onClose(): void;
  // Replaceable in tests; loads the visual editor's module on demand.
  loadVisual?: () => Promise<VisualModule>;
}

interface MathField extends HTMLElement {
  value: string;
  mathVirtualKeyboardPolicy: string;
  smartFence: boolean;
}

export interface VisualModule {
  MathfieldElement: { new (): MathField; fontsDirectory: string | null; soundsDirectory: string | null };
}

const commandEntries = symbols.map((symbol) => ({ command: symbol.command, name: symbol.name, insert: symbol.insert }));
const loadMathLive = () => import("mathlive") as unknown as Promise<VisualModule>;

export function EquationEditor(props: EquationEditorProps) {
  const { editing = false, anchor, mac } = props;
  const [latex, setLatex] = useState(props.latex.trim());
  const [display, setDisplay] = useState(props.display);
  const [tab, setTab] = useState<"source" | "visual">("source");
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const multiline = useRef(props.display || props.latex.includes("\n")).current;
  const live = editing && props.onPreview !== undefined;
  const dialog = useRef<HTMLDivElement>(null);
  const sourceHost = useRef<HTMLDivElement>(null);
  const visualHost = useRef<HTMLDivElement>(null);
  const field = useRef<LatexField | null>(null);
  const mathField = useRef<MathField | null>(null);
  const closed = useRef(false);
  const latest = useRef({ props, tab, display });
  latest.current = { props, tab, display };
  // The current text, ahead of React's state between an input and the next render.
  const currentText = useRef(latex);

  const endPreview = () => {
    if (live) latest.current.props.onPreview?.(null);
  };
  const save = () => {
    if (closed.current) return;
    closed.current = true;
    const { props: p, tab: t, display: d } = latest.current;
    const text = (t === "visual" && mathField.current ? mathField.current.value : currentText.current).trim();
    endPreview();
    if (text !== "" || editing) p.onApply(text, d);
    p.onClose();
  };
  const cancel = () => {
    if (closed.current) return;
    closed.current = true;
    endPreview();
    latest.current.props.onClose();
  };
  const actions = useRef({ save, cancel });
  actions.current = { save, cancel };

  const changed = (value: string) => {
    currentText.current = value;
    setLatex(value);
    if (live) latest.current.props.onPreview?.(value.trim());
  };

  useEffect(() => {
    const host = sourceHost.current!;
    const created = createLatexField({
      parent: host,
      doc: props.latex.trim(),
      multiline,
      commands: () => commandEntries,
      onChange: (text) => changed(text),
      onSubmit: () => actions.current.save(),
      onCancel: () => actions.current.cancel(),
    });
    field.current = created;
    currentText.current = created.value();
    setLatex(currentText.current);
    let tries = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const focus = () => {
      created.focus();
      if (!dialog.current?.contains(document.activeElement) && ++tries < 10) timer = setTimeout(focus, 30);
    };
    const frame = requestAnimationFrame(focus);
    return () => {
      cancelAnimationFrame(frame);
      if (timer) clearTimeout(timer);
      created.destroy();
      field.current = null;
      // Going away without saving or cancelling ends the live view too.
      if (!closed.current && live) latest.current.props.onPreview?.(null);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Placed again two frames after a change, and on resize.
  useLayoutEffect(() => {
    const place = () => {
      const box = dialog.current;
      const rect = latest.current.props.locate?.() ?? anchor;
      if (!box || !rect) return;
      setPosition(placeEquationDialog(rect, { width: box.offsetWidth || 460, height: box.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }));
    };
    if (!anchor && !props.locate) return;
    let second = 0;
    const first = requestAnimationFrame(() => {
      place();
      second = requestAnimationFrame(place);
    });
    window.addEventListener("resize", place);
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
      window.removeEventListener("resize", place);
    };
  }, [latex, tab, loading, anchor, props.locate]);

  const openVisual = async () => {
    setTab("visual");
    if (mathField.current) {
      mathField.current.value = currentText.current;
      mathField.current.focus();
      return;
    }
    setLoading(true);
    setLoadError(null);
    try {
      const module = await (props.loadVisual ?? loadMathLive)();
      const { MathfieldElement } = module;
      MathfieldElement.fontsDirectory = null;
      MathfieldElement.soundsDirectory = null;
      const element = new MathfieldElement();
      element.mathVirtualKeyboardPolicy = "manual";
      element.smartFence = true;
      element.value = currentText.current;
      element.setAttribute("aria-label", "Equation");
      element.addEventListener("input", () => {
        const value = element.value;
        field.current?.setValue(value);
        changed(value);
      });
      element.addEventListener("keydown", (event: KeyboardEvent) => {
        if (event.key === "Enter" && (event.ctrlKey || event.metaKey || !multiline)) {
          event.preventDefault();
          event.stopPropagation();
          actions.current.save();
        } else if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          actions.current.cancel();
        }
      }, true);
      mathField.current = element;
      visualHost.current?.appendChild(element);
      setLoading(false);
      if (latest.current.tab === "visual") element.focus();
    } catch (error) {
      setLoading(false);
      setLoadError(error instanceof Error ? error.message : String(error));
    }
  };

  const openSource = () => {
    setTab("source");
    field.current?.setValue(currentText.current);
    field.current?.focus();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Tab" && dialog.current) {
      const items = focusableIn(dialog.current);
      if (items.length === 0) return;
      const at = items.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at + 1) % items.length;
      event.preventDefault();
      items[next]!.focus();
    } else if (event.key === "Escape") {
      event.preventDefault();
      cancel();
    }
  };
  const onTabKey = (event: React.KeyboardEvent) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    if (tab === "source") void openVisual();
    else openSource();
  };

  const anchored = anchor !== null || props.locate !== undefined;
  const style: React.CSSProperties = anchored
    ? { left: position?.left ?? 0, top: position?.top ?? 0, visibility: position ? "visible" : "hidden" }
    : {};
  return (
    <>
      <button type="button" className={`aid-equation-backdrop${anchored ? "" : " dimmed"}`} aria-label="Save the equation and close" tabIndex={-1} onClick={save} />
      <div
        ref={dialog}
        className={`aid-dialog aid-equation${anchored ? "" : " centred"}`}
        role="dialog"
        aria-modal="true"
        aria-label={editing ? "Edit equation" : "Insert equation"}
        style={style}
        onKeyDown={onKeyDown}
      >
        <div className="aid-tabs" role="tablist" aria-label="Editor">
          <button type="button" role="tab" aria-selected={tab === "source"} onClick={openSource} onKeyDown={onTabKey}>
            LaTeX
          </button>
          <button type="button" role="tab" aria-selected={tab === "visual"} onClick={() => void openVisual()} onKeyDown={onTabKey}>
            Visual editor
          </button>
        </div>
        <div ref={sourceHost} hidden={tab !== "source"} />
        <div hidden={tab !== "visual"} className={display ? "display" : undefined}>
          {loading ? <p className="aid-muted">Loading the visual editor...</p> : null}
          {loadError ? <p className="aid-equation-error">{loadError}</p> : null}
          <div ref={visualHost} />
        </div>
        {!live && latex.trim() ? (
          <div
            className={`aid-equation-preview${display ? " display" : ""}`}
            dangerouslySetInnerHTML={{ __html: renderMath(latex.trim(), display, props.macros, macrosKey(props.macros)) }}
          />
        ) : null}
        <div className="aid-equation-row">
          {props.canChooseDisplay ? (
            <div role="radiogroup" aria-label="Placement">
              <label>
                <input type="radio" name="placement" checked={!display} onChange={() => setDisplay(false)} /> In the line
              </label>{" "}
              <label>
                <input type="radio" name="placement" checked={display} onChange={() => setDisplay(true)} /> On its own line
              </label>
            </div>
          ) : null}
          <span className="aid-muted">
            <kbd>{multiline ? (mac ? "⌘↵" : "Ctrl+↵") : "↵"}</kbd> saves · <kbd>esc</kbd> cancels
          </span>
          <button type="button" className="aid-primary" onClick={save}>
            {editing ? "Done" : "Insert"}
          </button>
        </div>
      </div>
    </>
  );
}

function macrosKey(macros: Readonly<Record<string, string>>): string {
  return Object.keys(macros).length === 0 ? "" : JSON.stringify(macros);
}
