// The page of one research space: the board (canvas or graph) under a floating toolbar, the
// panel of the selection, the add menu, card menus, the connect dialog, zoom and a live region.
// Both the main window and the research window show it; they differ only in the props.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { failureText } from "../../bridge";
import type { CaptureItem } from "../../capture/links";
import { normalizeLink } from "../../capture/links";
import { takeOutOfGroups, type SizeOf } from "../board/arrangement";
import { estimatedHeight } from "../board/canvasModel";
import { canCite } from "../cards/citation";
import { draftFromText, isTextCard, textCardChanges, timestampNow, type TextEdit } from "../cards/records";
import { cardTitle, type SortMode } from "../cards/words";
import { cardConnections, connectCards, disconnectCards, ignoredPairs, ignorePair, pairKey, setConnectionNote } from "../connections";
import { platformModel, type TopicModel } from "../../topics/api";
import { CardIndex, modelText } from "../../topics/cardIndex";
import type { TopicIndex } from "../../topics/engine";
import { addTopic, connectionReason, proposeConnections, proposeConnectionsFor, sharedTopics, similarCards, suggestTopics, type ConnectionProposal } from "../../topics/suggestions";
import { dropProposal, renameProposal, takeOutOfProposal, tidyCandidates, TidyFlow, unsortedText, type TidyView } from "../../topics/tidy";
import { TidyPanel } from "../../topics/TidyPanel";
import type { ResearchStore } from "../store";
import type { CardView as CardRecord, Group, Point } from "../types";
import { BoardCanvas, type BoardCanvasHandle } from "./BoardCanvas";
import { CardPanel, type PanelGraph } from "./CardPanel";
import { ConnectDialog } from "./ConnectDialog";
import { GraphView, type GraphViewHandle } from "./GraphView";
import { announcedTitle, PasteGate, thingsKept } from "./words";
import "./research.css";
import { FILE_EXTENSIONS } from "./fileExtensions";

export interface ResearchViewProps {
  store: ResearchStore;
  title: string;
  crumb?: string;
  space?: { current: "project" | "library"; onChoose(space: "project" | "library"): void } | null;
  libraryIds?: ReadonlySet<string> | null;
  projectLinks?: ReadonlySet<string> | null;
  sidebar?: { pressed: boolean; title: string; onToggle(): void } | null;
  popOut?: { label: string; back?: boolean; run(): void } | null;
  pasteKeys?: string;
  captureKeys?: string | null;
  revealLabel?: string;
  citing?: string | null;
  // A card to select and show once it has a place, e.g. after a capture's "Show".
  focusRequest?: { id: string } | null;
  autoFetch?: boolean;
  onAddToLibrary?(cards: CardRecord[]): void;
  onAddToProject?(cards: CardRecord[]): void;
  onPaste?(items: CaptureItem[] | null): void;
  onDrop?(items: CaptureItem[]): void;
  onAdd?(items: CaptureItem[]): void;
  onOpen?(card: CardRecord): void;
  onOpenFile?(card: CardRecord): void;
  onPreview?(card: CardRecord): void;
  onRead?(card: CardRecord): void;
  onRemove?(cards: CardRecord[]): void;
  onCopyLink?(card: CardRecord): void;
  onReveal?(card: CardRecord): void;
  onCite?(card: CardRecord): void;
  onNotice?(text: string, actions?: { label: string; run(): void }[]): void;
  pickFiles?(): Promise<string[] | null>;
  // The topic index of a store and the on-device model (only on a Mac); tests hand in their own.
  makeCardIndex?(store: ResearchStore): CardIndex;
  model?: TopicModel | null;
  // Where the Zotero sync plugs in its status of the space.
  zoteroStatus?: ReactNode;
  leading?: ReactNode;
  tools?: ReactNode;
  children?: ReactNode;
}

type Menu =
  | { kind: "card"; card: CardRecord; x: number; y: number }
  | { kind: "sort"; x: number; y: number }
  | { kind: "group"; group: Group; x: number; y: number };

interface AddMenu {
  x: number;
  y: number;
  world: Point | null;
  link: boolean;
  returnTo: HTMLElement | null;
}

const ADD_ENTRIES = [
  ["note", "Note", "Write something down"],
  ["link", "Link...", "Keep a web page"],
  ["quote", "Quote or text", "A passage, with its source if you like"],
  ["file", "File...", "A PDF or an image"],
] as const;

const SORTS: [SortMode | undefined, string, string][] = [
  [undefined, "Align", "Line the cards up in a grid, keeping their order."],
  ["created", "Sort by date added", "Newest cards first."],
  ["title", "Sort by title", "From A to Z."],
  ["kind", "Sort by kind", "Links, PDFs and files, images, then text."],
];

const isEditable = (target: EventTarget | null) =>
  target instanceof HTMLElement && target.closest("input, textarea, select, [contenteditable='true']") !== null;

// A value that changes with every zoomed frame, for the one element that shows it: following
// it in the research view itself would render the whole view again per frame.
class Watched {
  private readonly listeners = new Set<() => void>();
  constructor(public value: number) {}
  set = (value: number) => {
    if (value === this.value) return;
    this.value = value;
    for (const listener of [...this.listeners]) listener();
  };
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
}

// Written straight to its element: a render per zoomed frame, however small, was a commit of
// the page each frame.
function ZoomPercent({ zoom }: { zoom: Watched }) {
  const element = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    // One text node, changed in place.
    const text = element.current!.appendChild(document.createTextNode(""));
    const show = () => {
      const shown = `${Math.round(zoom.value * 100)}%`;
      if (text.nodeValue !== shown) text.nodeValue = shown;
    };
    show();
    const unsubscribe = zoom.subscribe(show);
    return () => {
      unsubscribe();
      text.remove();
    };
  }, [zoom]);
  return <span ref={element} />;
}

