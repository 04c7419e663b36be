// The free board: every positioned card at its place, group frames behind them, and panning,
// zooming, selecting, dragging, grouping and sorting with pointer and keys. Data changes go to
// the store as undo steps (`commit`) or silent corrections (`adjust`); the camera is mirrored
// into the stored view.
import {
  forwardRef,
  memo,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { placeholderCard, type TextEdit } from "../cards/records";
import { cardInDirection, type Direction } from "../cards/placement";
import { cardOrder, type SortMode } from "../cards/words";
import {
  alignAll,
  alignGroup,
  CARD_WIDTH,
  groupFrame,
  layoutProposals,
  makeGroup,
  moveCards,
  moveGroup,
  orderCards,
  placeNewCards,
  removeGroup,
  renameGroup,
  settleLayout,
  SORT_LABELS,
  spotForNewCard,
  type Proposal,
  type SizeOf,
} from "../board/arrangement";
import { cardsToDraw, drawnArea, estimatedHeight, initialCamera, newGroupId, nudgeKey, outsideNotice, plural, stepDrawn } from "../board/canvasModel";
import {
  boardScale,
  boardShift,
  boundingBox,
  CANVAS_MIN_ZOOM,
  fitRect,
  gridLayer,
  gridLayerShift,
  gridPattern,
  growRect,
  panCamera,
  rectFromPoints,
  rectsOverlap,
  revealRect,
  screenToBoard,
  storedCamera,
  visibleRect,
  wheelCamera,
  zoomAbout,
  type Camera,
  type GridLayer,
  type GridPattern,
  type Insets,
} from "../board/geometry";
import type { FetchState, ResearchStore } from "../store";
import type { CardView as CardRecord, Group, Layout, Point, Rect } from "../types";
import { TextFit } from "../board/textFit";
import { CARD_TEXT, CardTextFit, CardView } from "./CardView";
import { useElementSize } from "./elementSize";

export interface BoardCanvasProps {
  store: ResearchStore;
  selection: readonly string[];
  insets: Insets;
  autoFetch: boolean;
  now: Date;
  focusRequest?: { id: string } | null;
  editing?: string | null;
  draft?: { kind: "note" | "quote"; created: string; at: Point; text?: string } | null;
  badgeFor?: (card: CardRecord) => string | null;
  onSelect(ids: string[]): void;
  onOpen?(card: CardRecord): void;
  onActivate?(card: CardRecord): void;
  onRemove?(cards: CardRecord[]): void;
  onMenu?(card: CardRecord, x: number, y: number): void;
  onGroupMenu?(group: Group, x: number, y: number): void;
  onAnnounce(text: string): void;
  onEmptyDouble?(screenX: number, screenY: number, point: Point): void;
  onEditDone?(card: CardRecord, edit: TextEdit | null): void;
  onDraftDone?(edit: TextEdit | null): void;
  onFetch?(card: CardRecord): void;
  onZoom?(zoom: number): void;
  // Tidy proposals shown on the board without being stored, and a press on one of them.
  proposals?: readonly Proposal[] | null;
  onProposal?(id: string): void;
}

export interface BoardCanvasHandle {
  worldAt(clientX: number, clientY: number): Point;
  spotFor(point: Point | null, height: number): Point;
  revealSpot(spot: Point, height: number): void;
  placeNextAtWorld(point: Point): void;
  placeNextInView(): void;
  placeNextAt(clientX: number, clientY: number): void;
  placeNextAtPointer(): void;
  zoomBy(factor: number): void;
  actualSize(): void;
  fitAll(): void;
  show(id: string): void;
  selectAll(): void;
  groupSelection(): void;
  ungroupSelection(): void;
  startRename(groupId: string): void;
  dissolve(groupId: string): void;
  selectGroup(groupId: string): void;
  sortAll(key?: SortMode): void;
  sortGroup(groupId: string, key?: SortMode): void;
  nudge(dx: number, dy: number): void;
  showProposals(proposals: readonly Proposal[]): void;
  showProposalCard(id: string): void;
  endPreview(): void;
  applyProposals(proposals: readonly Proposal[]): boolean;
}

export const SETTLE_MS = 420;
// A wheel gesture ends this long after its last event.
const GESTURE_MS = 160;
// Cards of the margin around the view mounted per frame.
const DRAW_SLICE = 16;
// Screen pixels around the view whose cards a zoom keeps showing.
const HOLD_MARGIN = 48;
// A card's picture area (its width inside the card's 1-pixel border, 96 high), which its previews
// are drawn to fit.
const THUMB_WIDTH = CARD_WIDTH - 2;
const THUMB_HEIGHT = 96;
const pixelRatio = () => (typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1);

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

type Interaction =
  | { kind: "pan"; origin: Point; camera: Camera; pointer: number }
  | { kind: "cards"; ids: string[]; origin: Point; delta: Point; active: boolean; pointer: number; additive: boolean; card: string }
  | { kind: "group"; id: string; origin: Point; delta: Point; active: boolean; pointer: number }
  | { kind: "marquee"; origin: Point; current: Point; base: string[]; active: boolean; pointer: number };

const ANCHOR_LIFE = 20_000;

// A pointer that is already gone can't be captured; the drag still works without.
function capture(element: HTMLElement | null, pointer: number): void {
  try {
    element?.setPointerCapture?.(pointer);
  } catch {
    // nothing to capture
  }
}
const THRESHOLD = 4;
const INTERACTIVE = "button:not(.card-hit), a, input, textarea, select, [contenteditable='true']";

const DIRECTIONS: Record<string, Direction> = { ArrowLeft: "left", ArrowRight: "right", ArrowUp: "up", ArrowDown: "down" };
const STEP: Record<Direction, Point> = { left: { x: -1, y: 0 }, right: { x: 1, y: 0 }, up: { x: 0, y: -1 }, down: { x: 0, y: 1 } };

export const BoardCanvas = forwardRef<BoardCanvasHandle, BoardCanvasProps>(function BoardCanvas(props, ref) {
  const { store, selection, insets } = props;
  useSyncExternalStore(store.subscribe, () => store.version);
  const rootRef = useRef<HTMLDivElement>(null);
  const size = useElementSize(rootRef);
  const [camera, setCamera] = useState<Camera | null>(null);
  // A Ctrl-wheel zoom's camera goes straight to the layer's transform and the dot grid, without
  // drawing the board again per frame; it becomes the camera state once the wheel settles.
  const liveCamera = useRef<Camera | null>(null);
  const cameraRef = useRef<Camera | null>(null);
  cameraRef.current = liveCamera.current ?? camera;
  const layerRef = useRef<HTMLDivElement>(null);
  // How card text is drawn here, read before any card is (the first render has no size, so no
  // cards), and again once the faces loading then have loaded.
  const [textFit, setTextFit] = useState<TextFit | null>(null);
  useLayoutEffect(() => {
    let live = true;
    const read = () => live && rootRef.current && setTextFit(TextFit.probe(rootRef.current, CARD_TEXT));
    read();
    if (typeof document !== "undefined" && document.fonts?.status === "loading") void document.fonts.ready.then(read);
    return () => void (live = false);
  }, []);
  const gridRef = useRef<HTMLDivElement>(null);
  const zoomRef = useRef<HTMLDivElement>(null);
  const [interaction, setInteraction] = useState<Interaction | null>(null);
  const interactionRef = useRef<Interaction | null>(null);
  const [heights, setHeights] = useState<ReadonlyMap<string, number>>(new Map());
  const pendingHeights = useRef(new Map<string, number>());
  const frameRequest = useRef(0);
  const [focusCard, setFocusCard] = useState<string | null>(null);
  const [rename, setRename] = useState<{ id: string; value: string } | null>(null);
  const [spaceHeld, setSpaceHeld] = useState(false);
  const spacePanned = useRef(false);
  const anchor = useRef<{ anchor: Point; at: number } | null>(null);
  const pointer = useRef<Point | null>(null);
  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const propsRef = useRef(props);
  propsRef.current = props;
  const previewing = props.proposals != null;
  const previewRef = useRef(previewing);
  previewRef.current = previewing;
  const [settling, setSettling] = useState(false);
  // A wheel gesture in progress. While it zooms, the drawn set stays as it was, so the zoom scales
  // what is already drawn and nothing mounts until the wheel settles; while it pans, only cards
  // coming under the view mount.
  const [gesture, setGesture] = useState<"pan" | "zoom" | null>(null);
  // The pointer is over the board: its layers are promoted then, so that a wheel gesture (which
  // always comes with the pointer over the board) starts on layers already painted instead of
  // painting them in its first frames. A drag of cards, a group or a marquee leaves them flat, as
  // it would otherwise paint the promoted layer's tiles on every move.
  const [pointerOver, setPointerOver] = useState(false);
  const gestureRef = useRef<"pan" | "zoom" | null>(null);
  const gestureTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (gestureTimer.current && clearTimeout(gestureTimer.current)), []);
  // While a zoom lasts, the drawn cards and frames outside the view it started from are left out
  // (hidden, still mounted): the zooming layer is then no larger than that view, so a zoom out
  // scales what is painted instead of painting each of them into new tiles as it uncovers them,
  // at the board's scale. They show again once the wheel settles.
  const held = useRef<HTMLElement[]>([]);
  const holdOutside = useRef<() => void>(() => undefined);
  const release = useCallback(() => {
    for (const element of held.current) element.hidden = false;
    held.current = [];
  }, []);
  const endGesture = useCallback(() => {
    if (gestureTimer.current) clearTimeout(gestureTimer.current);
    gestureTimer.current = null;
    release();
    if (!gestureRef.current) return;
    gestureRef.current = null;
    setGesture(null);
    if (liveCamera.current) setCamera(liveCamera.current);
    liveCamera.current = null;
  }, [release]);
  const gestureStep = useCallback(
    (kind: "pan" | "zoom") => {
      if (gestureRef.current !== kind) {
        if (kind === "zoom") holdOutside.current();
        else release();
        gestureRef.current = kind;
        setGesture(kind);
      }
      if (gestureTimer.current) clearTimeout(gestureTimer.current);
      gestureTimer.current = setTimeout(endGesture, GESTURE_MS);
    },
    [endGesture, release],
  );
  const settleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (settleTimer.current && clearTimeout(settleTimer.current)), []);
  // Cards and frames glide to their new places after a sort or around a tidy preview.
  const settle = useCallback(() => {
    if (reducedMotion()) return;
    if (settleTimer.current) clearTimeout(settleTimer.current);
    setSettling(true);
    settleTimer.current = setTimeout(() => setSettling(false), SETTLE_MS);
  }, []);

  const cardsById = useMemo(() => new Map(store.cards.map((card) => [card.id, card])), [store.cards]);
  const heightOf = useCallback((id: string) => heights.get(id) ?? estimatedHeight(cardsById.get(id)), [heights, cardsById]);
  const sizeOf: SizeOf = useCallback((id: string) => ({ width: CARD_WIDTH, height: heightOf(id) }), [heightOf]);
  const sizeRef = useRef(sizeOf);
  sizeRef.current = sizeOf;

  // What is drawn: the stored layout, or while a tidy is previewed the layout with its proposals.
  // (The camera is part of the stored layout, so only its cards and groups key the preview.)
  const preview = useMemo(
    () => (props.proposals ? layoutProposals(store.layout, props.proposals, sizeOf) : null),
    [store.layout.cards, store.layout.groups, props.proposals, sizeOf], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const layout = preview ?? store.layout;
  const drawnLayoutRef = useRef(layout);
  drawnLayoutRef.current = layout;
  const renders = useRef(0);
  useLayoutEffect(() => void renders.current++);
  const proposalOf = useMemo(() => {
    const map = new Map<string, string>();
    for (const proposal of props.proposals ?? []) for (const id of proposal.cards) map.set(id, proposal.id);
    return map;
  }, [props.proposals]);
  const proposalIds = useMemo(() => new Set((props.proposals ?? []).map((p) => p.id)), [props.proposals]);

  const setInteractionBoth = (next: Interaction | null) => {
    interactionRef.current = next;
    setInteraction(next);
  };

  // The camera, once per canvas, from the stored view.
  useEffect(() => {
    if (camera || !store.loaded || size.width === 0) return;
    setCamera(initialCamera(store.layout.view));
  }, [camera, store.loaded, size.width, store.layout.view]);

  const mirror = useCallback(
    (next: Camera) => {
      const stored = storedCamera(next);
      store.setView({ ...store.layout.view, x: stored.x, y: stored.y, zoom: stored.zoom });
      propsRef.current.onZoom?.(next.zoom);
    },
    [store],
  );
  useEffect(() => {
    if (camera) mirror(camera);
  }, [camera, mirror]);

  // Card heights: one observer, changes applied once per frame.
  const observer = useMemo(() => {
    if (typeof ResizeObserver === "undefined") return null;
    return new ResizeObserver((entries) => {
      for (const entry of entries) {
        const id = (entry.target as HTMLElement).dataset.measure;
        if (id) pendingHeights.current.set(id, Math.round((entry.target as HTMLElement).offsetHeight));
      }
      if (frameRequest.current) return;
      frameRequest.current = requestAnimationFrame(() => {
        frameRequest.current = 0;
        const changes = pendingHeights.current;
        pendingHeights.current = new Map();
        setHeights((old) => {
          let next: Map<string, number> | null = null;
          for (const [id, height] of changes) {
            if (height > 0 && old.get(id) !== height) (next ??= new Map(old)).set(id, height);
          }
          return next ?? old;
        });
      });
    });
  }, []);
  useEffect(() => () => observer?.disconnect(), [observer]);
  // A card leaving the drawn set stops being watched; otherwise every card once drawn stays
  // among the observations the browser goes through each frame.
  const measureRef = useCallback(
    (element: HTMLElement | null) => {
      if (!element || !observer) return;
      observer.observe(element);
      return () => observer.unobserve(element);
    },
    [observer],
  );

  const visible = useCallback((): Rect | null => {
    const cam = cameraRef.current;
    return cam && size.width > 0 ? visibleRect(cam, size, propsRef.current.insets) : null;
  }, [size]);

  const moveCamera = useCallback((next: Camera) => {
    liveCamera.current = null;
    setCamera(next);
  }, []);

  // The dot grid, written here rather than rendered: a wheel step moves and scales the grid
  // painted when its gesture started (or when the spacing doubled, or the view outgrew the
  // scaled picture), and the exact grid is painted again once the gesture ends.
  const paintedGrid = useRef<{ gesture: "pan" | "zoom"; layer: GridLayer } | null>(null);
  const gridWritten = useRef<Partial<GridStyle>>({});
  const drawGrid = useCallback((cam: Camera) => {
    const element = gridRef.current;
    if (!element) return;
    // Only what changed is written, so that a step that moves the grid leaves its tiles as painted.
    const write = (style: GridStyle) => {
      const written = gridWritten.current;
      for (const key of Object.keys(style) as (keyof GridStyle)[]) if (written[key] !== style[key]) element.style[key] = written[key] = style[key];
    };
    const kind = gestureRef.current;
    if (!kind || size.width === 0) {
      paintedGrid.current = null;
      const pattern = gridPattern(cam);
      write({ left: "0px", top: "0px", width: "100%", height: "100%", transform: "", ...gridBackground(pattern) });
      return;
    }
    let painted = paintedGrid.current;
    let shift = painted?.gesture === kind ? gridLayerShift(painted.layer, cam, size) : null;
    if (!painted || !shift) {
      // A zoom's picture covers the view down to half its scale before it is painted again.
      painted = paintedGrid.current = { gesture: kind, layer: gridLayer(cam, size, kind === "zoom" ? 0.5 : 1) };
      shift = gridLayerShift(painted.layer, cam, size)!;
    }
    const { layer } = painted;
    write({
      left: `${-layer.margin.x}px`,
      top: `${-layer.margin.y}px`,
      width: `${layer.width}px`,
      height: `${layer.height}px`,
      transform: `translate(${shift.x}px, ${shift.y}px) scale(${shift.scale})`,
      ...gridBackground(layer.pattern),
    });
  }, [size]);
  useLayoutEffect(() => {
    drawGrid(cameraRef.current ?? { x: 0, y: 0, zoom: 1 });
  });

  // What a render would change for a new camera while the drawn set holds still.
  const drawLive = useCallback(
    (next: Camera) => {
      liveCamera.current = cameraRef.current = next;
      if (layerRef.current) layerRef.current.style.transform = boardShift(next);
      if (zoomRef.current) zoomRef.current.style.transform = boardScale(next);
      drawGrid(next);
      mirror(next);
    },
    [mirror, drawGrid],
  );

  // What the last render drew that a pan can change: the drawn set (a card coming under the view
  // joins it) and the notice of cards outside the view. The rectangles it checks are gathered once
  // per render, on the first pan step after it.
  const drawnFor = useRef<PanCheck | null>(null);
  // Whether a wheel pan to `next` changes anything but the layer's transform and the dot grid:
  // most pan frames then skip the render, as a zoom's do.
  const panRenders = useCallback(
    (next: Camera) => {
      const last = drawnFor.current;
      if (!last || size.width === 0) return true;
      const boxes = (last.boxes ??= last.gather());
      if (anyCardUnder(boxes.undrawn, visibleRect(next, size))) return true;
      const outside = last.notice && !interactionRef.current && !anyCardUnder(boxes.placed, visibleRect(next, size, propsRef.current.insets)) ? last.placed : 0;
      return outside !== last.outside;
    },
    [size],
  );

  const cardRectOf = useCallback(
    (id: string): Rect | null => {
      const position = store.layout.cards[id];
      return position ? { x: position.x, y: position.y, width: CARD_WIDTH, height: heightOf(id) } : null;
    },
    [store, heightOf],
  );

  // The rectangle revealed for a card keeps its group's pill in view.
  const revealRectOf = useCallback(
    (id: string): Rect | null => {
      const rect = cardRectOf(id);
      if (!rect) return null;
      const group = store.layout.groups.find((g) => g.cards.includes(id));
      const frame = group ? groupFrame(store.layout, group, sizeRef.current) : null;
      if (frame && rect.y - frame.y < 60) return { ...rect, y: frame.y - 16, height: rect.y + rect.height - frame.y + 16 };
      return rect;
    },
    [cardRectOf, store],
  );

  const reveal = useCallback(
    (rect: Rect | null) => {
      const cam = cameraRef.current;
      if (!rect || !cam || size.width === 0) return;
      const next = revealRect(cam, rect, size, propsRef.current.insets);
      if (next !== cam) moveCamera(next);
    },
    [size, moveCamera],
  );

  const focusButton = (id: string) => {
    const buttons = rootRef.current?.querySelectorAll<HTMLButtonElement>("button[data-card]") ?? [];
    const button = Array.from(buttons).find((b) => b.dataset.card === id);
    button?.focus({ preventScroll: true });
  };

  const show = useCallback(
    (id: string) => {
      reveal(revealRectOf(id));
      setFocusCard(id);
      requestAnimationFrame(() => focusButton(id));
    },
    [reveal, revealRectOf],
  );

  const positioned = useMemo(() => store.cards.filter((card) => layout.cards[card.id]).map((card) => card.id), [store.cards, layout.cards]);

  // Placing cards that have no position yet.
  useEffect(() => {
    if (!store.loaded || size.width === 0 || !cameraRef.current) return;
    const unplaced = store.cards.filter((card) => !store.layout.cards[card.id]);
    if (unplaced.length === 0) return;
    const place = () => {
      const area = visible();
      if (!area) return;
      const ids = [...unplaced].sort((a, b) => (a.created < b.created ? 1 : a.created > b.created ? -1 : 0)).map((card) => card.id);
      const held = anchor.current && Date.now() - anchor.current.at < ANCHOR_LIFE ? anchor.current.anchor : null;
      anchor.current = null;
      const wide = Math.ceil(Math.sqrt(ids.length * 1.5)) * 248 + 24;
      const options = held
        ? { area, order: "nearest" as const, anchor: held }
        : { area: { ...area, width: Math.max(area.width, wide) }, order: "reading" as const };
      store.adjust(placeNewCards(store.layout, ids, sizeRef.current, options));
    };
    if (unplaced.some((card) => !heights.has(card.id)) && observer) {
      const timer = setTimeout(place, 400);
      return () => clearTimeout(timer);
    }
    place();
  }, [store, store.cards, store.layout.cards, store.loaded, size.width, camera !== null, heights, visible, observer]); // eslint-disable-line react-hooks/exhaustive-deps

  // Settling overlaps after any change, but never under a drag, nor while a wheel gesture
  // measures the cards it brings into view (once it ends, they settle in one pass).
  useEffect(() => {
    if (!store.loaded || interaction || gesture) return;
    const settled = settleLayout(store.layout, sizeOf);
    if (settled !== store.layout) store.adjust(settled);
  }, [store, store.layout.cards, store.layout.groups, store.loaded, sizeOf, interaction, gesture]);

  // Selected card revealed beside an open panel.
  useEffect(() => {
    if (selection.length === 1 && insets.right > 0 && !interaction) reveal(revealRectOf(selection[0]!));
  }, [selection, insets.right]); // eslint-disable-line react-hooks/exhaustive-deps

  // Focus requests wait for a position and a measured height.
  const handledRequest = useRef<object | null>(null);
  useEffect(() => {
    const request = props.focusRequest;
    if (!request || handledRequest.current === request) return;
    if (!store.layout.cards[request.id] || (!heights.has(request.id) && observer)) return;
    handledRequest.current = request;
    props.onSelect([request.id]);
    show(request.id);
  }, [props.focusRequest, store.layout, heights]); // eslint-disable-line react-hooks/exhaustive-deps

  // Cards that leave the board leave the selection.
  useEffect(() => {
    const kept = selection.filter((id) => cardsById.has(id));
    if (kept.length !== selection.length) props.onSelect(kept);
  }, [cardsById]); // eslint-disable-line react-hooks/exhaustive-deps

  const zoomTo = useCallback(
    (zoom: number, announce: boolean) => {
      const cam = cameraRef.current;
      if (!cam) return;
      const { insets: ins } = propsRef.current;
      const middle = { x: ins.left + (size.width - ins.left - ins.right) / 2, y: ins.top + (size.height - ins.top - ins.bottom) / 2 };
      const next = zoomAbout(cam, zoom, middle, CANVAS_MIN_ZOOM);
      moveCamera(next);
      if (announce) propsRef.current.onAnnounce(`Zoom ${Math.round(next.zoom * 100)}%`);
    },
    [size, moveCamera],
  );

  const fitAll = useCallback(() => {
    const rects: Rect[] = [];
    for (const id of Object.keys(store.layout.cards)) if (cardsById.has(id)) rects.push(cardRectOf(id)!);
    for (const group of store.layout.groups) {
      const frame = groupFrame(store.layout, group, sizeRef.current);
      if (frame) rects.push(growRect(frame, { top: 16 }));
    }
    if (size.width === 0) return;
    const box = rects.length ? rects.reduce((a, b) => rectFromPoints({ x: Math.min(a.x, b.x), y: Math.min(a.y, b.y) }, { x: Math.max(a.x + a.width, b.x + b.width), y: Math.max(a.y + a.height, b.y + b.height) })) : null;
    moveCamera(fitRect(box, size, propsRef.current.insets, 1, CANVAS_MIN_ZOOM));
  }, [store, cardsById, cardRectOf, size, moveCamera]);

  const commitGroupOp = (next: ReturnType<typeof makeGroup>, label: string) => store.commit(next, label);

  const groupSelection = () => {
    if (previewRef.current) return;
    const ids = selectionRef.current.filter((id) => store.layout.cards[id]);
    if (ids.length === 0) return;
    const id = newGroupId();
    if (!commitGroupOp(makeGroup(store.layout, ids, id, sizeOf), ids.length === 1 ? "Group card" : "Group cards")) return;
    props.onAnnounce(plural(ids.length, "Made a group with 1 card", "Made a group with {count} cards"));
    const group = store.layout.groups.find((g) => g.id === id);
    const frame = group ? groupFrame(store.layout, group, sizeOf) : null;
    if (frame) reveal(growRect(frame, { top: 16 }));
    startRename(id);
  };

  const ungroupSelection = () => {
    if (previewRef.current) return;
    const chosen = new Set(selectionRef.current);
    const groups = store.layout.groups.filter((g) => g.cards.some((id) => chosen.has(id)));
    if (groups.length === 0) return;
    let next = store.layout;
    for (const group of groups) next = removeGroup(next, group.id, sizeOf);
    if (!store.commit(next, groups.length === 1 ? "Ungroup" : "Ungroup groups")) return;
    props.onAnnounce(
      groups.length === 1 ? "Removed the group. The cards stay where they are." : `Removed ${groups.length} groups. The cards stay where they are.`,
    );
  };

  const startRename = (groupId: string) => {
    if (previewRef.current) return;
    const group = store.layout.groups.find((g) => g.id === groupId);
    if (group) setRename({ id: groupId, value: group.name });
  };

  const finishRename = (commit: boolean) => {
    const current = rename;
    if (!current) return;
    setRename(null);
    const group = store.layout.groups.find((g) => g.id === current.id);
    if (!group) return;
    const value = current.value.trim();
    if (commit && value !== group.name) store.commit(renameGroup(store.layout, group.id, value, sizeOf), "Rename group");
    const first = orderCards(store.layout, group.cards, sizeOf)[0];
    if (first) show(first);
  };

  const selectGroup = (groupId: string) => {
    const group = store.layout.groups.find((g) => g.id === groupId);
    if (group) props.onSelect(orderCards(store.layout, group.cards, sizeOf));
  };

  const comparatorOf = (key?: SortMode) => (key ? cardOrder(key, (id) => cardsById.get(id)) : undefined);

  const sortAll = (key?: SortMode) => {
    if (previewRef.current) return;
    const label = key ? `Sort by ${SORT_LABELS[key]}` : "Align cards";
    if (store.commit(alignAll(store.layout, sizeOf, comparatorOf(key)), label)) {
      settle();
      props.onAnnounce(key ? `Sorted the cards by ${SORT_LABELS[key]}` : "Aligned the cards");
      requestAnimationFrame(fitAll);
    } else props.onAnnounce(key ? "The cards are already in that order." : "The cards are already aligned.");
  };

  const sortGroup = (groupId: string, key?: SortMode) => {
    if (previewRef.current) return;
    const label = key ? `Sort group by ${SORT_LABELS[key]}` : "Align group";
    if (!store.commit(alignGroup(store.layout, groupId, sizeOf, comparatorOf(key)), label)) {
      props.onAnnounce(key ? "The group is already in that order." : "The group is already aligned.");
      return;
    }
    settle();
    props.onAnnounce(key ? `Sorted the group by ${SORT_LABELS[key]}` : "Aligned the group");
    const group = store.layout.groups.find((g) => g.id === groupId);
    const frame = group ? groupFrame(store.layout, group, sizeOf) : null;
    if (frame) reveal(growRect(frame, { top: 16 }));
  };

  const dissolve = (groupId: string) => {
    if (previewRef.current) return;
    if (store.commit(removeGroup(store.layout, groupId, sizeOf), "Ungroup")) props.onAnnounce("Removed the group. The cards stay where they are.");
  };

  const nudge = (dx: number, dy: number) => {
    if (previewRef.current) return;
    const ids = selectionRef.current.filter((id) => store.layout.cards[id]);
    if (ids.length === 0) return;
    const next = moveCards(store.layout, ids, { x: dx, y: dy }, sizeOf);
    store.commit(next, ids.length === 1 ? "Move card" : "Move cards", nudgeKey(ids));
    const rects = ids.map((id) => cardRectOf(id)!).filter(Boolean);
    if (rects.length) reveal(rects.reduce((a, b) => rectFromPoints({ x: Math.min(a.x, b.x), y: Math.min(a.y, b.y) }, { x: Math.max(a.x + a.width, b.x + b.width), y: Math.max(a.y + a.height, b.y + b.height) })));
  };

  const worldAt = (clientX: number, clientY: number): Point => {
    const box = rootRef.current!.getBoundingClientRect();
    return screenToBoard(cameraRef.current ?? { x: 0, y: 0, zoom: 1 }, { x: clientX - box.left, y: clientY - box.top });
  };

  const inViewPoint = (): Point | null => {
    const area = visible();
    return area ? { x: area.x + area.width / 2, y: area.y + area.height / 3 } : null;
  };

  useImperativeHandle(ref, () => ({
    worldAt,
    spotFor: (point, height) => {
      const area = visible() ?? { x: 0, y: 0, width: 1000, height: 800 };
      return spotForNewCard(store.layout, { width: CARD_WIDTH, height }, area, sizeOf, point);
    },
    revealSpot: (spot, height) => reveal({ x: spot.x, y: spot.y, width: CARD_WIDTH, height }),
    placeNextAtWorld: (point) => void (anchor.current = { anchor: point, at: Date.now() }),
    placeNextInView: () => {
      const point = inViewPoint();
      anchor.current = point ? { anchor: point, at: Date.now() } : null;
    },
    placeNextAt: (clientX, clientY) => {
      const box = rootRef.current?.getBoundingClientRect();
      const inside = box && clientX >= box.left && clientX <= box.right && clientY >= box.top && clientY <= box.bottom;
      anchor.current = inside ? { anchor: worldAt(clientX, clientY), at: Date.now() } : null;
    },
    placeNextAtPointer: () => {
      anchor.current = pointer.current ? { anchor: pointer.current, at: Date.now() } : null;
    },
    zoomBy: (factor) => zoomTo((cameraRef.current?.zoom ?? 1) * factor, true),
    actualSize: () => zoomTo(1, false),
    fitAll,
    show,
    selectAll: () => props.onSelect(orderCards(store.layout, positioned, sizeOf)),
    groupSelection,
    ungroupSelection,
    startRename,
    dissolve,
    selectGroup,
    sortAll,
    sortGroup,
    nudge,
    showProposals: (proposals) => {
      settle();
      const next = layoutProposals(store.layout, proposals, sizeOf);
      const ids = new Set(proposals.map((p) => p.id));
      const frames = next.groups.filter((g) => ids.has(g.id)).map((g) => groupFrame(next, g, sizeOf)).filter((f): f is Rect => f !== null);
      const box = boundingBox(frames);
      const area = visible();
      const cam = cameraRef.current;
      if (!box || !area || !cam) return;
      const wanted = growRect(box, { top: 16 });
      if (wanted.width <= area.width && wanted.height <= area.height) reveal(wanted);
      else moveCamera(fitRect(wanted, size, propsRef.current.insets, cam.zoom, CANVAS_MIN_ZOOM));
    },
    showProposalCard: (id) => {
      const position = layout.cards[id];
      if (position) reveal({ x: position.x, y: position.y, width: CARD_WIDTH, height: heightOf(id) });
    },
    endPreview: settle,
    applyProposals: (proposals) => store.commit(layoutProposals(store.layout, proposals, sizeOf), "Tidy by topic"),
  }));

  // Pointer input.
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    // A press ends a wheel gesture at once: what it presses or drags is drawn sharp, and no
    // promoted layer is left for a drag to paint into.
    endGesture();
    const target = event.target as HTMLElement;
    if (rename && !target.closest("input")) finishRename(true);
    if (target.closest(".card.editing")) return;
    const cam = cameraRef.current;
    if (!cam) return;
    const origin = { x: event.clientX, y: event.clientY };
    if (previewRef.current && event.button === 0 && !spaceHeld) {
      const proposed = target.closest<HTMLElement>("[data-group-pill]")?.dataset.groupPill;
      const card = target.closest<HTMLElement>("[data-card-id]")?.dataset.cardId;
      const hit = proposed && proposalIds.has(proposed) ? proposed : card ? proposalOf.get(card) : undefined;
      if (hit) {
        props.onProposal?.(hit);
        return;
      }
    }
    if (event.button === 1 || (event.button === 0 && spaceHeld)) {
      event.preventDefault();
      spacePanned.current = true;
      capture(rootRef.current, event.pointerId);
      setInteractionBoth({ kind: "pan", origin, camera: cam, pointer: event.pointerId });
      return;
    }
    if (event.button !== 0) return;
    const pill = target.closest<HTMLElement>("[data-group-pill]");
    if (pill && !previewRef.current) {
      capture(rootRef.current, event.pointerId);
      setInteractionBoth({ kind: "group", id: pill.dataset.groupPill!, origin, delta: { x: 0, y: 0 }, active: false, pointer: event.pointerId });
      return;
    }
    const cardElement = target.closest<HTMLElement>("[data-card-id]");
    if (cardElement) {
      if (target.closest(INTERACTIVE)) return;
      const id = cardElement.dataset.cardId!;
      const additive = event.shiftKey || event.metaKey;
      let pending = selectionRef.current;
      if (additive) {
        pending = pending.includes(id) ? pending.filter((other) => other !== id) : [...pending, id];
        props.onSelect([...pending]);
      } else if (!pending.includes(id)) pending = [id];
      setFocusCard(id);
      if (pending.includes(id)) {
        capture(rootRef.current, event.pointerId);
        setInteractionBoth({ kind: "cards", ids: pending.filter((other) => store.layout.cards[other]), origin, delta: { x: 0, y: 0 }, active: false, pointer: event.pointerId, additive, card: id });
      }
      return;
    }
    const base = event.shiftKey || event.metaKey ? [...selectionRef.current] : [];
    rootRef.current?.focus({ preventScroll: true });
    capture(rootRef.current, event.pointerId);
    const box = rootRef.current!.getBoundingClientRect();
    const point = screenToBoard(cam, { x: origin.x - box.left, y: origin.y - box.top });
    setInteractionBoth({ kind: "marquee", origin: point, current: point, base, active: false, pointer: event.pointerId });
    (interactionRef.current as { screen?: Point }).screen = origin;
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!pointerOver && event.pointerType !== "touch") setPointerOver(true);
    const box = rootRef.current!.getBoundingClientRect();
    const cam = cameraRef.current;
    if (cam) pointer.current = screenToBoard(cam, { x: event.clientX - box.left, y: event.clientY - box.top });
    const current = interactionRef.current;
    if (!current || current.pointer !== event.pointerId || !cam) return;
    if (current.kind === "pan") {
      moveCamera(panCamera(current.camera, { x: event.clientX - current.origin.x, y: event.clientY - current.origin.y }));
      return;
    }
    if (current.kind === "marquee") {
      const screen = (current as { screen?: Point }).screen!;
      const active = current.active || Math.hypot(event.clientX - screen.x, event.clientY - screen.y) > THRESHOLD;
      const point = screenToBoard(cam, { x: event.clientX - box.left, y: event.clientY - box.top });
      const next = { ...current, current: point, active, screen } as Interaction;
      setInteractionBoth(next);
      if (active) {
        const rect = rectFromPoints(current.origin, point);
        const hit = positioned.filter((id) => rectsOverlap(cardRectOf(id)!, rect));
        props.onSelect([...new Set([...current.base, ...hit])]);
      }
      return;
    }
    const moved = { x: event.clientX - current.origin.x, y: event.clientY - current.origin.y };
    const active = current.active || Math.hypot(moved.x, moved.y) > THRESHOLD;
    const next = { ...current, active, delta: active ? { x: moved.x / cam.zoom, y: moved.y / cam.zoom } : current.delta };
    if (current.active) {
      // Once a drag is under way a move changes nothing but where the dragged cards (and a
      // dragged group's frame) stand: that goes straight to their elements instead of drawing
      // the whole board again. Drawing reads the latest move from the ref, so any render in
      // between puts them at the same place.
      interactionRef.current = next;
      moveDragged(next);
      return;
    }
    setInteractionBoth(next);
  };

  // The dragged elements and where they stand, found again after each render.
  const dragTargets = useRef<{ origin: Point; render: number; cards: HTMLElement[]; frame: [HTMLElement, Rect] | null } | null>(null);
  const moveDragged = (drag: Extract<Interaction, { kind: "cards" | "group" }>) => {
    const root = rootRef.current;
    if (!root) return;
    let targets = dragTargets.current;
    if (!targets || targets.origin !== drag.origin || targets.render !== renders.current) {
      const shown = drawnLayoutRef.current;
      const cards = [...root.querySelectorAll<HTMLElement>(".board-cards > li.dragging")];
      const group = drag.kind === "group" ? shown.groups.find((g) => g.id === drag.id) : undefined;
      const rect = group ? groupFrame(shown, group, sizeRef.current) : null;
      const element = rect ? root.querySelector<HTMLElement>(".board-zoom > .group-frame.dragging") : null;
      targets = dragTargets.current = { origin: drag.origin, render: renders.current, cards, frame: element && rect ? [element, rect] : null };
    }
    for (const element of targets.cards) element.style.transform = dragShift(drag.delta);
    if (targets.frame) {
      const [element, rect] = targets.frame;
      element.style.left = `${rect.x + drag.delta.x}px`;
      element.style.top = `${rect.y + drag.delta.y}px`;
    }
  };

  const endInteraction = (event: ReactPointerEvent<HTMLDivElement>, cancelled: boolean) => {
    const current = interactionRef.current;
    if (!current || current.pointer !== event.pointerId) return;
    setInteractionBoth(null);
    if (cancelled) return;
    if (current.kind === "cards") {
      if (current.active) {
        const moved = store.commit(moveCards(store.layout, current.ids, current.delta, sizeOf), current.ids.length === 1 ? "Move card" : "Move cards");
        if (moved) props.onAnnounce(plural(current.ids.length, "Moved the card", "Moved {count} cards"));
      } else if (!current.additive && !(selectionRef.current.length === 1 && selectionRef.current[0] === current.card)) {
        props.onSelect([current.card]);
        if (insets.right > 0) reveal(revealRectOf(current.card));
      }
    } else if (current.kind === "group") {
      if (current.active) {
        if (store.commit(moveGroup(store.layout, current.id, current.delta, sizeOf), "Move group")) props.onAnnounce("Moved the group");
      } else selectGroup(current.id);
    } else if (current.kind === "marquee" && !current.active) {
      props.onSelect(current.base);
      setFocusCard(null);
    }
  };

  const onDoubleClick = (event: React.MouseEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    if (previewRef.current || target.closest(".card.editing, [role='menu'], input, textarea")) return;
    const pill = target.closest<HTMLElement>("[data-group-pill]");
    if (pill) {
      startRename(pill.dataset.groupPill!);
      return;
    }
    const cardElement = target.closest<HTMLElement>("[data-card-id]");
    if (cardElement) {
      const card = cardsById.get(cardElement.dataset.cardId!);
      if (card) (props.onActivate ?? props.onOpen)?.(card);
      return;
    }
    if (props.onEmptyDouble) props.onEmptyDouble(event.clientX, event.clientY, worldAt(event.clientX, event.clientY));
  };

  const onWheel = useCallback(
    (event: WheelEvent) => {
      const cam = cameraRef.current;
      if (!cam) return;
      event.preventDefault();
      const zoom = event.ctrlKey || event.metaKey;
      gestureStep(zoom ? "zoom" : "pan");
      const box = rootRef.current!.getBoundingClientRect();
      const next = wheelCamera(cam, event, { x: event.clientX - box.left, y: event.clientY - box.top }, box.height, CANVAS_MIN_ZOOM);
      if (zoom || !panRenders(next)) drawLive(next);
      else moveCamera(next);
    },
    [moveCamera, drawLive, gestureStep, panRenders],
  );
  useEffect(() => {
    const element = rootRef.current!;
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, [onWheel]);

  // Space held pans; released without panning it toggles the focused card.
  useEffect(() => {
    const editable = (node: EventTarget | null) => node instanceof HTMLElement && node.closest("input, textarea, [contenteditable='true']") !== null;
    const down = (event: globalThis.KeyboardEvent) => {
      if (event.key !== " " || event.metaKey || event.ctrlKey || editable(event.target) || event.repeat) return;
      const active = document.activeElement;
      if (active && active !== document.body && !rootRef.current?.contains(active)) return;
      event.preventDefault();
      spacePanned.current = false;
      setSpaceHeld(true);
    };
    const up = (event: globalThis.KeyboardEvent) => {
      if (event.key !== " ") return;
      setSpaceHeld((held) => {
        if (held && !spacePanned.current) {
          const id = (document.activeElement as HTMLElement | null)?.dataset?.card;
          if (id) {
            const current = selectionRef.current;
            if (event.shiftKey) propsRef.current.onSelect([...new Set([...current, id])]);
            else propsRef.current.onSelect(current.includes(id) ? current.filter((other) => other !== id) : [id]);
          }
        }
        return false;
      });
    };
    const blur = () => setSpaceHeld(false);
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", blur);
    };
  }, []);

  const onCardKey = (card: CardRecord, event: KeyboardEvent<HTMLButtonElement>) => {
    const direction = DIRECTIONS[event.key];
    if (direction && (event.metaKey || event.ctrlKey)) return;
    if (direction && event.altKey) {
      event.preventDefault();
      if (!selectionRef.current.includes(card.id)) {
        selectionRef.current = [card.id];
        props.onSelect([card.id]);
      }
      const step = event.shiftKey ? 48 : 8;
      nudge(STEP[direction].x * step, STEP[direction].y * step);
      return;
    }
    if (direction) {
      event.preventDefault();
      const from = cardRectOf(card.id);
      if (!from) return;
      const items = positioned.filter((id) => id !== card.id).map((id) => ({ id, rect: cardRectOf(id)! }));
      const next = cardInDirection(from, items, direction);
      if (!next) return;
      props.onSelect(event.shiftKey ? [...new Set([...selectionRef.current, card.id, next])] : [next]);
      show(next);
      return;
    }
    if (event.key === "Enter") {
      event.preventDefault();
      props.onOpen?.(card);
    } else if (event.key === "Delete" || event.key === "Backspace") {
      event.preventDefault();
      const chosen = selectionRef.current.includes(card.id) ? selectionRef.current : [card.id];
      const removed = chosen.map((id) => cardsById.get(id)).filter((c): c is CardRecord => Boolean(c));
      const from = cardRectOf(card.id);
      props.onRemove?.(removed);
      props.onSelect([]);
      if (from) {
        const gone = new Set(chosen);
        const items = positioned.filter((id) => !gone.has(id)).map((id) => ({ id, rect: cardRectOf(id)! }));
        const next = (["right", "down", "left", "up"] as const).map((d) => cardInDirection(from, items, d)).find(Boolean);
        if (next) show(next);
        else setFocusCard(null);
      }
    } else if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      const rect = cardRectOf(card.id);
      const cam = cameraRef.current;
      const box = rootRef.current!.getBoundingClientRect();
      if (rect && cam) props.onMenu?.(card, box.left + (rect.x - cam.x) * cam.zoom + 16, box.top + (rect.y - cam.y) * cam.zoom + 24);
    }
  };

  const onPillKey = (group: Group, event: KeyboardEvent<HTMLElement>) => {
    if (event.key === "Enter" || event.key === "F2") {
      event.preventDefault();
      startRename(group.id);
    } else if (event.key === " ") {
      event.preventDefault();
      event.stopPropagation();
      selectGroup(group.id);
    } else if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
      props.onGroupMenu?.(group, box.left, box.bottom + 4);
    }
  };

  // Cards re-render only when what they show changes; their callbacks go through one stable
  // object that always reaches the latest handlers.
  const latestHandlers = useRef<ItemHandlers | null>(null);
  latestHandlers.current = {
    // Pictures at the size the card shows them, so that a frame uncovering a card paints them as
    // they are instead of scaling a large picture down.
    loadImage: (path, version) => store.thumbnailUrl(path, version, Math.round(THUMB_WIDTH * pixelRatio()), Math.round(THUMB_HEIGHT * pixelRatio())),
    editDone: (card, edit) => props.onEditDone?.(card, edit),
    keydown: onCardKey,
    focus: (card) => setFocusCard(card.id),
    menu: (card, mx, my) => props.onMenu?.(card, mx, my),
    fetch: (card) => (props.onFetch ? props.onFetch(card) : store.fetch(card)),
    dismiss: (card) => store.dismissFetch(card.id),
  };
  const itemHandlers = useMemo<ItemHandlers>(
    () => ({
      loadImage: (path, version) => latestHandlers.current!.loadImage(path, version),
      editDone: (card, edit) => latestHandlers.current!.editDone(card, edit),
      keydown: (card, event) => latestHandlers.current!.keydown(card, event),
      focus: (card) => latestHandlers.current!.focus(card),
      menu: (card, mx, my) => latestHandlers.current!.menu(card, mx, my),
      fetch: (card) => latestHandlers.current!.fetch(card),
      dismiss: (card) => latestHandlers.current!.dismiss(card),
    }),
    [],
  );

  // Drawing.
  const shown = cameraRef.current;
  const cam = shown ?? { x: 0, y: 0, zoom: 1 };
  const dragged = interaction?.kind === "cards" && interaction.active ? new Set(interaction.ids) : null;
  // The latest move of a drag, which pointer moves leave in the ref without a render.
  const latest = interactionRef.current;
  const dragDelta = latest && (latest.kind === "cards" || latest.kind === "group") && latest.active ? latest.delta : null;
  const groupDragged = interaction?.kind === "group" && interaction.active ? interaction.id : null;
  const groupDraggedCards = groupDragged ? new Set(layout.groups.find((g) => g.id === groupDragged)?.cards ?? []) : null;
  const always = new Set([...selection, ...(focusCard ? [focusCard] : []), ...(props.editing ? [props.editing] : []), ...(props.focusRequest ? [props.focusRequest.id] : [])]);
  // The drawn set keeps its identity while the camera moves within it, so that the card list
  // below is built again only when which cards are drawn (or what they show) changes. Cards under
  // the view join at once; the margin around it a slice per frame once no gesture is under way;
  // while a zoom lasts it holds still.
  const moving = gesture ?? (interaction?.kind === "pan" ? "pan" : null);
  // Nor under a drag or a marquee: each slice would render the board and mount cards in the
  // frames that move the dragged cards (the view holds still, so nothing comes under it).
  const sliced = !moving && !(interaction && interaction.kind !== "pan" && interaction.active);
  const drawnRef = useRef<ReadonlySet<string>>(new Set());
  const [, setDrawSlice] = useState(0);
  let drawPending = 0;
  if (size.width === 0) drawnRef.current = drawnRef.current.size ? new Set() : drawnRef.current;
  else if (moving !== "zoom") {
    const target = cardsToDraw(layout, heightOf, drawnArea(cam, size.width, size.height), always);
    const rectOf = (id: string) => ({ ...layout.cards[id]!, width: CARD_WIDTH, height: heightOf(id) });
    const step = stepDrawn(drawnRef.current, target, visibleRect(cam, size), rectOf, always, sliced ? DRAW_SLICE : 0);
    drawnRef.current = step.drawn;
    // While the view moves no slice is drawn, so no render is asked for one: it would only draw
    // the same set again (once after each card that came under the view). The gesture's end renders.
    drawPending = sliced ? step.pending : 0;
  }
  const drawn = drawnRef.current;
  holdOutside.current = () => {
    const root = rootRef.current;
    const at = cameraRef.current;
    if (!root || !at || size.width === 0) return;
    const view = growRect(visibleRect(at, size), HOLD_MARGIN / at.zoom);
    const groups = new Map(layout.groups.map((group) => [group.id, group]));
    const rectOf = (element: HTMLElement): Rect | null => {
      const card = element.dataset.measure;
      if (card) return layout.cards[card] ? { ...layout.cards[card]!, width: CARD_WIDTH, height: heightOf(card) } : null;
      const group = groups.get(element.dataset.groupFrame ?? "");
      return group ? groupFrame(layout, group, sizeOf) : null;
    };
    for (const element of root.querySelectorAll<HTMLElement>(".board-cards > li, .board-zoom > .group-frame")) {
      if (element.hidden || element.classList.contains("dragging") || element.contains(document.activeElement)) continue;
      const rect = rectOf(element);
      if (rect && !rectsOverlap(rect, view)) {
        element.hidden = true;
        held.current.push(element);
      }
    }
  };
  useEffect(() => {
    if (!drawPending) return;
    const request = requestAnimationFrame(() => setDrawSlice((n) => n + 1));
    return () => cancelAnimationFrame(request);
  }, [drawn, drawPending]);
  const unplaced = store.cards.filter((card) => !layout.cards[card.id]);

  const visibleArea = shown && size.width > 0 ? visibleRect(shown, size, insets) : null;
  const outside =
    store.loaded && visibleArea && positioned.length > 0 && !interaction && !positioned.some((id) => rectsOverlap(cardRectOf(id)!, visibleArea))
      ? positioned.length
      : 0;
  // The cards a pan step tests, as numbers gathered once per render on the first step after it
  // (rectangle objects for every card cost that step a few milliseconds).
  const cardBoxes = (cards: Layout["cards"], skip: ReadonlySet<string> | null): Float64Array => {
    const ids = Object.keys(cards).filter((id) => cardsById.has(id) && !skip?.has(id));
    const boxes = new Float64Array(ids.length * 3);
    ids.forEach((id, i) => {
      const position = cards[id]!;
      boxes[3 * i] = position.x;
      boxes[3 * i + 1] = position.y;
      boxes[3 * i + 2] = position.y + heightOf(id);
    });
    return boxes;
  };
  const shownCards = layout.cards;
  const placedCards = store.layout.cards;
  drawnFor.current = {
    outside,
    notice: store.loaded && positioned.length > 0 && !interaction,
    placed: positioned.length,
    boxes: null,
    gather: () => ({ undrawn: cardBoxes(shownCards, drawn), placed: cardBoxes(placedCards, null) }),
  };

  // The keyboard's tab stop.
  const tabStop = (() => {
    if (focusCard && layout.cards[focusCard] && cardsById.has(focusCard)) return focusCard;
    const selected = selection.find((id) => layout.cards[id]);
    if (selected) return selected;
    if (!visibleArea) return positioned[0] ?? null;
    let best: string | null = null;
    let distance = Infinity;
    for (const id of positioned) {
      const p = layout.cards[id]!;
      const d = Math.hypot(p.x - visibleArea.x, p.y - visibleArea.y);
      if (d < distance) [best, distance] = [id, d];
    }
    return best;
  })();

  const cardList = useMemo(() => {
    const onBoard = store.cards.filter((card) => layout.cards[card.id] && drawn.has(card.id));
    onBoard.sort((a, b) => layout.cards[a.id]!.y - layout.cards[b.id]!.y || layout.cards[a.id]!.x - layout.cards[b.id]!.x);
    if (dragged) onBoard.sort((a, b) => Number(dragged.has(a.id)) - Number(dragged.has(b.id)));
    const namedGroupOf = new Map<string, string>();
    for (const g of layout.groups) if (g.named) for (const id of g.cards) if (!namedGroupOf.has(id)) namedGroupOf.set(id, g.name);
    return (
      <ul className="board-cards" aria-label="Cards">
        {onBoard.map((card) => {
          const position = layout.cards[card.id]!;
          const follows = dragDelta && (dragged?.has(card.id) || groupDraggedCards?.has(card.id));
          return (
            <BoardItem
              key={card.id}
              card={card}
              x={position.x}
              y={position.y}
              shift={follows ? dragDelta : null}
              now={props.now}
              fetchState={store.fetches[card.id] ?? null}
              autoFetch={props.autoFetch}
              selected={selection.includes(card.id)}
              group={namedGroupOf.get(card.id) ?? null}
              badge={props.badgeFor?.(card) ?? null}
              tabStop={!previewing && card.id === tabStop}
              editing={props.editing === card.id}
              menu={Boolean(props.onMenu)}
              measureRef={measureRef}
              handlers={itemHandlers}
            />
          );
        })}
      </ul>
    );
  }, [drawn, store.cards, store.fetches, layout.cards, layout.groups, interaction, selection, tabStop, previewing, props.now, props.autoFetch, props.badgeFor, props.editing, props.onMenu, measureRef, itemHandlers]); // eslint-disable-line react-hooks/exhaustive-deps

  const marquee = interaction?.kind === "marquee" && interaction.active ? rectFromPoints(interaction.origin, interaction.current) : null;

  return (
    <CardTextFit.Provider value={textFit}>
      <div
        ref={rootRef}
        className={`board-canvas${spaceHeld ? " panning" : ""}${pointerOver && !(interaction && interaction.kind !== "pan" && interaction.active) ? " pointer-over" : ""}${gesture === "pan" ? " wheel-panning" : gesture === "zoom" ? " wheel-zooming" : ""}${settling ? " settling" : ""}${previewing ? " previewing" : ""}`}
        role="region"
        aria-label="Research canvas"
        aria-describedby="board-canvas-help"
        tabIndex={-1}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerLeave={() => setPointerOver(false)}
        onPointerUp={(event) => endInteraction(event, false)}
        onPointerCancel={(event) => endInteraction(event, true)}
        onDoubleClick={onDoubleClick}
        onDragStart={(event) => event.preventDefault()}
      >
        <p id="board-canvas-help" className="visually-hidden">
          Arrow keys move between cards. Option and an arrow key moves the selected cards. Space selects a card. Enter opens it. Double-click a card to
          edit its text or note.
        </p>
        <div ref={gridRef} className="board-grid" aria-hidden="true" />
        <div ref={layerRef} className="board-layer" style={{ transform: boardShift(cam) }}>
          <div ref={zoomRef} className="board-zoom" style={{ transform: boardScale(cam) }}>
            {layout.groups.map((group) => {
              const frame = groupFrame(layout, group, sizeOf);
              if (!frame || !group.cards.some((id) => layout.cards[id])) return null;
              const count = group.cards.filter((id) => layout.cards[id]).length;
              const name = group.name || "Untitled group";
              const shift = groupDragged === group.id && dragDelta ? dragDelta : { x: 0, y: 0 };
              const proposed = proposalIds.has(group.id);
              const cardsWord = `${count} ${count === 1 ? "card" : "cards"}`;
              return (
                <div
                  key={group.id}
                  data-group-frame={group.id}
                  className={`group-frame${groupDragged === group.id ? " dragging" : ""}${proposed ? " proposed" : ""}`}
                  style={{ left: frame.x + shift.x, top: frame.y + shift.y, width: frame.width, height: frame.height }}
                >
                  {rename?.id === group.id ? (
                    <input
                      className="group-rename"
                      aria-label="Group name"
                      placeholder="Name this group"
                      maxLength={80}
                      autoFocus
                      value={rename.value}
                      onFocus={(event) => event.target.select()}
                      onChange={(event) => setRename({ id: group.id, value: event.target.value })}
                      onKeyDown={(event) => {
                        if (event.key === "Enter") finishRename(true);
                        else if (event.key === "Escape") {
                          event.stopPropagation();
                          finishRename(false);
                        }
                      }}
                      onBlur={() => finishRename(true)}
                    />
                  ) : (
                    <div
                      className="group-pill"
                      role="button"
                      tabIndex={0}
                      data-group-pill={group.id}
                      aria-label={proposed ? `Proposed group ${name}, ${cardsWord}. Edit it in the Tidy panel.` : `${name}, group of ${cardsWord}`}
                      title={proposed ? undefined : "Drag to move the group. Double-click to rename it."}
                      style={{ maxWidth: frame.width - 32 }}
                      onKeyDown={(event) => {
                        if (!proposed) onPillKey(group, event);
                        else if (event.key === "Enter" || event.key === " ") {
                          event.preventDefault();
                          props.onProposal?.(group.id);
                        }
                      }}
                      onContextMenu={(event) => {
                        event.preventDefault();
                        if (!previewing) props.onGroupMenu?.(group, event.clientX, event.clientY);
                      }}
                    >
                      {name}
                    </div>
                  )}
                </div>
              );
            })}
            {cardList}
            {props.draft ? (
              <div className="board-card draft" style={{ transform: `translate(${props.draft.at.x}px, ${props.draft.at.y}px)` }}>
                <DraftCard kind={props.draft.kind} created={props.draft.created} text={props.draft.text ?? ""} now={props.now} onDone={(edit) => props.onDraftDone?.(edit)} />
              </div>
            ) : null}
            {marquee ? <div className="marquee" style={{ left: marquee.x, top: marquee.y, width: marquee.width, height: marquee.height }} /> : null}
          </div>
        </div>
        <ul className="board-unplaced" aria-hidden="true">
          {unplaced.map((card) => (
            <li key={card.id} className="board-card" data-measure={card.id} ref={measureRef}>
              <CardView card={card} now={props.now} tabindex={-1} loadImage={() => null} />
            </li>
          ))}
        </ul>
        {outside ? (
          <div className="board-outside" role="status">
            {outsideNotice(outside)}
            <button type="button" onClick={fitAll}>
              Show everything
            </button>
          </div>
        ) : null}
      </div>
    </CardTextFit.Provider>
  );
});

