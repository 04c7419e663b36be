// The menu drawn inside the window: a button with three lines that opens the menu model's
// panels, with submenus beside their entries and the usual menu keys.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { chordLabel } from "../commands/chord";
import { closeOnOutside, nextMenuIndex } from "../widgets/menuKeys";
import type { MenuNode } from "./model";
import { submenuPlace, topPanelPlace } from "./placement";
import "../widgets/widgets.css";
import "./menu.css";

interface Props {
  nodes: readonly MenuNode[];
  mac: boolean;
  onSelect(id: string): void;
}

type Entry = Exclude<MenuNode, { kind: "separator" }>;
type Command = Exclude<Entry, { kind: "submenu" }>;

const usable = (node: MenuNode) => node.kind === "submenu" || (node.kind !== "separator" && node.enabled);

interface PanelProps {
  nodes: readonly MenuNode[];
  level: number;
  place: (size: { width: number; height: number }) => { left: number; top: number };
  open: number | null;
  focusFirst: boolean;
  mac: boolean;
  registerPanel(level: number, element: HTMLDivElement | null): void;
  onOpen(level: number, index: number | null, focus: boolean): void;
  onActivate(node: Command): void;
  onBack(level: number): void;
  onClose(focusButton: boolean): void;
  path: readonly number[];
  focusEntry: { level: number; index: number } | null;
}

function Panel(props: PanelProps) {
  const { nodes, level, place, open, mac } = props;
  const panel = useRef<HTMLDivElement>(null);
  const items = useRef<(HTMLElement | null)[]>([]);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);

  useLayoutEffect(() => {
    const element = panel.current;
    if (!element) return;
    setPosition(place({ width: element.offsetWidth, height: element.offsetHeight }));
    if (props.focusFirst) {
      const first = nextMenuIndex(nodes.map(usable), -1, "Home");
      if (first !== null) items.current[first]?.focus();
    }
    // Placed once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (props.focusEntry && props.focusEntry.level === level) items.current[props.focusEntry.index]?.focus();
  }, [props.focusEntry, level]);

  const onKeyDown = (event: KeyboardEvent, index: number) => {
    const node = nodes[index] as Entry;
    const key = event.key;
    if (key === "ArrowDown" || key === "ArrowUp" || key === "Home" || key === "End") {
      event.preventDefault();
      const next = nextMenuIndex(nodes.map(usable), index, key);
      if (next !== null) {
        items.current[next]?.focus();
        props.onOpen(level, null, false);
      }
    } else if (key === "ArrowRight" && node.kind === "submenu") {
      event.preventDefault();
      props.onOpen(level, index, true);
    } else if (key === "ArrowLeft" && level > 0) {
      event.preventDefault();
      props.onBack(level);
    } else if (key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      if (level > 0) props.onBack(level);
      else props.onClose(true);
    } else if (key === "Enter" || key === " ") {
      event.preventDefault();
      if (node.kind === "submenu") props.onOpen(level, index, true);
      else if (node.enabled) props.onActivate(node);
    } else if (key === "Tab") {
      event.preventDefault();
      props.onClose(false);
    }
  };

  return (
    <>
      <div
        ref={(element) => {
          panel.current = element;
          props.registerPanel(level, element);
        }}
        className="menu-panel window-menu-panel"
        role="menu"
        style={position ? { left: position.left, top: position.top } : { left: 0, top: 0, visibility: "hidden" }}
      >
        {nodes.map((node, index) => {
          if (node.kind === "separator") return <div key={index} className="menu-separator" role="separator" />;
          const checked = node.kind === "check" ? node.checked : undefined;
          const disabled = node.kind !== "submenu" && !node.enabled;
          return (
            <div
              key={index}
              ref={(element) => {
                items.current[index] = element;
              }}
              className="menu-item"
              role={node.kind === "check" ? "menuitemcheckbox" : "menuitem"}
              aria-checked={checked}
              aria-disabled={disabled || undefined}
              aria-haspopup={node.kind === "submenu" ? "menu" : undefined}
              aria-expanded={node.kind === "submenu" ? open === index : undefined}
              tabIndex={-1}
              onMouseEnter={() => {
                items.current[index]?.focus();
                props.onOpen(level, node.kind === "submenu" ? index : null, false);
              }}
              onClick={() => {
                if (node.kind === "submenu") props.onOpen(level, index, false);
                else if (!disabled) props.onActivate(node);
              }}
              onKeyDown={(event) => onKeyDown(event, index)}
            >
              <span className="menu-check" aria-hidden="true">
                {checked ? "✓" : ""}
              </span>
              <span className="menu-label">{node.text}</span>
              {node.kind === "submenu" ? (
                <span className="menu-keys" aria-hidden="true">
                  ›
                </span>
              ) : node.chord ? (
                <span className="menu-keys">{chordLabel(node.chord, mac)}</span>
              ) : null}
            </div>
          );
        })}
      </div>
      {open !== null && nodes[open]?.kind === "submenu" ? (
        <Panel
          {...props}
          key={`${level}-${open}`}
          nodes={(nodes[open] as Extract<MenuNode, { kind: "submenu" }>).items}
          level={level + 1}
          open={props.path[level + 1] ?? null}
          focusFirst={props.focusEntry?.level === -(level + 1)}
          focusEntry={props.focusEntry}
          place={(size) => {
            const rect = items.current[open]?.getBoundingClientRect();
            const box = rect ?? { left: 0, top: 0, right: 0, bottom: 0 };
            return submenuPlace(box, size, { width: window.innerWidth, height: window.innerHeight });
          }}
        />
      ) : null}
    </>
  );
}

