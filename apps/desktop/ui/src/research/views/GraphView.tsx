// The research space as a graph: a node per card, lines for connections (solid) and suggestions
// (dashed), dashed halos around groups. Places come from the force layout and are not stored;
// only the graph camera and pins of cards made here are.
import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { outsideNotice } from "../board/canvasModel";
import {
  boardTransform,
  fitRect,
  GRAPH_MIN_ZOOM,
  gridSpacing,
  panCamera,
  rectsOverlap,
  revealRect,
  screenToBoard,
  visibleRect,
  wheelCamera,
  zoomAbout,
  clampZoom,
  type Camera,
  type Insets,
} from "../board/geometry";
import { graphLayout, NODE_WIDTH, type GraphInput, type GraphLayout } from "../board/graphLayout";
import { LineCache, nodeHeight } from "../board/nodeLines";
import type { TextEdit } from "../cards/records";
import { cardInDirection, type Direction } from "../cards/placement";
import { cardTitle, hostOf, kindLabel } from "../cards/words";
import type { Connection } from "../connections";
import type { ResearchStore } from "../store";
import type { CardView as CardRecord, Point, Rect } from "../types";
import { CardView } from "./CardView";
import { useElementSize } from "./elementSize";
import { placeholderCard } from "../cards/records";

export interface GraphViewProps {
  store: ResearchStore;
  selection: readonly string[];
  insets: Insets;
  now: Date;
  editing?: string | null;
  draft?: { kind: "note" | "quote"; created: string; at: Point; text?: string } | null;
  connections: readonly Connection[];
  suggestions: readonly { a: string; b: string; key: string }[];
  onSelect(ids: string[]): void;
  onOpen?(card: CardRecord): void;
  onActivate?(card: CardRecord): void;
  onMenu?(card: CardRecord, x: number, y: number): void;
  onAnnounce(text: string): void;
  onEmptyDouble?(screenX: number, screenY: number, point: Point): void;
  onEditDone?(card: CardRecord, edit: TextEdit | null): void;
  onDraftDone?(edit: TextEdit | null): void;
  onZoom?(zoom: number): void;
}

export interface GraphViewHandle {
  zoomBy(factor: number): void;
  actualSize(): void;
  fitAll(): void;
  show(id: string): void;
  worldAt(clientX: number, clientY: number): Point;
  centerSpot(): Point;
  revealPoint(point: Point): void;
}