function gridBackground(pattern: GridPattern): { backgroundSize: string; backgroundPosition: string } {
  return { backgroundSize: `${pattern.spacing}px ${pattern.spacing}px`, backgroundPosition: `${pattern.x}px ${pattern.y}px` };
}

type GridStyle = Record<"left" | "top" | "width" | "height" | "transform" | "backgroundSize" | "backgroundPosition", string>;

interface PanCheck {
  outside: number;
  notice: boolean;
  placed: number;
  // Left edge, top and bottom of each card not drawn and of each placed card.
  boxes: { undrawn: Float64Array; placed: Float64Array } | null;
  gather(): { undrawn: Float64Array; placed: Float64Array };
}

function anyCardUnder(boxes: Float64Array, view: Rect): boolean {
  const right = view.x + view.width;
  const bottom = view.y + view.height;
  for (let i = 0; i < boxes.length; i += 3) {
    const x = boxes[i]!;
    if (x < right && x + CARD_WIDTH > view.x && boxes[i + 1]! < bottom && boxes[i + 2]! > view.y) return true;
  }
  return false;
}

interface ItemHandlers {
  loadImage(path: string, version: string): Promise<string | null> | null;
  editDone(card: CardRecord, edit: TextEdit | null): void;
  keydown(card: CardRecord, event: KeyboardEvent<HTMLButtonElement>): void;
  focus(card: CardRecord): void;
  menu(card: CardRecord, x: number, y: number): void;
  fetch(card: CardRecord): void;
  dismiss(card: CardRecord): void;
}