export function ResearchView(props: ResearchViewProps) {
  const { store } = props;
  useSyncExternalStore(store.subscribe, () => store.version);
  const library = props.space?.current === "library" || store.library;
  const [selection, setSelection] = useState<string[]>([]);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [addMenu, setAddMenu] = useState<AddMenu | null>(null);
  const [draft, setDraft] = useState<{ kind: "note" | "quote"; created: string; at: Point; graph: Point | null; text?: string } | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [connecting, setConnecting] = useState<CardRecord | null>(null);
  const zoom = useMemo(() => new Watched(1), []);
  const [problemsOpen, setProblemsOpen] = useState(false);
  const [now, setNow] = useState(() => new Date());
  const [live, setLive] = useState("");
  const [noteFocus, setNoteFocus] = useState<{ id: string } | null>(null);
  const [dragging, setDragging] = useState(0);
  const canvas = useRef<BoardCanvasHandle>(null);
  const graph = useRef<GraphViewHandle>(null);
  const paste = useRef(new PasteGate());
  const sortClosed = useRef(-Infinity);
  const mode = store.mode;
  const cards = store.cards;
  const autoFetch = props.autoFetch ?? true;
  const tidyButton = useRef<HTMLButtonElement>(null);
  const model = props.model === undefined ? platformModel() : props.model;
  const suggestedLabel = model ? "Suggested on this Mac" : "Suggested on this computer";
  const [proposalFocus, setProposalFocus] = useState<string | null>(null);

  // The topic index of the store's cards, rebuilt once per burst of card changes.
  const [cardIndex, setCardIndex] = useState<CardIndex | null>(null);
  useEffect(() => {
    const made = props.makeCardIndex?.(store) ?? new CardIndex({ project: store.project, cards: () => store.cards, model });
    setCardIndex(made);
    return () => made.dispose();
  }, [store]); // eslint-disable-line react-hooks/exhaustive-deps
  const subscribeIndex = useCallback(
    (changed: () => void) => {
      const off = cardIndex?.subscribe(changed);
      return () => void off?.();
    },
    [cardIndex],
  );
  const topicIndex: TopicIndex | null = useSyncExternalStore(subscribeIndex, () => cardIndex?.index ?? null);
  useEffect(() => {
    if (cardIndex && store.loaded) cardIndex.refresh();
  }, [cardIndex, store.loaded, cards]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 30_000);
    return () => clearInterval(timer);
  }, []);

  const announce = useCallback((text: string) => {
    setLive("");
    requestAnimationFrame(() => setLive(text));
  }, []);
  const notice = (text: string, actions?: { label: string; run(): void }[]) => props.onNotice?.(text, actions);

  // Ids that leave the store leave the selection.
  useEffect(() => {
    setSelection((current) => {
      const kept = current.filter((id) => store.find(id));
      return kept.length === current.length ? current : kept;
    });
  }, [cards, store]);

  const linked = (card: CardRecord) =>
    library ? Boolean(props.projectLinks?.has(card.id)) : Boolean(card.library) && (!props.libraryIds || props.libraryIds.has(card.library!));
  const badgeFor = (card: CardRecord) => (linked(card) ? (library ? "In this project" : "In the library") : null);
  const sizeOf: SizeOf = (id) => ({ width: 224, height: estimatedHeight(store.find(id)) });

  const undo = () => {
    const label = store.undo();
    announce(label ? `Undid: ${label.toLowerCase()}` : "Nothing to undo");
  };
  const redo = () => {
    const label = store.redo();
    announce(label ? `Redid: ${label.toLowerCase()}` : "Nothing to redo");
  };

  const board = () => (mode === "graph" ? graph.current : canvas.current);

  // Tidy by topic: the flow proposes, the canvas previews and applies.
  const shownShape = useRef("");
  const latest = useRef({ store, cardIndex, announce, notice, undo });
  latest.current = { store, cardIndex, announce, notice, undo };
  const flow = useMemo(
    () =>
      new TidyFlow({
        layout: () => latest.current.store.layout,
        cardIds: () => latest.current.store.cards.map((card) => card.id),
        propose: (ids) => {
          const { store: current, cardIndex: index } = latest.current;
          if (!index) throw new Error("The topic index isn't ready yet.");
          return index.propose(ids.map((id) => current.find(id)).filter((card): card is CardRecord => Boolean(card)));
        },
        // A rename redraws the pill only; the camera moves when the groups' cards change.
        showProposals: (proposals) => {
          const shape = JSON.stringify(proposals.map((p) => [p.id, p.cards]));
          if (shape === shownShape.current) return;
          shownShape.current = shape;
          requestAnimationFrame(() => canvas.current?.showProposals(proposals));
        },
        endPreview: () => {
          shownShape.current = "";
          canvas.current?.endPreview();
        },
        applyProposals: (proposals) => {
          shownShape.current = "";
          return canvas.current?.applyProposals(proposals) ?? false;
        },
        announce: (text) => latest.current.announce(text),
        notice: (text, withUndo) => latest.current.notice(text, withUndo ? [{ label: "Undo", run: () => latest.current.undo() }] : undefined),
      }),
    [store],
  );
  const subscribeTidy = useCallback((changed: () => void) => {
    const off = flow.subscribe(changed);
    return () => void off();
  }, [flow]);
  const tidy: TidyView | null = useSyncExternalStore(subscribeTidy, () => flow.view);
  useEffect(() => () => flow.cancel(), [flow]);
  const pendingTidy = useRef(false);
  const startTidy = () => {
    if (!cardIndex || tidy?.status === "working") return;
    setSelection([]);
    setMenu(null);
    setProposalFocus(null);
    if (mode === "graph") {
      pendingTidy.current = true;
      switchMode("canvas");
      return;
    }
    void flow.start();
  };
  // Started from the graph: once the canvas is there.
  useEffect(() => {
    if (!pendingTidy.current || mode !== "canvas" || !canvas.current) return;
    pendingTidy.current = false;
    void flow.start();
  });
  const closeTidy = (apply: boolean) => {
    if (apply) flow.apply();
    else flow.cancel();
    requestAnimationFrame(() => tidyButton.current?.focus());
  };

  const switchMode = (next: "canvas" | "graph") => {
    if (next === mode) return;
    if (flow.view) flow.cancel();
    store.setMode(next);
    announce(next === "graph" ? "Graph view. Lines show connections between cards." : "Canvas view");
  };

  // Editing and drafts.
  const activate = (card: CardRecord) => {
    if (isTextCard(card)) setEditing(card.id);
    else {
      setSelection([card.id]);
      setNoteFocus({ id: card.id });
    }
  };

  const finishEdit = (card: CardRecord, edit: TextEdit | null) => {
    setEditing(null);
    if (edit) {
      const changes = textCardChanges(card, edit);
      const emptied = changes && ((card.kind === "note" && changes.note === "") || (card.kind === "quote" && changes.quote === ""));
      if (emptied) {
        notice(card.kind === "note" ? "Kept the earlier text. To remove the note, choose Remove." : "Kept the earlier text. To remove the card, choose Remove.");
      } else if (changes) {
        store.edit(card, changes, "Edit text");
        announce("Saved the text. Undo takes it back.");
      }
    }
    requestAnimationFrame(() => board()?.show(card.id));
  };

  const startDraft = (kind: "note" | "quote", world: Point | null, text = "") => {
    const height = kind === "quote" ? 190 : 150;
    if (mode === "graph") {
      const at = world ?? graph.current?.centerSpot() ?? { x: 0, y: 0 };
      setDraft({ kind, created: timestampNow(), at: { x: at.x - 112, y: at.y - 26 }, graph: at, text });
      return;
    }
    const spot = canvas.current?.spotFor(world, height) ?? { x: 0, y: 0 };
    canvas.current?.revealSpot(spot, height);
    setDraft({ kind, created: timestampNow(), at: spot, graph: null, text });
  };

  const finishDraft = (edit: TextEdit | null) => {
    const current = draft;
    setDraft(null);
    if (!current || !edit) return;
    const made = draftFromText(current.kind, edit);
    const noun = current.kind === "note" ? "note" : "card";
    if (!made) {
      announce(`Discarded the empty ${noun}`);
      return;
    }
    let position: { x: number; y: number; graph?: Point } = current.at;
    if (current.graph) {
      const spot = canvas.current?.spotFor(null, current.kind === "quote" ? 140 : 120) ?? { x: 0, y: 0 };
      position = { ...spot, graph: { x: Math.round(current.graph.x), y: Math.round(current.graph.y) } };
    }
    store.createAt(made, position).then(
      (card) => {
        announce(`Added the ${noun}`);
        requestAnimationFrame(() => board()?.show(card.id));
      },
      (error) => {
        notice(`Couldn't add the ${noun}`);
        announce(failureText(error));
      },
    );
  };

  // Adding.
  const openAddMenu = (x: number, y: number, world: Point | null, returnTo: HTMLElement | null) => {
    setMenu(null);
    setAddMenu({
      x: Math.max(8, Math.min(x, window.innerWidth - 256)),
      y: Math.max(8, Math.min(y, window.innerHeight - 8 - 220)),
      world,
      link: false,
      returnTo,
    });
  };
  const closeAddMenu = (refocus: boolean) => {
    const returnTo = addMenu?.returnTo;
    setAddMenu(null);
    if (refocus) returnTo?.focus();
  };
  const placeAt = (world: Point | null) => {
    if (mode === "graph") return;
    if (world) canvas.current?.placeNextAtWorld(world);
    else canvas.current?.placeNextInView();
  };

  const chooseAdd = async (entry: (typeof ADD_ENTRIES)[number][0]) => {
    const current = addMenu;
    if (!current) return;
    if (entry === "link") {
      setAddMenu({ ...current, link: true });
      return;
    }
    if (entry === "file") {
      let paths: string[] | null;
      try {
        paths = (await props.pickFiles?.()) ?? null;
      } catch {
        notice("Couldn't open the file picker");
        setAddMenu(null);
        return;
      }
      setAddMenu(null);
      if (!paths || paths.length === 0) return;
      placeAt(current.world);
      props.onAdd?.(paths.map((path) => ({ type: "path", name: path.split("/").at(-1) ?? path, size: 0, path })));
      return;
    }
    setAddMenu(null);
    startDraft(entry, current.world);
  };

  const addLink = (url: string) => {
    const current = addMenu;
    setAddMenu(null);
    placeAt(current?.world ?? null);
    props.onAdd?.([{ type: "link", url }]);
  };

  // Fetch again and connections.
  const refetch = async (card: CardRecord) => {
    const title = announcedTitle(card);
    announce(`Fetching ${title} again`);
    if (await store.refetch(card)) {
      announce(`Fetched "${title}" again. Undo brings back the earlier version.`);
      notice(`Fetched "${title}" again`, [{ label: "Undo", run: undo }]);
    } else announce(`Couldn't fetch ${title} again`);
  };

  const connect = (first: CardRecord, second: CardRecord) => {
    setConnecting(null);
    if (!store.relink(connectCards(first, second), "Connect cards")) return;
    const text = `Connected "${announcedTitle(first)}" and "${announcedTitle(second)}"`;
    announce(`${text}. Undo takes it back.`);
    notice(text, [{ label: "Undo", run: undo }]);
  };

  const selected = selection.map((id) => store.find(id)).filter((card): card is CardRecord => Boolean(card));
  const removeCards = (chosen: CardRecord[]) => props.onRemove?.(chosen);

  // Keyboard on the window.
  useEffect(() => {
    const keydown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || menu || addMenu || connecting) return;
      if (document.querySelector("[role='dialog'][aria-modal='true']")) return;
      const text = isEditable(event.target);
      const ctrl = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (tidy) {
        if (event.key === "Escape") {
          event.preventDefault();
          closeTidy(false);
        } else if (ctrl && ["=", "+", "-", "0", "1"].includes(key)) {
          event.preventDefault();
          if (key === "-") canvas.current?.zoomBy(0.8);
          else if (key === "0") canvas.current?.fitAll();
          else if (key === "1") canvas.current?.actualSize();
          else canvas.current?.zoomBy(1.25);
        } else if (ctrl && ["z", "y", "a", "g"].includes(key) && !text) event.preventDefault();
        return;
      }
      if (ctrl && key === "v" && !event.shiftKey && !event.altKey && !text) {
        paste.current.keyboard();
        canvas.current?.placeNextAtPointer();
        props.onPaste?.(null);
        return;
      }
      if (text) return;
      const handled = () => event.preventDefault();
      if (ctrl && key === "z") {
        handled();
        if (event.shiftKey) redo();
        else undo();
      } else if (ctrl && key === "y") {
        handled();
        redo();
      } else if (ctrl && key === "a") {
        handled();
        if (mode === "graph") setSelection(store.cards.map((card) => card.id));
        else canvas.current?.selectAll();
      } else if (ctrl && key === "g" && mode === "canvas") {
        handled();
        if (event.shiftKey) canvas.current?.ungroupSelection();
        else canvas.current?.groupSelection();
      } else if (ctrl && (key === "=" || key === "+")) {
        handled();
        board()?.zoomBy(1.25);
      } else if (ctrl && key === "-") {
        handled();
        board()?.zoomBy(0.8);
      } else if (ctrl && key === "0") {
        handled();
        board()?.fitAll();
      } else if (ctrl && key === "1") {
        handled();
        board()?.actualSize();
      } else if (event.key === "Escape" && selection.length > 0) {
        handled();
        const first = selection[0]!;
        setSelection([]);
        board()?.show(first);
      } else if ((event.key === "Delete" || event.key === "Backspace") && selected.length > 0) {
        if ((event.target as HTMLElement | null)?.closest?.("[data-card]")) return;
        handled();
        removeCards(selected);
      }
    };
    const onPaste = (event: ClipboardEvent) => {
      if (isEditable(event.target) || menu || addMenu || connecting) return;
      if (!paste.current.event()) return;
      const items = clipboardItems(event.clipboardData);
      if (items.length === 0) return;
      event.preventDefault();
      canvas.current?.placeNextAtPointer();
      props.onPaste?.(items);
    };
    window.addEventListener("keydown", keydown);
    window.addEventListener("paste", onPaste);
    return () => {
      window.removeEventListener("keydown", keydown);
      window.removeEventListener("paste", onPaste);
    };
  });

  const count = cards.length;
  const ready = store.loaded && !store.loadError;
  const panelOpen = selected.length > 0 && !tidy;
  const insets = { top: 64, bottom: 64, left: 0, right: panelOpen || tidy ? 412 : 0 };
  const connections = useMemo(() => cardConnections(cards), [cards]);
  const unsorted = useMemo(() => tidyCandidates(store.layout, cards.map((card) => card.id)).length, [store.layout.cards, store.layout.groups, cards]); // eslint-disable-line react-hooks/exhaustive-deps
  const ignored = useMemo(() => ignoredPairs(store.layout), [store.layout.ignoredLinks]); // eslint-disable-line react-hooks/exhaustive-deps
  const single = selected.length === 1 ? selected[0]! : null;

  // Suggested connections of the graph: the space's best pairs, then the selected card's own.
  const suggestions = useMemo((): ConnectionProposal[] => {
    if (!topicIndex || mode !== "graph") return [];
    const connected = new Set(connections.map((c) => c.key));
    const exists = (p: ConnectionProposal) => Boolean(store.find(p.a) && store.find(p.b));
    const shown = proposeConnections(topicIndex).filter((p) => !connected.has(p.key) && !ignored.has(p.key) && exists(p));
    if (single) {
      const keys = new Set(shown.map((p) => p.key));
      for (const p of proposeConnectionsFor(topicIndex, single.id, { connected, ignored })) if (!keys.has(p.key) && exists(p)) shown.push(p);
    }
    return shown;
  }, [topicIndex, mode, connections, ignored, single?.id, cards]); // eslint-disable-line react-hooks/exhaustive-deps

  const topicSuggestions = useMemo(() => {
    if (!topicIndex || !single) return [];
    const declined = (store.layout.ignoredTopics as Record<string, unknown> | undefined)?.[single.id];
    const group = store.layout.groups.find((g) => g.named && g.name && g.cards.includes(single.id))?.name;
    return suggestTopics(topicIndex, single.id, single.topics, { ignored: Array.isArray(declined) ? declined.filter((t) => typeof t === "string") : [], group });
  }, [topicIndex, single, store.layout.groups, store.layout.ignoredTopics]); // eslint-disable-line react-hooks/exhaustive-deps

  const suggestTopic = (topic: string, accepted: boolean) => {
    if (!single) return;
    if (accepted) {
      store.update(single, { topics: addTopic(single.topics, topic) }).then(
        () => announce(`Added the topic ${topic}`),
        () => undefined,
      );
      return;
    }
    const current = (store.layout.ignoredTopics ?? {}) as Record<string, string[]>;
    store.adjust({ ...store.layout, ignoredTopics: { ...current, [single.id]: [...(Array.isArray(current[single.id]) ? current[single.id]! : []), topic] } });
    announce(`Ignored the suggested topic ${topic}`);
  };

  const disconnect = (first: CardRecord, second: CardRecord) => {
    if (!store.relink(disconnectCards(first, second), "Disconnect cards")) return;
    const text = `Disconnected "${announcedTitle(second)}"`;
    announce(`${text}. Undo puts the connection back.`);
    notice(text, [{ label: "Undo", run: undo }]);
  };
  const ignoreSuggestion = (first: CardRecord, second: CardRecord) => {
    if (store.commit(ignorePair(store.layout, first.id, second.id), "Ignore suggestion"))
      announce(`Ignored the suggestion to connect ${announcedTitle(second)}. Undo brings it back.`);
  };

  // On a Mac the model words the reason of each of the selected card's suggestions, one pass at
  // a time; a pass ends when the index is replaced, and a failed answer keeps the computed one.
  const reasons = useRef(new Map<string, string | null>());
  const [, setReasonsSeen] = useState(0);
  useEffect(() => {
    if (!model || mode !== "graph" || !single || !topicIndex || !cardIndex) return;
    let stopped = false;
    void (async () => {
      for (;;) {
        const missing = suggestions.filter((p) => (p.a === single.id || p.b === single.id) && !reasons.current.has(p.key));
        if (missing.length === 0) return;
        for (const p of missing) {
          const pair = [store.find(p.a), store.find(p.b)];
          if (!pair[0] || !pair[1]) {
            reasons.current.set(p.key, null);
            continue;
          }
          const [first, second] = cardIndex.sources(pair as CardRecord[]).map(modelText);
          const answer = await model.linkReason(first!, second!).catch(() => null);
          if (stopped) return;
          reasons.current.set(p.key, typeof answer === "string" && answer ? answer : null);
          setReasonsSeen((n) => n + 1);
        }
      }
    })();
    return () => {
      stopped = true;
    };
  }, [model, mode, single?.id, topicIndex, cardIndex, suggestions]); // eslint-disable-line react-hooks/exhaustive-deps

  const panelGraph = ((): PanelGraph | undefined => {
    if (mode !== "graph" || !single) return undefined;
    const connected = connections
      .filter((c) => c.a === single.id || c.b === single.id)
      .flatMap((c) => {
        const other = store.find(c.a === single.id ? c.b : c.a);
        return other ? [{ card: other, note: c.note }] : [];
      });
    const suggested = suggestions
      .filter((p) => p.a === single.id || p.b === single.id)
      .flatMap((p) => {
        const other = store.find(p.a === single.id ? p.b : p.a);
        return other ? [{ card: other, reason: reasons.current.get(p.key) ?? connectionReason(p.terms, sharedTopics(single, other)) }] : [];
      });
    return {
      connected,
      suggested,
      onNote: (other, note) => store.relink(setConnectionNote(single, other, note), "Edit why they belong together", `note:${pairKey(single.id, other.id)}`),
      onDisconnect: (other) => disconnect(single, other),
      onConnect: (other) => connect(single, other),
      onIgnore: (other) => ignoreSuggestion(single, other),
    };
  })();

  const cardMenuEntries = (card: CardRecord) => {
    const inSelection = selection.includes(card.id) && selection.length > 1;
    const targets = inSelection ? selected : [card];
    const entries: { label: string; run(): void; disabled?: boolean }[] = [];
    entries.push({ label: isTextCard(card) ? "Edit text" : "Edit note", run: () => activate(card) });
    if (card.url) entries.push({ label: "Open page", run: () => props.onOpen?.(card) });
    else if (card.file) entries.push({ label: card.kind === "pdf" || card.kind === "image" ? "Preview" : "Open", run: () => props.onOpen?.(card) });
    if (card.page) entries.push({ label: "Read the saved copy", run: () => props.onRead?.(card) });
    if (canCite(card) && props.onCite) entries.push({ label: "Cite in the paper", run: () => props.onCite!(card) });
    if (count > 1) entries.push({ label: "Connect to...", run: () => setConnecting(card) });
    if (library && props.onAddToProject && !linked(card))
      entries.push({ label: targets.length > 1 ? `Add ${targets.length} cards to this project` : "Add to this project", run: () => props.onAddToProject!(targets) });
    if (!library && props.onAddToLibrary && !linked(card))
      entries.push({ label: targets.length > 1 ? `Add ${targets.length} cards to the library` : "Add to library", run: () => props.onAddToLibrary!(targets) });
    if (card.url && props.onCopyLink) entries.push({ label: "Copy link", run: () => props.onCopyLink!(card) });
    if (card.kind === "link") {
      if (card.fetched) entries.push({ label: "Fetch again", run: () => void refetch(card), disabled: store.fetches[card.id]?.status === "loading" });
      else entries.push({ label: "Fetch preview", run: () => store.fetch(card) });
    }
    if (mode === "canvas") {
      entries.push({
        label: inSelection ? `Make a group of ${selection.length} cards` : "Make a group",
        run: () => {
          if (!inSelection) setSelection([card.id]);
          requestAnimationFrame(() => canvas.current?.groupSelection());
        },
      });
      if (store.layout.groups.some((g) => g.cards.includes(card.id))) {
        entries.push({
          label: "Take out of the group",
          run: () => {
            const ids = targets.map((c) => c.id);
            if (store.commit(takeOutOfGroups(store.layout, ids, sizeOf), "Take out of the group"))
              announce(ids.length === 1 ? "Took the card out of its group" : `Took ${ids.length} cards out of their groups`);
          },
        });
      }
    }
    entries.push({ label: props.revealLabel ?? "Show in Folder", run: () => props.onReveal?.(card) });
    entries.push({ label: targets.length > 1 ? `Remove ${targets.length} cards` : "Remove", run: () => removeCards(targets) });
    return entries;
  };

  return (
    <div
      className={`research-view${panelOpen ? " with-card-panel" : ""}${tidy ? " with-tidy-panel" : ""}`}
      onDragEnter={(event) => {
        if (event.dataTransfer?.types.includes("Files")) setDragging((n) => n + 1);
      }}
      onDragLeave={() => setDragging((n) => Math.max(0, n - 1))}
      onDragOver={(event) => event.preventDefault()}
      onDrop={(event) => {
        event.preventDefault();
        setDragging(0);
        const items = clipboardItems(event.dataTransfer);
        if (items.length === 0) return;
        canvas.current?.placeNextAt(event.clientX, event.clientY);
        props.onDrop?.(items);
      }}
    >
      <header className="research-toolbar">
        <div className="pill">
          {props.leading}
          {props.sidebar ? (
            <button type="button" aria-pressed={props.sidebar.pressed} title={props.sidebar.title} onClick={props.sidebar.onToggle}>
              ☰
            </button>
          ) : null}
          <h1>{props.title}</h1>
          <span className="crumb">{props.crumb ?? "Research"}</span>
          {count > 0 ? <span className="count">{thingsKept(count)}</span> : null}
          {ready && count > 0 ? (
            <span className="segments" role="group" aria-label="View">
              <button type="button" aria-pressed={mode === "canvas"} onClick={() => switchMode("canvas")}>
                Canvas
              </button>
              <button type="button" aria-pressed={mode === "graph"} onClick={() => switchMode("graph")}>
                Graph
              </button>
            </span>
          ) : null}
        </div>
        {props.space ? (
          <div className="pill segments" role="group" aria-label="Space">
            {(["project", "library"] as const).map((space) => (
              <button
                key={space}
                type="button"
                aria-pressed={props.space!.current === space}
                onClick={() => space !== props.space!.current && props.space!.onChoose(space)}
              >
                {space === "project" ? "This project" : "Library"}
              </button>
            ))}
          </div>
        ) : null}
        {store.problems.length > 0 ? (
          <div className="pill">
            <button type="button" aria-expanded={problemsOpen} onClick={() => setProblemsOpen(!problemsOpen)}>
              {store.problems.length === 1 ? "1 file couldn't be read" : `${store.problems.length} files couldn't be read`}
            </button>
            {problemsOpen ? (
              <ul className="problems" aria-label="Files that couldn't be read">
                {store.problems.map((problem) => (
                  <li key={problem.path}>
                    {problem.path} {problem.message}
                  </li>
                ))}
              </ul>
            ) : null}
          </div>
        ) : null}
        {props.tools}
        {ready && count > 0 ? (
          <div className="pill">
            {mode === "canvas" ? (
              <button
                type="button"
                title="Align or sort the cards on the canvas"
                onClick={(event) => {
                  if (performance.now() - sortClosed.current < 300) return;
                  const box = event.currentTarget.getBoundingClientRect();
                  setMenu({ kind: "sort", x: box.left, y: box.bottom + 6 });
                }}
              >
                Sort
              </button>
            ) : null}
            {unsortedText(unsorted) ? <span className="count">{unsortedText(unsorted)}</span> : null}
            <button
              ref={tidyButton}
              type="button"
              title="Propose groups for the cards that aren't in a group yet"
              aria-expanded={tidy !== null}
              disabled={tidy !== null}
              onClick={startTidy}
            >
              Tidy by topic
            </button>
          </div>
        ) : null}
        <div className="pill">
          {props.zoteroStatus}
          <button
            type="button"
            disabled={!store.canUndo}
            title={store.undoLabel ? `Undo: ${store.undoLabel.toLowerCase()} (Ctrl+Z)` : "Undo (Ctrl+Z)"}
            onClick={undo}
          >
            Undo
          </button>
          <button
            type="button"
            disabled={!store.canRedo}
            title={store.redoLabel ? `Redo: ${store.redoLabel.toLowerCase()} (Ctrl+Shift+Z)` : "Redo"}
            onClick={redo}
          >
            Redo
          </button>
          {props.popOut ? (
            <button type="button" className={props.popOut.back ? "back" : undefined} onClick={props.popOut.run}>
              {props.popOut.label}
            </button>
          ) : null}
        </div>
        {ready ? (
          <div className="pill">
            <button
              type="button"
              title="Add a note, link, quote or file"
              onClick={(event) => {
                const box = event.currentTarget.getBoundingClientRect();
                openAddMenu(box.right - 248, box.bottom + 6, null, event.currentTarget);
              }}
            >
              Add a card
            </button>
          </div>
        ) : null}
      </header>

      <div className="research-board">
        {!ready ? (
          <div className="board-backdrop" />
        ) : mode === "graph" && !topicIndex ? (
          <div className="board-backdrop">{count > 0 ? <p className="board-arranging">Arranging the graph...</p> : null}</div>
        ) : mode === "graph" ? (
          <GraphView
            ref={graph}
            store={store}
            selection={selection}
            insets={insets}
            now={now}
            editing={editing}
            draft={draft}
            connections={connections}
            suggestions={suggestions}
            onSelect={setSelection}
            onOpen={(card) => props.onOpen?.(card)}
            onActivate={activate}
            onMenu={(card, x, y) => setMenu({ kind: "card", card, x, y })}
            onAnnounce={announce}
            onEmptyDouble={(x, y, point) => openAddMenu(x, y, point, null)}
            onEditDone={finishEdit}
            onDraftDone={finishDraft}
            onZoom={zoom.set}
          />
        ) : (
          <BoardCanvas
            ref={canvas}
            store={store}
            selection={selection}
            insets={insets}
            autoFetch={autoFetch}
            now={now}
            editing={editing}
            draft={draft}
            badgeFor={badgeFor}
            focusRequest={props.focusRequest}
            onSelect={setSelection}
            onOpen={(card) => props.onOpen?.(card)}
            onActivate={activate}
            onRemove={removeCards}
            onMenu={(card, x, y) => setMenu({ kind: "card", card, x, y })}
            onGroupMenu={(group, x, y) => setMenu({ kind: "group", group, x, y })}
            onAnnounce={announce}
            onEmptyDouble={(x, y, point) => openAddMenu(x, y, point, null)}
            onEditDone={finishEdit}
            onDraftDone={finishDraft}
            onFetch={(card) => (card.fetched ? void refetch(card) : store.fetch(card))}
            onZoom={zoom.set}
            proposals={tidy?.status === "preview" ? tidy.proposals : null}
            onProposal={(id) => {
              setProposalFocus(null);
              requestAnimationFrame(() => setProposalFocus(id));
            }}
          />
        )}
        {store.loaded && store.loadError ? (
          <div className="board-state" role="alert">
            <h2>Vask couldn't read the research folder</h2>
            <p>{store.loadError}</p>
            <button type="button" onClick={() => void store.load()}>
              Try again
            </button>
          </div>
        ) : ready && count === 0 && !draft ? (
          <div className="board-state">
            <h2>{library ? "Nothing in the library yet" : "Nothing kept yet"}</h2>
            <p>
              {library
                ? "Every project shares the library. Choose Add to library on a card to keep a copy here."
                : "Links, PDFs, images and quotes you keep here stay in the research folder of this project."}
            </p>
          </div>
        ) : null}
        {ready && mode === "graph" && count > 1 ? (
          connections.length === 0 && suggestions.length === 0 ? (
            <p className="board-hint">No connections yet. Choose Connect to... on a card to link it to another.</p>
          ) : (
            <p className="board-legend">
              <span className="solid">You connected</span> <span className="dashed">{suggestedLabel}</span>
            </p>
          )
        ) : ready ? (
          <p className="board-hints">
            {props.pasteKeys ? <span>Paste anywhere {props.pasteKeys}</span> : null}
            {props.captureKeys ? <span>From any app {props.captureKeys}</span> : null}
            <span>Drop files on the window</span>
            <span>Double-click to add a note</span>
          </p>
        ) : null}
        {ready && count > 0 ? (
          <div className="zoom-control pill">
            <button type="button" aria-label="Zoom out (Ctrl+-)" title="Zoom out (Ctrl+-)" onClick={() => board()?.zoomBy(0.8)}>
              −
            </button>
            <button type="button" title="Actual size (Ctrl+1)" onClick={() => board()?.actualSize()}>
              <ZoomPercent zoom={zoom} />
            </button>
            <button type="button" aria-label="Zoom in (Ctrl++)" title="Zoom in (Ctrl++)" onClick={() => board()?.zoomBy(1.25)}>
              +
            </button>
            <button type="button" title="Show everything (Ctrl+0)" onClick={() => board()?.fitAll()}>
              Fit
            </button>
          </div>
        ) : null}
        {dragging > 0 ? <div className="drop-hint">{library ? "Drop to keep it in the library" : "Drop to keep it in Research"}</div> : null}
        {props.children}
      </div>

      {panelOpen ? (
        <CardPanel
          cards={selected}
          store={store}
          now={now}
          space={library ? "library" : "project"}
          inLibrary={selected.length === 1 && linked(selected[0]!)}
          autoFetch={autoFetch}
          noteFocus={noteFocus}
          graph={panelGraph}
          suggestedLabel={suggestedLabel}
          suggestions={topicSuggestions}
          similar={topicIndex && single && mode !== "graph" ? similarCards(topicIndex, single.id) : undefined}
          onSuggestion={suggestTopic}
          citing={props.citing != null && selected.length === 1 && props.citing === selected[0]!.id}
          groupKeys="Ctrl+G"
          onClose={() => setSelection([])}
          onPreview={props.onPreview}
          onOpen={props.onOpen}
          onOpenFile={props.onOpenFile}
          onRead={props.onRead}
          onFetchAgain={(card) => void refetch(card)}
          onConnect={count > 1 ? (card) => setConnecting(card) : undefined}
          onSelect={(id) => setSelection([id])}
          onCite={props.onCite}
          onAddToProject={library ? props.onAddToProject : undefined}
          onAddToLibrary={library ? undefined : props.onAddToLibrary}
          onGroup={() => canvas.current?.groupSelection()}
          onUngroup={() => canvas.current?.ungroupSelection()}
          onRemove={removeCards}
        />
      ) : null}
      {tidy ? (
        <TidyPanel
          view={tidy}
          titleOf={(id) => {
            const card = store.find(id);
            return card ? cardTitle(card) : null;
          }}
          focusProposal={proposalFocus}
          onRename={(id, name) => flow.edit((p) => renameProposal(p, id, name))}
          onTakeOut={(id, cardId) => flow.edit((p) => takeOutOfProposal(p, id, cardId))}
          onDrop={(id) => flow.edit((p) => dropProposal(p, id))}
          onApply={() => closeTidy(true)}
          onCancel={() => closeTidy(false)}
          onRetry={() => void flow.start()}
          onShowCard={(id) => canvas.current?.showProposalCard(id)}
        />
      ) : null}

      {menu ? (
        <Menu
          x={menu.x}
          y={menu.y}
          label={
            menu.kind === "card" ? `Actions for ${cardTitle(menu.card)}` : menu.kind === "sort" ? "Sort the cards" : `Actions for the group ${menu.group.name || "Untitled group"}`
          }
          entries={
            menu.kind === "card"
              ? cardMenuEntries(menu.card)
              : menu.kind === "sort"
                ? SORTS.map(([key, label, hint]) => ({ label, hint, run: () => canvas.current?.sortAll(key) }))
                : [
                    { label: "Rename...", run: () => canvas.current?.startRename(menu.group.id) },
                    { label: "Select its cards", run: () => canvas.current?.selectGroup(menu.group.id) },
                    ...SORTS.map(([key, label, hint]) => ({ label, hint, run: () => canvas.current?.sortGroup(menu.group.id, key) })),
                    { label: "Ungroup", run: () => canvas.current?.dissolve(menu.group.id) },
                  ]
          }
          onClose={() => {
            if (menu.kind === "sort") sortClosed.current = performance.now();
            setMenu(null);
          }}
        />
      ) : null}

      {addMenu ? (
        <div className="add-menu" style={{ left: addMenu.x, top: addMenu.y }} onPointerDown={(event) => event.stopPropagation()}>
          {addMenu.link ? (
            <LinkForm onCancel={() => closeAddMenu(true)} onAdd={addLink} />
          ) : (
            <Menu
              inline
              label={library ? "Add to the library" : "Add to Research"}
              entries={ADD_ENTRIES.map(([id, label, hint]) => ({ label, hint, run: () => void chooseAdd(id), keepOpen: true }))}
              onClose={(refocus) => closeAddMenu(refocus ?? false)}
              onType={(text) => {
                // Writing straight away after a double-click makes a note of what is written.
                const world = addMenu?.world ?? null;
                setAddMenu(null);
                startDraft("note", world, text);
              }}
            />
          )}
        </div>
      ) : null}

      {connecting ? (
        <ConnectDialog card={connecting} cards={store.sorted} now={now} onConnect={(other) => connect(connecting, other)} onClose={() => setConnecting(null)} />
      ) : null}

      <div className="visually-hidden" aria-live="polite" role="status" data-research-live>
        {live}
      </div>
    </div>
  );
}

