// The workspace header: menu, sidebar button, the active file's crumb, and the view toggles.
// It adapts to its own width.
import { useEffect, useRef, useState } from "react";
import { chordFor } from "../commands/bindings";
import { chordLabel } from "../commands/chord";
import { EDITOR_MODES, nextEditorMode } from "../commands/table";
import type { Settings } from "../settings/schema";
import { Dropdown } from "../widgets/Dropdown";
import type { FrameController } from "./FrameController";
import { IS_MAC } from "./platform";
import { Slot } from "./Slot";

export function headerSize(width: number): { compact: boolean; icons: boolean; viewMenu: boolean; bare: boolean } {
  return { compact: width <= 440, icons: width <= 380, viewMenu: width <= 310, bare: width <= 210 };
}

const MODE_ICONS: Record<string, string> = { source: "{ }", blocks: "▤", visual: "¶" };

export function Header({ frame, settings, sidebarShown }: { frame: FrameController; settings: Settings; sidebarShown: boolean }) {
  const root = useRef<HTMLElement>(null);
  const [width, setWidth] = useState(1000);
  const modeRefs = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    const element = root.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => entry && setWidth(entry.contentRect.width));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const keys = (id: string) => {
    const chord = chordFor(id, settings.shortcuts);
    return chord ? chordLabel(chord, IS_MAC) : null;
  };
  const tip = (text: string, id: string) => {
    const chord = keys(id);
    return chord ? `${text} (${chord})` : text;
  };
  const size = headerSize(width);
  const session = frame.state.project;
  const active = frame.activePath();
  const dirty = active !== null && (session?.dirtyPaths().includes(active) ?? false);
  const failing = active !== null && session?.saveError()?.path === active;

  return (
    <header
      ref={root}
      className={`workspace-header${size.compact ? " compact" : ""}`}
      data-drag-region=""
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) void frame.deps.invoke("plugin:window|start_dragging").catch(() => {});
      }}
    >
      <Slot name="menu" frame={frame} />
      <button
        type="button"
        className="header-button"
        aria-pressed={sidebarShown}
        title={tip(sidebarShown ? "Hide sidebar" : "Show sidebar", "sidebar")}
        aria-label={sidebarShown ? "Hide sidebar" : "Show sidebar"}
        onClick={() => frame.runCommand("sidebar")}
      >
        ☰
      </button>
      {size.bare ? <span className="header-spacer" /> : (
        <div className="header-crumb" title={active ?? ""}>
          <span className="crumb-path">{active}</span>
          {failing ? <span className="badge badge-danger">Not saved</span> : dirty && !settings.autosave ? <span className="badge">Edited</span> : null}
        </div>
      )}
      {size.viewMenu ? (
        <Dropdown
          trigger={size.bare ? "◐" : "View"}
          label="Focus and preview"
          title="Focus and preview"
          className="header-button"
          entries={[
            { id: "focus", label: "Focus", checked: settings.dimParagraphs, keys: keys("focus") },
            { id: "preview", label: "Preview", checked: frame.state.previewShown, keys: keys("preview") },
          ]}
          onSelect={(id) => frame.menuSelect(id)}
        />
      ) : (
        <button
          type="button"
          className="header-toggle"
          aria-pressed={settings.dimParagraphs}
          title={tip("Focus mode", "focus")}
          onClick={() => frame.runCommand("focus")}
        >
          Focus
        </button>
      )}
      <div className="mode-switch" role="radiogroup" aria-label="Editor mode">
        {EDITOR_MODES.map((mode, index) => (
          <button
            key={mode.id}
            ref={(element) => {
              modeRefs.current[index] = element;
            }}
            type="button"
            role="radio"
            aria-checked={settings.editorMode === mode.id}
            aria-label={mode.label}
            tabIndex={settings.editorMode === mode.id ? 0 : -1}
            title={tip(`${mode.label} mode. ${mode.description}`, mode.command)}
            onClick={() => frame.setEditorMode(mode.id)}
            onKeyDown={(event) => {
              if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
              event.preventDefault();
              const next = nextEditorMode(settings.editorMode, event.key === "ArrowRight" ? 1 : -1);
              frame.setEditorMode(next);
              modeRefs.current[EDITOR_MODES.findIndex((m) => m.id === next)]?.focus();
            }}
          >
            {size.icons ? MODE_ICONS[mode.id] : mode.label}
          </button>
        ))}
      </div>
      {size.viewMenu ? null : (
        <button
          type="button"
          className="header-toggle"
          aria-pressed={frame.state.previewShown}
          title={tip("Preview", "preview")}
          onClick={() => frame.runCommand("preview")}
        >
          Preview
        </button>
      )}
    </header>
  );
}