interface BoardItemProps {
  card: CardRecord;
  x: number;
  y: number;
  // How far a drag under way has taken the card from its place.
  shift: Point | null;
  now: Date;
  fetchState: FetchState | null;
  autoFetch: boolean;
  selected: boolean;
  group: string | null;
  badge: string | null;
  tabStop: boolean;
  editing: boolean;
  menu: boolean;
  measureRef(element: HTMLElement | null): void | (() => void);
  handlers: ItemHandlers;
}

// A card's place is its margin in the one cell all cards share (see the board's CSS); a drag moves
// the dragged cards by a transform on top of it.
const dragShift = (delta: Point) => `translate(${delta.x}px, ${delta.y}px)`;

const BoardItem = memo(function BoardItem(props: BoardItemProps) {
  const { card, handlers } = props;
  return (
    <li
      className={`board-card${props.shift ? " dragging" : ""}`}
      data-measure={card.id}
      ref={props.measureRef}
      style={{ marginLeft: props.x, marginTop: props.y, transform: props.shift ? dragShift(props.shift) : undefined }}
    >
      <CardView
        card={card}
        now={props.now}
        fetchState={props.fetchState}
        autoFetch={props.autoFetch}
        selected={props.selected}
        selectable
        group={props.group}
        badge={props.badge}
        tabindex={props.tabStop ? 0 : -1}
        editing={props.editing}
        loadImage={handlers.loadImage}
        onEditDone={(edit) => handlers.editDone(card, edit)}
        onKeydown={(event) => handlers.keydown(card, event)}
        onFocus={() => handlers.focus(card)}
        onMenu={props.menu ? (mx, my) => handlers.menu(card, mx, my) : undefined}
        onFetch={() => handlers.fetch(card)}
        onDismissFetch={() => handlers.dismiss(card)}
      />
    </li>
  );
});

function DraftCard({ kind, created, text, now, onDone }: { kind: "note" | "quote"; created: string; text?: string; now: Date; onDone(edit: TextEdit | null): void }) {
  const card = useMemo(() => placeholderCard(kind, created, text), [kind, created, text]);
  return <CardView card={card} now={now} editing loadImage={() => null} onEditDone={onDone} />;
}