interface MenuEntry {
  label: string;
  hint?: string;
  disabled?: boolean;
  keepOpen?: boolean;
  run(): void;
}

function Menu(props: {
  x?: number;
  y?: number;
  inline?: boolean;
  label: string;
  entries: MenuEntry[];
  onClose(refocus?: boolean): void;
  onType?(text: string): void;
}) {
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    list.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
    const outside = (event: PointerEvent) => {
      if (!list.current?.parentElement?.contains(event.target as Node)) props.onClose(false);
    };
    const away = () => props.onClose(false);
    window.addEventListener("pointerdown", outside, true);
    window.addEventListener("resize", away);
    window.addEventListener("blur", away);
    return () => {
      window.removeEventListener("pointerdown", outside, true);
      window.removeEventListener("resize", away);
      window.removeEventListener("blur", away);
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const keys = (event: React.KeyboardEvent) => {
    const buttons = [...(list.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const go = (i: number) => buttons[(i + buttons.length) % buttons.length]?.focus();
    if (event.key === "ArrowDown") go(at + 1);
    else if (event.key === "ArrowUp") go(at - 1);
    else if (event.key === "Home") go(0);
    else if (event.key === "End") go(buttons.length - 1);
    else if (event.key === "Escape" || event.key === "Tab") props.onClose(true);
    else if (props.onType && event.key.length === 1 && event.key !== " " && !event.ctrlKey && !event.metaKey && !event.altKey) props.onType(event.key);
    else return;
    event.preventDefault();
    event.stopPropagation();
  };
  const body = (
    <ul ref={list} role="menu" aria-label={props.label} onKeyDown={keys}>
      {props.entries.map((entry) => (
        <li key={entry.label} role="none">
          <button
            type="button"
            role="menuitem"
            disabled={entry.disabled}
            onClick={() => {
              if (!entry.keepOpen) props.onClose(false);
              entry.run();
            }}
          >
            <span className="label">{entry.label}</span>
            {entry.hint ? <span className="hint">{entry.hint}</span> : null}
          </button>
        </li>
      ))}
    </ul>
  );
  if (props.inline) return body;
  return (
    <div className="research-menu" style={{ left: Math.max(8, Math.min(props.x ?? 0, window.innerWidth - 260)), top: props.y }}>
      {body}
    </div>
  );
}

export function linkFormError(text: string): string | null {
  if (!text.trim()) return "Type or paste a web address first.";
  return normalizeLink(text.trim()) ? null : "That doesn't look like a web address. It usually starts with https:// or www.";
}

function LinkForm({ onCancel, onAdd }: { onCancel(): void; onAdd(url: string): void }) {
  const [value, setValue] = useState("");
  const [error, setError] = useState<string | null>(null);
  return (
    <form
      className="link-form"
      aria-label="Add a link"
      onSubmit={(event) => {
        event.preventDefault();
        const problem = linkFormError(value);
        if (problem) setError(problem);
        else onAdd(normalizeLink(value.trim())!);
      }}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          onCancel();
        }
      }}
    >
      <h2>Add a link</h2>
      <label>
        Web address
        <input
          autoFocus
          type="text"
          placeholder="https://"
          value={value}
          onChange={(event) => {
            setValue(event.target.value);
            setError(null);
          }}
        />
      </label>
      {error ? <p role="alert">{error}</p> : null}
      <button type="button" onClick={onCancel}>
        Cancel
      </button>
      <button type="submit">Add</button>
    </form>
  );
}

// Clipboard or drop contents as capture items: files, then links, then text.
export function clipboardItems(data: DataTransfer | null): CaptureItem[] {
  if (!data) return [];
  const files = [...(data.files ?? [])];
  if (files.length > 0) return files.map((file) => ({ type: "file", name: file.name, size: file.size, file }));
  const uri = data.getData("text/uri-list")?.split(/\r?\n/).find((line) => line && !line.startsWith("#"));
  if (uri && normalizeLink(uri)) return [{ type: "link", url: normalizeLink(uri)! }];
  const text = data.getData("text/plain") ?? "";
  if (!text.trim()) return [];
  const link = normalizeLink(text.trim());
  return link ? [{ type: "link", url: link }] : [{ type: "text", text }];
}

export { FILE_EXTENSIONS };