const DIRECTIONS: Record<string, Direction> = { ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down" };
const lines = new LineCache();

// The last layout, kept across mounts: going back to the graph with nothing changed lays nothing
// out again, which on a large space is most of the switch.
let lastLayout: { key: string; layout: GraphLayout } | null = null;
function layoutFor(input: GraphInput, key: string): GraphLayout {
  if (lastLayout?.key !== key) lastLayout = { key, layout: graphLayout(input) };
  return lastLayout.layout;
}

export function graphInput(store: ResearchStore, connections: readonly Connection[], suggestions: readonly { a: string; b: string }[]): GraphInput {
  const heights: Record<string, number> = {};
  for (const card of store.cards) heights[card.id] = nodeHeight(lines.lines(cardTitle(card)));
  const grouped = new Set(store.layout.groups.flatMap((g) => g.cards));
  const pins: Record<string, { x: unknown; y: unknown }> = {};
  for (const [id, position] of Object.entries(store.layout.cards)) {
    const pin = position.graph as { x?: unknown; y?: unknown } | undefined;
    if (!grouped.has(id) && pin && typeof pin.x === "number" && typeof pin.y === "number") pins[id] = { x: pin.x, y: pin.y };
  }
  return {
    cards: store.cards.map((card) => card.id),
    groups: store.layout.groups.map((g) => ({ id: g.id, name: g.name, cards: g.cards })),
    edges: [...connections.map((c) => ({ a: c.a, b: c.b, weight: 2 })), ...suggestions.map((s) => ({ a: s.a, b: s.b, weight: 0.6 }))],
    heights,
    pins,
  };
}

export const GraphView = forwardRef<GraphViewHandle, GraphViewProps>(function GraphView(props, ref) {
  const { store, selection, insets } = props;
  useSyncExternalStore(store.subscribe, () => store.version);
  const rootRef = useRef<HTMLDivElement>(null);
  const size = useElementSize(rootRef);
  const [camera, setCamera] = useState<Camera | null>(null);
  const cameraRef = useRef(camera);
  cameraRef.current = camera;
  const [focused, setFocused] = useState<string | null>(null);
  const pan = useRef<{ origin: Point; camera: Camera; active: boolean; pointer: number } | null>(null);

  const input = graphInput(store, props.connections, props.suggestions);
  const inputKey = JSON.stringify(input);
  const layout = useMemo(() => layoutFor(input, inputKey), [inputKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const cards = useMemo(() => new Map(store.cards.map((card) => [card.id, card])), [store.cards]);

  // The camera the view opens with, drawn already in the render that knows the size: nodes first
  // drawn at another zoom would be laid out twice, with and without their texts.
  const opening = (): Camera | null => {
    if (camera || !store.loaded || size.width === 0) return null;
    const stored = store.graphView;
    return stored ? { ...stored, zoom: clampZoom(stored.zoom, GRAPH_MIN_ZOOM) } : fitRect(layout.bounds, size, insets, 1, GRAPH_MIN_ZOOM);
  };
  const shown = camera ?? opening();
  useEffect(() => {
    if (!camera && shown) setCamera(shown);
  }, [camera, store.loaded, size, layout.bounds]); // eslint-disable-line react-hooks/exhaustive-deps
  // Until the size is known (the layout effect below), no nodes are drawn.
  const [measured, setMeasured] = useState(false);
  useLayoutEffect(() => setMeasured(true), []);

  useEffect(() => {
    if (!camera) return;
    store.setGraphView(camera);
    props.onZoom?.(camera.zoom);
  }, [camera]); // eslint-disable-line react-hooks/exhaustive-deps

  const nodeRect = useCallback(
    (id: string): Rect | null => {
      const node = layout.nodes[id];
      if (!node) return null;
      const height = layout.heights[id] ?? 52;
      return { x: node.x - NODE_WIDTH / 2, y: node.y - height / 2, width: NODE_WIDTH, height };
    },
    [layout],
  );

  const reveal = (rect: Rect | null, margin = 40) => {
    const cam = cameraRef.current;
    if (!rect || !cam || size.width === 0) return;
    const next = revealRect(cam, rect, size, insets, margin);
    if (next !== cam) setCamera(next);
  };

  const show = (id: string) => {
    const rect = nodeRect(id);
    if (!rect) return;
    reveal(props.editing === id ? { x: rect.x + rect.width / 2 - 112, y: rect.y, width: 224, height: 220 } : rect);
    setFocused(id);
    requestAnimationFrame(() => Array.from(rootRef.current?.querySelectorAll<HTMLButtonElement>("button[data-node]") ?? []).find((b) => b.dataset.node === id)?.focus({ preventScroll: true }));
  };

  useEffect(() => {
    if (selection.length === 1 && insets.right > 0) reveal(nodeRect(selection[0]!));
  }, [selection, insets.right]); // eslint-disable-line react-hooks/exhaustive-deps

  const middle = () => ({ x: insets.left + (size.width - insets.left - insets.right) / 2, y: insets.top + (size.height - insets.top - insets.bottom) / 2 });
  const worldAt = (clientX: number, clientY: number) => {
    const box = rootRef.current!.getBoundingClientRect();
    return screenToBoard(cameraRef.current ?? { x: 0, y: 0, zoom: 1 }, { x: clientX - box.left, y: clientY - box.top });
  };

  useImperativeHandle(ref, () => ({
    zoomBy: (factor) => {
      const cam = cameraRef.current;
      if (!cam) return;
      const next = zoomAbout(cam, cam.zoom * factor, middle(), GRAPH_MIN_ZOOM);
      setCamera(next);
      props.onAnnounce(`Zoom ${Math.round(next.zoom * 100)}%`);
    },
    actualSize: () => cameraRef.current && setCamera(zoomAbout(cameraRef.current, 1, middle(), GRAPH_MIN_ZOOM)),
    fitAll: () => setCamera(fitRect(layout.bounds, size, insets, 1, GRAPH_MIN_ZOOM)),
    show,
    worldAt,
    centerSpot: () => {
      const area = visibleRect(cameraRef.current ?? { x: 0, y: 0, zoom: 1 }, size, insets);
      return { x: area.x + area.width / 2, y: area.y + area.height / 3 };
    },
    revealPoint: (point) => reveal({ x: point.x - 112, y: point.y - 26, width: 224, height: 200 }),
  }));

  const onWheel = useCallback((event: WheelEvent) => {
    const cam = cameraRef.current;
    if (!cam) return;
    event.preventDefault();
    const box = rootRef.current!.getBoundingClientRect();
    setCamera(wheelCamera(cam, event, { x: event.clientX - box.left, y: event.clientY - box.top }, box.height, GRAPH_MIN_ZOOM));
  }, []);
  useEffect(() => {
    const element = rootRef.current!;
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, [onWheel]);

  const neighbours = (id: string) => {
    const out = new Map<string, "connected" | "suggested">();
    for (const c of props.connections) if (c.a === id || c.b === id) out.set(c.a === id ? c.b : c.a, "connected");
    for (const s of props.suggestions) if ((s.a === id || s.b === id) && !out.has(s.a === id ? s.b : s.a)) out.set(s.a === id ? s.b : s.a, "suggested");
    return out;
  };

  const onNodeKey = (card: CardRecord, event: KeyboardEvent<HTMLButtonElement>) => {
    const direction = DIRECTIONS[event.key];
    if (direction && !event.metaKey && !event.ctrlKey && !event.altKey) {
      event.preventDefault();
      const from = nodeRect(card.id)!;
      const near = neighbours(card.id);
      const items = (ids: string[]) => ids.map((id) => ({ id, rect: nodeRect(id)! })).filter((item) => item.rect);
      const target =
        cardInDirection(from, items([...near.keys()]), direction) ?? cardInDirection(from, items(Object.keys(layout.nodes).filter((id) => id !== card.id)), direction);
      if (!target) return;
      if (selection.length > 0) props.onSelect(event.shiftKey ? [...new Set([...selection, target])] : [target]);
      show(target);
      const relation = near.get(target);
      const other = cards.get(target);
      if (relation && other) props.onAnnounce(`${cardTitle(other)}, ${relation}`);
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (event.metaKey || event.ctrlKey) props.onOpen?.(card);
      else props.onSelect([card.id]);
    } else if (event.key === " ") {
      event.preventDefault();
      if (event.shiftKey) props.onSelect([...new Set([...selection, card.id])]);
      else props.onSelect(selection.includes(card.id) ? selection.filter((id) => id !== card.id) : [card.id]);
    } else if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      const box = event.currentTarget.getBoundingClientRect();
      props.onMenu?.(card, box.left + 16, box.top + 24);
    }
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const cam = cameraRef.current;
    if (!cam || (event.target as HTMLElement).closest(".card.editing, button[data-node]")) return;
    if (event.button !== 0 && event.button !== 1) return;
    try {
      rootRef.current?.setPointerCapture?.(event.pointerId);
    } catch {
      // a pointer already gone pans without capture
    }
    pan.current = { origin: { x: event.clientX, y: event.clientY }, camera: cam, active: event.button === 1, pointer: event.pointerId };
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const current = pan.current;
    if (!current || current.pointer !== event.pointerId) return;
    const moved = { x: event.clientX - current.origin.x, y: event.clientY - current.origin.y };
    if (!current.active && Math.hypot(moved.x, moved.y) <= 4) return;
    current.active = true;
    setCamera(panCamera(current.camera, moved));
  };
  const onPointerUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    const current = pan.current;
    pan.current = null;
    if (!current || current.pointer !== event.pointerId || current.active) return;
    props.onSelect([]);
    setFocused(null);
  };

  const cam = shown ?? { x: 0, y: 0, zoom: 1 };
  const focusSet = new Set(selection.length > 0 ? selection : focused ? [focused] : []);
  const linkedToFocus = new Set<string>();
  const edges = [
    ...props.connections.map((c) => ({ a: c.a, b: c.b, key: `c:${c.key ?? `${c.a}|${c.b}`}`, kind: "connection" as const })),
    ...props.suggestions.map((s) => ({ a: s.a, b: s.b, key: `s:${s.key}`, kind: "suggestion" as const })),
  ];
  for (const edge of edges) {
    if (focusSet.has(edge.a) && layout.nodes[edge.b]) linkedToFocus.add(edge.b);
    if (focusSet.has(edge.b) && layout.nodes[edge.a]) linkedToFocus.add(edge.a);
  }
  const small = cam.zoom < 0.32;
  const visibleArea = camera && size.width > 0 ? visibleRect(camera, size, insets) : null;
  const ids = useMemo(() => Object.keys(layout.nodes).sort((a, b) => layout.nodes[a]!.y - layout.nodes[b]!.y || layout.nodes[a]!.x - layout.nodes[b]!.x), [layout]);
  const outside = store.loaded && visibleArea && ids.length > 0 && !ids.some((id) => rectsOverlap(nodeRect(id)!, visibleArea)) ? ids.length : 0;
  const spacing = gridSpacing(cam.zoom, true);

  const kindLine = (card: CardRecord) => {
    const state = store.fetches[card.id];
    if (state?.status === "loading") return state.again ? "Fetching again..." : "Fetching preview...";
    if (state?.status === "failed" && state.again) return "Couldn't fetch again";
    const site = card.kind === "link" ? card.site || hostOf(card.url) : null;
    return site ? `${kindLabel(card)} · ${site}` : kindLabel(card);
  };
  // Looked up per node from maps made once: a search per node is quadratic on a large space.
  const groupOf = new Map<string, string>();
  for (const g of store.layout.groups) if (g.named) for (const id of g.cards) if (!groupOf.has(id)) groupOf.set(id, g.name);
  const counted = (pairs: readonly { a: string; b: string }[]) => {
    const counts = new Map<string, number>();
    for (const { a, b } of pairs) for (const id of a === b ? [a] : [a, b]) counts.set(id, (counts.get(id) ?? 0) + 1);
    return counts;
  };
  const connectedCount = counted(props.connections);
  const suggestedCount = counted(props.suggestions);
  const describe = (card: CardRecord) => {
    const group = groupOf.has(card.id) ? { name: groupOf.get(card.id)! } : undefined;
    const connected = connectedCount.get(card.id) ?? 0;
    const suggested = suggestedCount.get(card.id) ?? 0;
    const parts = [kindLabel(card)];
    if (group) parts.push(`in ${group.name}`);
    if (connected) parts.push(connected === 1 ? "connected to 1 card" : `connected to ${connected} cards`);
    if (suggested) parts.push(suggested === 1 ? "1 suggested connection" : `${suggested} suggested connections`);
    return `${cardTitle(card)}. ${parts.join(", ")}`;
  };

  // Handlers read the latest render's values: the node buttons are kept between renders that
  // change only the camera, which on a large graph would otherwise rebuild every node.
  const latest = useRef({ props, onNodeKey, onNodeClick: (_id: string, _event: ReactMouseEvent) => {} });
  latest.current = {
    props,
    onNodeKey,
    onNodeClick: (id, event) => {
      setFocused(id);
      if (event.shiftKey || event.metaKey) props.onSelect(selection.includes(id) ? selection.filter((other) => other !== id) : [...selection, id]);
      else props.onSelect([id]);
    },
  };
  const nodeButtons = useMemo(
    () =>
      measured &&
      ids.map((id) => {
        const card = cards.get(id);
        const node = layout.nodes[id]!;
        const height = layout.heights[id] ?? 52;
        if (!card) return null;
        if (props.editing === id) {
          return (
            <div key={id} className="graph-editor" style={{ left: node.x - 112, top: node.y - height / 2 }}>
              <CardView card={card} now={props.now} editing loadImage={() => null} onEditDone={(edit) => latest.current.props.onEditDone?.(card, edit)} />
            </div>
          );
        }
        const classes = ["graph-node", selection.includes(id) && "selected", linkedToFocus.has(id) && !focusSet.has(id) && "linked"].filter(Boolean).join(" ");
        return (
          <button
            key={id}
            type="button"
            data-node={id}
            className={classes}
            style={{ left: node.x - NODE_WIDTH / 2, top: node.y - height / 2, width: NODE_WIDTH, height }}
            aria-label={describe(card)}
            aria-pressed={selection.includes(id)}
            tabIndex={(focused ?? selection[0] ?? ids[0]) === id ? 0 : -1}
            onClick={(event) => latest.current.onNodeClick(id, event)}
            onDoubleClick={() => {
              const current = latest.current.props;
              (current.onActivate ?? current.onOpen)?.(card);
            }}
            onContextMenu={(event) => {
              event.preventDefault();
              latest.current.props.onMenu?.(card, event.clientX, event.clientY);
            }}
            onKeyDown={(event) => latest.current.onNodeKey(card, event)}
          >
            {small ? null : (
              <>
                <span className="kind">{kindLine(card)}</span>
                <span className="title">{cardTitle(card)}</span>
              </>
            )}
          </button>
        );
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [measured, ids, layout, cards, selection, focused, props.editing, props.now, small, store.version, store.fetches, store.layout.groups, props.connections, props.suggestions],
  );

  return (
    <div
      ref={rootRef}
      className={`graph-view${small ? " small" : ""}`}
      role="region"
      aria-label="Research graph"
      aria-describedby="graph-help"
      style={{ backgroundSize: `${spacing}px ${spacing}px`, backgroundPosition: `${-cam.x * cam.zoom}px ${-cam.y * cam.zoom}px` }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => (pan.current = null)}
      onDoubleClick={(event) => {
        if ((event.target as HTMLElement).closest("button, .card.editing")) return;
        props.onEmptyDouble?.(event.clientX, event.clientY, worldAt(event.clientX, event.clientY));
      }}
    >
      <p id="graph-help" className="visually-hidden">
        Arrow keys move to a connected or suggested card in that direction. Enter shows the card's connections. Space adds a card to the selection.
        Double-click a card to edit its text or note.
      </p>
      <div className="board-layer" style={{ transform: boardTransform(cam) }}>
        {layout.halos.map((halo) => (
          <div key={halo.id} className="halo" style={{ left: halo.cx - halo.rx, top: halo.cy - halo.ry, width: 2 * halo.rx, height: 2 * halo.ry }} />
        ))}
        <svg className="graph-lines" style={{ overflow: "visible", position: "absolute", left: 0, top: 0 }} width="1" height="1" aria-hidden="true">
          {edges.map((edge) => {
            const a = layout.nodes[edge.a];
            const b = layout.nodes[edge.b];
            if (!a || !b) return null;
            const near = focusSet.has(edge.a) || focusSet.has(edge.b);
            return (
              <line
                key={edge.key}
                x1={a.x}
                y1={a.y}
                x2={b.x}
                y2={b.y}
                className={`${edge.kind}${near ? " near" : ""}`}
                strokeDasharray={edge.kind === "suggestion" ? "5 5" : undefined}
                opacity={focusSet.size > 0 && !near ? 0.32 : 1}
              />
            );
          })}
        </svg>
        {nodeButtons}
        {props.draft ? (
          <div className="graph-editor" style={{ left: props.draft.at.x, top: props.draft.at.y }}>
            <DraftNode kind={props.draft.kind} created={props.draft.created} text={props.draft.text ?? ""} now={props.now} onDone={(edit) => props.onDraftDone?.(edit)} />
          </div>
        ) : null}
      </div>
      <div className="halo-names" aria-hidden="true">
        {layout.halos.map((halo) => (
          <span key={halo.id} style={{ left: (halo.cx - cam.x) * cam.zoom, top: (halo.labelY - cam.y) * cam.zoom }}>
            {halo.name || "Untitled group"}
          </span>
        ))}
      </div>
      {outside && !pan.current ? (
        <div className="board-outside" role="status">
          {outsideNotice(outside)}
          <button type="button" onClick={() => setCamera(fitRect(layout.bounds, size, insets, 1, GRAPH_MIN_ZOOM))}>
            Show everything
          </button>
        </div>
      ) : null}
    </div>
  );
});

function DraftNode({ kind, created, text, now, onDone }: { kind: "note" | "quote"; created: string; text?: string; now: Date; onDone(edit: TextEdit | null): void }) {
  const card = useMemo(() => placeholderCard(kind, created, text), [kind, created, text]);
  return <CardView card={card} now={now} editing loadImage={() => null} onEditDone={onDone} />;
}