export function MenuButton({ nodes, mac, onSelect }: Props) {
  const button = useRef<HTMLButtonElement>(null);
  const panels = useRef(new Map<number, HTMLDivElement>());
  // path[level] is the index of the open submenu entry at that level.
  const [path, setPath] = useState<number[] | null>(null);
  // A positive level focuses that entry; a negative one asks the panel at -level to focus its first entry.
  const [focusEntry, setFocusEntry] = useState<{ level: number; index: number } | null>(null);
  const isOpen = path !== null;

  const close = (focusButton: boolean) => {
    setPath(null);
    setFocusEntry(null);
    if (focusButton) button.current?.focus();
  };

  useEffect(() => {
    if (!isOpen) return;
    return closeOnOutside(() => [button.current, ...panels.current.values()], () => close(false));
  }, [isOpen]);

  const openAt = (level: number, index: number | null, focus: boolean) => {
    setPath((current) => {
      const base = (current ?? []).slice(0, level);
      return index === null ? base : [...base, index];
    });
    setFocusEntry(focus && index !== null ? { level: -(level + 1), index: 0 } : null);
  };

  return (
    <div className="window-menu">
      <button
        ref={button}
        type="button"
        className="header-button window-menu-button"
        aria-label="Menu"
        title="Menu"
        aria-haspopup="menu"
        aria-expanded={isOpen}
        onClick={() => (isOpen ? close(false) : setPath([]))}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" && !isOpen) {
            event.preventDefault();
            setPath([]);
            setFocusEntry({ level: 0, index: -1 });
          }
        }}
      >
        <span className="window-menu-lines" aria-hidden="true">
          <span />
          <span />
          <span />
        </span>
      </button>
      {isOpen ? (
        <Panel
          nodes={nodes}
          level={0}
          path={path}
          open={path[0] ?? null}
          focusFirst={focusEntry?.level === 0}
          focusEntry={focusEntry}
          mac={mac}
          place={() => {
            const rect = button.current?.getBoundingClientRect();
            return topPanelPlace(rect ?? { left: 0, top: 0, right: 0, bottom: 0 });
          }}
          registerPanel={(level, element) => {
            if (element) panels.current.set(level, element);
            else panels.current.delete(level);
          }}
          onOpen={openAt}
          onActivate={(node) => {
            close(false);
            onSelect(node.id);
          }}
          onBack={(level) => {
            const parent = path[level - 1];
            setPath((current) => (current ?? []).slice(0, level - 1));
            if (parent !== undefined) setFocusEntry({ level: level - 1, index: parent });
          }}
          onClose={close}
        />
      ) : null}
    </div>
  );
}
