// The sidebar's heading: the document's title, opening the menu of recent projects and the
// project commands.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { closeOnOutside } from "../widgets/menuKeys";
import { projectLocation, projectName, shortenHome } from "./location";
import { sameFolder } from "../app/recent";

export interface SwitcherProps {
  title: string;
  current: string;
  recent: readonly string[];
  keys: { newProject: string | null; openFolder: string | null; closeProject: string | null };
  onOpenRecent: (path: string) => void;
  onForget: (path: string) => void;
  onNewProject: () => void;
  onOpenFolder: () => void;
  onCloseProject: () => void;
}

type Entry = { id: string; kind: "recent"; path: string } | { id: "new" | "open" | "close"; kind: "action" };

export const MENU_WIDTH = 288;

export function ProjectSwitcher(props: SwitcherProps) {
  const { title, current, recent, keys } = props;
  const [open, setOpen] = useState<null | "checked" | "last" | number>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const items = useRef<(HTMLButtonElement | null)[]>([]);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);

  const entries: Entry[] = [
    ...recent.map((path) => ({ id: `recent:${path}`, kind: "recent" as const, path })),
    { id: "new", kind: "action" },
    { id: "open", kind: "action" },
    { id: "close", kind: "action" },
  ];
  const isCurrent = (entry: Entry) => entry.kind === "recent" && sameFolder(entry.path, current);

  const close = (refocus: boolean) => {
    setOpen(null);
    if (refocus) trigger.current?.focus();
  };

  useLayoutEffect(() => {
    if (open === null || !trigger.current) return;
    const box = trigger.current.getBoundingClientRect();
    setPosition({ left: box.left, top: box.bottom + 4 });
    let index = 0;
    if (open === "checked") index = Math.max(0, entries.findIndex(isCurrent));
    else if (open === "last") index = entries.length - 1;
    else index = Math.min(open, entries.length - 1);
    items.current[index]?.focus();
  }, [open]);

  useEffect(() => {
    if (open === null) return;
    const onClose = () => close(false);
    window.addEventListener("resize", onClose);
    window.addEventListener("blur", onClose);
    const stopOutside = closeOnOutside(() => [panel.current, trigger.current], onClose);
    return () => {
      window.removeEventListener("resize", onClose);
      window.removeEventListener("blur", onClose);
      stopOutside();
    };
  }, [open === null]);

  const choose = (entry: Entry) => {
    close(true);
    if (entry.kind === "recent") {
      if (!isCurrent(entry)) props.onOpenRecent(entry.path);
    } else if (entry.id === "new") props.onNewProject();
    else if (entry.id === "open") props.onOpenFolder();
    else props.onCloseProject();
  };

  const onMenuKey = (event: KeyboardEvent) => {
    const index = items.current.findIndex((item) => item === document.activeElement);
    const focus = (next: number) => items.current[(next + entries.length) % entries.length]?.focus();
    switch (event.key) {
      case "ArrowDown":
        focus(index + 1);
        break;
      case "ArrowUp":
        focus(index < 0 ? entries.length - 1 : index - 1);
        break;
      case "Home":
        focus(0);
        break;
      case "End":
        focus(entries.length - 1);
        break;
      case "Escape":
        close(true);
        break;
      case "Tab":
        close(false);
        return;
      case "Backspace":
      case "Delete": {
        const entry = entries[index];
        if (!entry || entry.kind !== "recent" || isCurrent(entry)) return;
        props.onForget(entry.path);
        setOpen(index);
        break;
      }
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  const label = (entry: Entry) => {
    if (entry.kind === "recent") return null;
    const [text, chord] =
      entry.id === "new" ? ["New project...", keys.newProject] : entry.id === "open" ? ["Open folder...", keys.openFolder] : ["Close project", keys.closeProject];
    return (
      <>
        <span className="menu-label">{text}</span>
        {chord ? <kbd>{chord}</kbd> : null}
      </>
    );
  };

  return (
    <div className="project-switcher">
      <button
        ref={trigger}
        type="button"
        className="switcher-trigger"
        title="Switch project"
        aria-haspopup="menu"
        aria-expanded={open !== null}
        onClick={() => (open === null ? setOpen("checked") : close(false))}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            setOpen(event.key === "ArrowDown" ? "checked" : "last");
          }
        }}
      >
        <span className="switcher-title">{title}</span>
        <span className="switcher-chevron" aria-hidden="true">
          ▾
        </span>
      </button>
      {open !== null ? (
        <div
          ref={panel}
          className="menu-panel switcher-menu"
          role="menu"
          aria-label="Projects"
          style={{
            width: MENU_WIDTH,
            maxHeight: Math.min(420, window.innerHeight - 80),
            overflowY: "auto",
            left: position?.left ?? 0,
            top: position?.top ?? 0,
            position: "fixed",
          }}
          onKeyDown={onMenuKey}
        >
          {recent.length > 0 ? <div className="menu-heading">Recent projects</div> : null}
          {entries.map((entry, index) => (
            <div key={entry.id} className={entry.id === "new" && recent.length > 0 ? "menu-row separated" : entry.id === "close" ? "menu-row separated" : "menu-row"}>
              <button
                ref={(element) => {
                  items.current[index] = element;
                }}
                type="button"
                className="menu-item"
                role={entry.kind === "recent" ? "menuitemradio" : "menuitem"}
                aria-checked={entry.kind === "recent" ? isCurrent(entry) : undefined}
                title={entry.kind === "recent" ? shortenHome(entry.path) : undefined}
                tabIndex={-1}
                onClick={() => choose(entry)}
              >
                {entry.kind === "recent" ? (
                  <span className="recent-entry">
                    <span className="recent-name">{projectName(entry.path)}</span>
                    <span className="recent-location">{projectLocation(entry.path)}</span>
                  </span>
                ) : (
                  label(entry)
                )}
              </button>
              {entry.kind === "recent" && !isCurrent(entry) ? (
                <button
                  type="button"
                  className="recent-remove"
                  title="Remove from list"
                  aria-label={`Remove ${projectName(entry.path)} from recent projects`}
                  tabIndex={-1}
                  onClick={() => props.onForget(entry.path)}
                >
                  ×
                </button>
              ) : null}
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}
