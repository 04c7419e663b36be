// The preview under a tikzpicture, and the canvas it becomes: an overlay on the rendered image
// where nodes and edges are selected, dragged, added, connected, labelled and deleted.
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactElement } from "react";
import type { TikzBlockProps } from "../../editor/blocks/diagrams";
import { pictureGeometry, snap, svgSize, type NodeBox, type Point } from "../geometry";
import { PictureRequester, pictureState, type PictureState, type RequesterContext } from "../requester";
import { rememberSize, rememberedSize } from "../sizes";
import { addNode, arrowOf, colourOf, connectNodes, deleteItems, moveNode, parseTikz, reportSource, retargetEdge, setArrow, setColour, setEdgeLabel, setNodeText, type Arrow, type TextChange, type TikzModel } from "../tikz";
import {
  arrowStyles, colours, connectedText, describe, dragThreshold, edgePath, fineStep, followingNode, gridStep, hitNode, maxGridSteps, newNodePlace,
  outlinePadding, overlayHelp, pointText, readOnlyText, readyText, relativeText, scale, tabOrder, waitingText,
} from "./ops";

interface Drag {
  id: string;
  start: Point;
  // Where the rendered picture shows the node, and where the drag took it from.
  origin: Point;
  from: Point;
  fine: boolean;
  moved: boolean;
  target: Point;
}

interface Band {
  from: string;
  to: Point;
}

interface TextEditor {
  id: string;
  kind: "node" | "edge";
  value: string;
  at: Point;
}

function errorContext(context: string | null): string | null {
  if (!context) return null;
  const command = /\\[A-Za-z@]+$/.exec(context.trimEnd());
  return command ? command[0] : `...${context.slice(-28)}`;
}

// The answer's SVG as an object URL; a replaced URL is released a second later.
function useSvgUrl(svg: string | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!svg) {
      setUrl(null);
      return;
    }
    const next = URL.createObjectURL(new Blob([svg], { type: "image/svg+xml" }));
    setUrl(next);
    return () => void setTimeout(() => URL.revokeObjectURL(next), 1000);
  }, [svg]);
  return url;
}

export function TikzPicture({ props, context }: { props: TikzBlockProps; context: RequesterContext }) {
  const model = useMemo(() => parseTikz(props.source), [props.source]);
  const rendered = useMemo(() => reportSource(model), [model]);
  const [state, setState] = useState<PictureState>(() => pictureState(props.key));
  const requester = useRef<PictureRequester | null>(null);
  useEffect(() => {
    // The canvas starts with nothing selected each time the picture is shown.
    shared.delete(props.key);
    canvasStatus.delete(props.key);
    const made = new PictureRequester(context, props.key, setState);
    requester.current = made;
    setState(pictureState(props.key));
    return () => made.dispose();
  }, [props.key, context]);
  useEffect(() => requester.current?.request(rendered), [rendered, props.key, context]);

  const picture = state.picture;
  const svgUrl = useSvgUrl(picture?.svg ?? null);
  const image = svgUrl ?? picture?.image ?? null;
  const geometry = useMemo(() => (picture ? pictureGeometry(picture.marks) : null), [picture]);
  const fromSvg = picture?.svg ? svgSize(picture.svg) : null;
  const size = geometry ? { width: geometry.width, height: geometry.height } : fromSvg ? { width: (fromSvg.width * 72.27) / 72, height: (fromSvg.height * 72.27) / 72 } : null;
  useEffect(() => {
    if (picture && size) rememberSize(picture.body, size);
  }, [picture, size?.width, size?.height]);
  const ready = props.visual && model.editable && !!geometry && !!image;
  const error = state.errors[0] ?? null;

  let display;
  if (image && size) {
    display = (
      <div className="vask-tikz-paper" style={{ width: `min(100%, ${size.width * scale}px)`, aspectRatio: `${size.width} / ${size.height}` }}>
        <img className="vask-tikz-image" src={image} alt={props.visual ? "" : "Rendered TikZ picture"} draggable={false} />
        {ready ? <Canvas props={props} model={model} geometry={geometry!} body={picture!.body} /> : null}
      </div>
    );
  } else if (state.unavailable) {
    display = <p className="vask-tikz-message">TikZ previews need a TeX distribution, and none is installed on this computer.</p>;
  } else if (error && !image) {
    display = <p className="vask-tikz-message">The picture has an error, so there's nothing to show yet.</p>;
  } else {
    const remembered = rememberedSize(rendered);
    display = remembered ? (
      <div className="vask-tikz-paper vask-tikz-empty" role="img" aria-label="Rendering the picture" style={{ width: `min(100%, ${remembered.width * scale}px)`, aspectRatio: `${remembered.width} / ${remembered.height}` }} />
    ) : (
      <p className="vask-tikz-message">Rendering the picture</p>
    );
  }
  return (
    <div className={`vask-tikz${props.visual ? " vask-tikz-canvas" : ""}`}>
      {props.visual ? <Toolbar props={props} model={model} ready={ready} /> : null}
      <div className={`vask-tikz-stage${image && size ? "" : " vask-tikz-nothing"}`}>
        {display}
        {state.updating && image ? <span className="vask-tikz-updating">Updating</span> : null}
      </div>
      {error ? (
        <div className="vask-tikz-error" role="alert">
          {error.preamble ? (
            <>
              <strong>Preamble</strong> <span>The preamble doesn't build on its own: {error.message}</span>
            </>
          ) : (
            <>
              {error.line !== null ? <strong>Line {error.line}</strong> : null} <span>{error.message}</span>
              {errorContext(error.context) ? <code>{errorContext(error.context)}</code> : null}
              {error.line !== null ? (
                <button type="button" onClick={() => props.showLine(error.line!)}>
                  Show line
                </button>
              ) : null}
            </>
          )}
        </div>
      ) : null}
      {props.visual ? (
        <p className="vask-tikz-status" aria-live="polite">
          {!model.editable ? readOnlyText(model.reason ?? "the picture can't be edited on the canvas") : <StatusText id={props.key} fallback={ready ? readyText : waitingText} />}
        </p>
      ) : null}
    </div>
  );
}

// The canvas's choices that the toolbar and the overlay share, per block key.
interface Shared {
  selected: string | null;
  arrow: Arrow;
  colour: string;
}
const shared = new Map<string, Shared>();
const canvasStatus = new Map<string, string>();
const listeners = new Map<string, Set<() => void>>();

function sharedOf(key: string): Shared {
  let value = shared.get(key);
  if (!value) shared.set(key, (value = { selected: null, arrow: "->", colour: "black" }));
  return value;
}

function useShared(key: string): [Shared, (change: Partial<Shared>) => void] {
  const [, setVersion] = useState(0);
  useEffect(() => {
    const bump = () => setVersion((v) => v + 1);
    if (!listeners.has(key)) listeners.set(key, new Set());
    listeners.get(key)!.add(bump);
    return () => void listeners.get(key)?.delete(bump);
  }, [key]);
  const update = (change: Partial<Shared>) => {
    shared.set(key, { ...sharedOf(key), ...change });
    for (const listener of listeners.get(key) ?? []) listener();
  };
  return [sharedOf(key), update];
}

const statusListeners = new Map<string, Set<() => void>>();

function setStatus(key: string, text: string | null): void {
  if ((canvasStatus.get(key) ?? null) === text) return;
  if (text === null) canvasStatus.delete(key);
  else canvasStatus.set(key, text);
  for (const listener of statusListeners.get(key) ?? []) listener();
}

// The status line alone follows the status, so a drag's running position redraws only it.
function StatusText({ id, fallback }: { id: string; fallback: string }) {
  const [, setVersion] = useState(0);
  useEffect(() => {
    const bump = () => setVersion((v) => v + 1);
    if (!statusListeners.has(id)) statusListeners.set(id, new Set());
    statusListeners.get(id)!.add(bump);
    return () => void statusListeners.get(id)?.delete(bump);
  }, [id]);
  return <>{canvasStatus.get(id) ?? fallback}</>;
}

function Toolbar({ props, model, ready }: { props: TikzBlockProps; model: TikzModel; ready: boolean }) {
  const [choice, update] = useShared(props.key);
  const edge = model.edges.find((item) => item.id === choice.selected) ?? null;
  const item = edge ?? model.nodes.find((node) => node.id === choice.selected) ?? null;
  const arrow = edge ? arrowOf(model, edge) : choice.arrow;
  const colour = item ? colourOf(model, item) : choice.colour;
  const arrowsEnabled = ready && (choice.selected === null || edge !== null);
  const known = colours.some(([value]) => value === colour);
  const write = (changes: TextChange[]) => changes.length > 0 && props.apply(changes);
  return (
    <div className="vask-tikz-toolbar" role="toolbar" aria-label="Canvas tools">
      {model.editable ? (
        <>
          <button type="button" title="Add a node (N)" onClick={() => addAt(props, model, newNodePlace(model, choice.selected), update)}>
            Add node
          </button>
          <div role="group" aria-label="Arrow style" className="vask-tikz-arrows">
            {arrowStyles.map((style) => (
              <button key={style.value} type="button" aria-pressed={arrow === style.value} title={style.label} aria-label={style.label} disabled={!arrowsEnabled}
                onClick={() => (edge ? write(setArrow(model, edge.id, style.value)) : update({ arrow: style.value }))}>
                {style.value || "—"}
              </button>
            ))}
          </div>
          <label className="vask-tikz-colour">
            Colour
            <select value={colour} onChange={(event) => (item ? write(setColour(model, item.id, event.target.value)) : update({ colour: event.target.value }))}>
              {colours.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
              {known ? null : <option value={colour}>{colour}</option>}
            </select>
          </label>
        </>
      ) : (
        <span className="vask-tikz-readonly">Read only</span>
      )}
      <button type="button" onClick={() => props.setVisual(false)}>
        Done
      </button>
    </div>
  );
}

// Adds a node and opens its text; the text editor appears once the new picture is parsed.
const pendingEditors = new Map<string, string>();
function addAt(props: TikzBlockProps, model: TikzModel, place: Point, update: (change: Partial<Shared>) => void): void {
  const { changes, name } = addNode(model, place.x, place.y, "Node");
  if (!props.apply(changes)) return;
  update({ selected: name });
  pendingEditors.set(props.key, name);
  setStatus(props.key, `Added node ${name} at ${pointText(place.x, place.y)}`);
}

function Canvas({ props, model, geometry, body }: { props: TikzBlockProps; model: TikzModel; geometry: NonNullable<ReturnType<typeof pictureGeometry>>; body: string }) {
  const [choice, update] = useShared(props.key);
  const overlay = useRef<SVGSVGElement | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [band, setBand] = useState<Band | null>(null);
  const [pending, setPending] = useState<{ id: string; origin: Point; to: Point; body: string } | null>(null);
  const [editor, setEditor] = useState<TextEditor | null>(null);
  const chain = useRef<{ edge: string; start: string } | null>(null);
  const selected = choice.selected;

  // A selection that the new source no longer holds is cleared; a pending move lasts until a
  // picture of another body arrives.
  useEffect(() => {
    if (selected !== null && !tabOrder(model).includes(selected)) update({ selected: null });
  }, [model]);
  useEffect(() => {
    if (pending && pending.body !== body) setPending(null);
  }, [body]);
  useEffect(() => {
    const name = pendingEditors.get(props.key);
    const node = name ? model.nodes.find((item) => item.id === name) : null;
    if (node) {
      pendingEditors.delete(props.key);
      openEditor(node.id);
    }
  }, [model]);

  const boxes = useMemo(() => {
    const map = new Map(geometry.nodes);
    const moving = drag?.moved ? { id: drag.id, origin: drag.origin, to: drag.target } : pending;
    const node = moving ? model.nodes.find((item) => item.id === moving.id) : null;
    const box = node ? map.get(node.id) : null;
    if (moving && node && box) {
      const a = geometry.unitToView(moving.origin.x, moving.origin.y);
      const b = geometry.unitToView(moving.to.x, moving.to.y);
      const dx = b.x - a.x;
      const dy = b.y - a.y;
      map.set(node.id, { left: box.left + dx, top: box.top + dy, width: box.width, height: box.height, center: { x: box.center.x + dx, y: box.center.y + dy } });
    }
    return map;
  }, [geometry, drag, pending, model]);

  const write = (changes: TextChange[]): boolean => changes.length > 0 && props.apply(changes);
  const status = (text: string | null) => setStatus(props.key, text);

  function viewPoint(event: { clientX: number; clientY: number }): Point {
    const rect = overlay.current!.getBoundingClientRect();
    const sx = rect.width > 0 ? geometry.width / rect.width : 1;
    const sy = rect.height > 0 ? geometry.height / rect.height : 1;
    return { x: (event.clientX - rect.left) * sx, y: (event.clientY - rect.top) * sy };
  }

  function openEditor(id: string): void {
    const node = model.nodes.find((item) => item.id === id);
    if (node) {
      const box = boxes.get(id);
      if (node.kind === "node" && box) setEditor({ id, kind: "node", value: node.text, at: box.center });
      return;
    }
    const edge = model.edges.find((item) => item.id === id);
    if (!edge) return;
    const ends = [edge.from, edge.to].map((point) => (point.name ? boxes.get(point.name)?.center : geometry.unitToView(point.x ?? 0, point.y ?? 0)));
    if (!ends[0] || !ends[1]) return;
    setEditor({ id, kind: "edge", value: edge.label?.text ?? "", at: { x: (ends[0].x + ends[1].x) / 2, y: (ends[0].y + ends[1].y) / 2 - 8 } });
  }

  function connect(from: string, to: string): void {
    const { changes, edge } = connectNodes(model, from, to, choice.arrow, choice.colour);
    if (!write(changes)) return;
    update({ selected: edge });
    chain.current = { edge, start: from };
    const target = model.nodes.find((node) => node.id === to);
    status(connectedText(target?.name ?? "the next node"));
  }

  function moveBy(dx: number, dy: number, step: number): void {
    const node = model.nodes.find((item) => item.id === selected);
    if (!node) return;
    if (!node.movable) {
      status(relativeText);
      return;
    }
    const held = pending?.id === node.id ? pending : null;
    const base = held ? held.to : { x: node.x ?? 0, y: node.y ?? 0 };
    const target = { x: snap(base.x + dx * step, step / 10), y: snap(base.y + dy * step, step / 10) };
    if (write(moveNode(model, node.id, target.x, target.y))) {
      setPending({ id: node.id, origin: held ? held.origin : base, to: target, body });
      status(`Moved to ${pointText(target.x, target.y)}`);
    }
  }

  function onKeyDown(event: KeyboardEvent<SVGSVGElement>): void {
    if (editor) return;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key;
    const arrows: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] };
    if (mod && key.toLowerCase() === "z") {
      event.preventDefault();
      if (event.shiftKey) props.redo();
      else props.undo();
      return;
    }
    if (mod && key.toLowerCase() === "y") {
      event.preventDefault();
      props.redo();
      return;
    }
    if ((mod || event.altKey) && !(key in arrows)) return;
    if (key in arrows) {
      event.preventDefault();
      const [dx, dy] = arrows[key]!;
      moveBy(dx, dy, event.shiftKey || event.altKey ? fineStep : gridStep);
    } else if (key === "Tab") {
      const order = tabOrder(model);
      if (event.shiftKey && selected === null) return;
      const index = selected === null ? -1 : order.indexOf(selected);
      const next = event.shiftKey ? index - 1 : index + 1;
      if (next < 0 || next >= order.length) {
        update({ selected: null });
        return;
      }
      event.preventDefault();
      update({ selected: order[next]! });
      status(describe(model, order[next]!));
    } else if (key === "Enter") {
      if (selected === null) return;
      event.preventDefault();
      openEditor(selected);
    } else if (key === "e" || key === "E") {
      event.preventDefault();
      pressE();
    } else if (key === "n" || key === "N") {
      event.preventDefault();
      addAt(props, model, newNodePlace(model, selected), update);
    } else if (key === "Delete" || key === "Backspace") {
      if (selected === null) return;
      event.preventDefault();
      if (write(deleteItems(model, [selected]))) {
        update({ selected: null });
        status("Deleted");
      }
    } else if (key === "Escape") {
      event.preventDefault();
      if (selected !== null) update({ selected: null });
      else {
        props.setVisual(false);
        props.leave();
      }
    }
  }

  function pressE(): void {
    const edge = model.edges.find((item) => item.id === selected);
    if (edge && chain.current?.edge === edge.id && edge.to.name) {
      const next = followingNode(model, edge.to.name, chain.current.start);
      if (!next) {
        status("Add another node to connect to.");
        return;
      }
      if (write(retargetEdge(model, edge.id, next.id))) status(connectedText(next.name ?? "the next node"));
      return;
    }
    const node = model.nodes.find((item) => item.id === selected);
    if (!node) {
      status("Select a node first, then press E to connect it to the next node.");
      return;
    }
    const next = followingNode(model, node.id, null);
    if (!next) status("Add another node to connect to.");
    else connect(node.id, next.id);
  }

  function onPointerDown(event: PointerEvent<SVGSVGElement>): void {
    if (event.button !== 0 || editor) return;
    const point = viewPoint(event);
    const target = event.target as Element;
    overlay.current?.focus();
    if (target.closest(".vask-tikz-handle") && selected) {
      event.preventDefault();
      capture(overlay.current, event.pointerId);
      setBand({ from: selected, to: point });
      return;
    }
    const edgeId = target.closest<SVGElement>("[data-edge]")?.dataset.edge;
    const node = hitNode(model, boxes, point);
    if (node) {
      update({ selected: node.id });
      status(describe(model, node.id));
      chain.current = null;
      if (event.detail >= 2) {
        openEditor(node.id);
        return;
      }
      if (node.movable && node.x !== null && node.y !== null) {
        capture(overlay.current, event.pointerId);
        const held = pending?.id === node.id ? pending : null;
        const from = held ? held.to : { x: node.x, y: node.y };
        setDrag({ id: node.id, start: point, origin: held ? held.origin : from, from, fine: event.altKey, moved: false, target: from });
      }
      return;
    }
    if (edgeId) {
      update({ selected: edgeId });
      status(describe(model, edgeId));
      if (event.detail >= 2) openEditor(edgeId);
      return;
    }
    update({ selected: null });
    status(null);
    if (event.detail >= 2) {
      const units = geometry.viewToUnits(point);
      addAt(props, model, { x: snap(units.x, gridStep), y: snap(units.y, gridStep) }, update);
    }
  }

  function onPointerMove(event: PointerEvent<SVGSVGElement>): void {
    const point = viewPoint(event);
    if (band) {
      setBand({ ...band, to: point });
      return;
    }
    if (!drag) return;
    const dx = point.x - drag.start.x;
    const dy = point.y - drag.start.y;
    const moved = drag.moved || Math.hypot(dx, dy) > dragThreshold;
    if (!moved) return;
    const units = geometry.viewDeltaToUnits(dx, dy);
    const step = drag.fine || event.altKey ? fineStep : gridStep;
    const target = { x: snap(drag.from.x + units.x, step), y: snap(drag.from.y + units.y, step) };
    if (drag.moved && target.x === drag.target.x && target.y === drag.target.y) return;
    setDrag({ ...drag, moved, target });
    status(pointText(target.x, target.y));
  }

  function onPointerUp(event: PointerEvent<SVGSVGElement>): void {
    if (band) {
      const node = hitNode(model, boxes, viewPoint(event));
      setBand(null);
      if (node && node.id !== band.from) connect(band.from, node.id);
      return;
    }
    if (!drag) return;
    setDrag(null);
    const changed = drag.moved && (drag.target.x !== drag.from.x || drag.target.y !== drag.from.y);
    if (changed && write(moveNode(model, drag.id, drag.target.x, drag.target.y))) {
      setPending({ id: drag.id, origin: drag.origin, to: drag.target, body });
      status(`Moved to ${pointText(drag.target.x, drag.target.y)}`);
    } else status(describe(model, drag.id));
  }

  function commitEditor(): void {
    if (!editor) return;
    const changes = editor.kind === "node" ? setNodeText(model, editor.id, editor.value) : setEdgeLabel(model, editor.id, editor.value);
    setEditor(null);
    write(changes);
    overlay.current?.focus();
  }

  // Only the dragged node and its edges change while a drag moves; the rest keep their elements.
  const gridElements = useMemo(
    () =>
      gridLines(geometry).map((line, i) => (
        <line key={i} className={line.major ? "vask-tikz-grid vask-tikz-grid-major" : "vask-tikz-grid"} x1={line.x1} y1={line.y1} x2={line.x2} y2={line.y2} vectorEffect="non-scaling-stroke" />
      )),
    [geometry],
  );
  // A drag moves one node: the elements of every other node and of the edges that don't touch
  // it are made once per drag and handed back unchanged on each move, so a move redraws only
  // the moving node and its edges.
  const moving = drag?.moved ? drag.id : (pending?.id ?? null);
  const still = useMemo(() => {
    const edges = new Map<string, ReactElement | null>();
    const nodes = new Map<string, ReactElement | null>();
    for (const edge of model.edges) {
      if (moving === null || (edge.from.name !== moving && edge.to.name !== moving)) edges.set(edge.id, edgeElement(edge, geometry, geometry.nodes, selected));
    }
    for (const node of model.nodes) if (node.id !== moving) nodes.set(node.id, nodeElement(node, geometry.nodes, selected, false));
    return { edges, nodes };
  }, [model, geometry, selected, moving]);
  const selectedBox = selected ? boxes.get(selected) : null;
  return (
    <>
      <svg
        ref={overlay}
        className="vask-tikz-overlay"
        viewBox={`0 0 ${geometry.width} ${geometry.height}`}
        role="application"
        aria-label="TikZ canvas"
        aria-describedby={`${props.key}-help`}
        tabIndex={0}
        onKeyDown={onKeyDown}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
      >
        <rect className="vask-tikz-backdrop" x={0} y={0} width={geometry.width} height={geometry.height} fill="transparent" />
        {gridElements}
        {model.edges.map((edge) => (still.edges.has(edge.id) ? still.edges.get(edge.id) : edgeElement(edge, geometry, boxes, selected)))}
        {model.nodes.map((node) => (still.nodes.has(node.id) ? still.nodes.get(node.id) : nodeElement(node, boxes, selected, drag?.id === node.id && drag.moved)))}
        {selectedBox && model.nodes.some((node) => node.id === selected) ? (
          <circle className="vask-tikz-handle" cx={selectedBox.left + selectedBox.width + outlinePadding(model.nodes.find((n) => n.id === selected)!) + 4} cy={selectedBox.center.y} r={3}>
            <title>Drag to another node to connect</title>
          </circle>
        ) : null}
        {band && boxes.get(band.from) ? <line className="vask-tikz-band" x1={boxes.get(band.from)!.center.x} y1={boxes.get(band.from)!.center.y} x2={band.to.x} y2={band.to.y} /> : null}
      </svg>
      <span id={`${props.key}-help`} className="vask-tikz-help" hidden>
        {overlayHelp}
      </span>
      {editor ? (
        <input
          className="vask-tikz-text"
          aria-label={editor.kind === "node" ? "Node text" : "Edge label"}
          placeholder="Label"
          autoFocus
          value={editor.value}
          style={{ left: `${(editor.at.x / geometry.width) * 100}%`, top: `${(editor.at.y / geometry.height) * 100}%` }}
          onChange={(event) => setEditor({ ...editor, value: event.target.value })}
          onKeyDown={(event) => {
            event.stopPropagation();
            if (event.key === "Enter") {
              event.preventDefault();
              commitEditor();
            } else if (event.key === "Escape") {
              event.preventDefault();
              setEditor(null);
              overlay.current?.focus();
            }
          }}
          onBlur={commitEditor}
        />
      ) : null}
    </>
  );
}

function edgeElement(edge: TikzModel["edges"][number], geometry: NonNullable<ReturnType<typeof pictureGeometry>>, boxes: ReadonlyMap<string, NodeBox>, selected: string | null) {
  const d = edgePath(edge, geometry, boxes);
  return d ? <EdgeShape key={edge.id} id={edge.id} d={d} selected={edge.id === selected} /> : null;
}

function nodeElement(node: TikzModel["nodes"][number], boxes: ReadonlyMap<string, NodeBox>, selected: string | null, dragging: boolean) {
  const box = boxes.get(node.id);
  if (!box) return null;
  const pad = outlinePadding(node);
  const classes = ["vask-tikz-node", node.movable ? "" : "vask-tikz-locked", node.id === selected ? "vask-tikz-selected" : "", dragging ? "vask-tikz-dragging" : ""].filter(Boolean).join(" ");
  return <NodeOutline key={node.id} id={node.id} classes={classes} x={box.left - pad} y={box.top - pad} width={box.width + 2 * pad} height={box.height + 2 * pad} />;
}

const EdgeShape = memo(function EdgeShape({ id, d, selected }: { id: string; d: string; selected: boolean }) {
  return (
    <g data-edge={id} className={`vask-tikz-edge${selected ? " vask-tikz-selected" : ""}`}>
      <path className="vask-tikz-edge-hit" d={d} />
      <path className="vask-tikz-edge-line" d={d} />
    </g>
  );
});

const NodeOutline = memo(function NodeOutline({ id, classes, x, y, width, height }: { id: string; classes: string; x: number; y: number; width: number; height: number }) {
  return <rect data-node={id} className={classes} x={x} y={y} width={width} height={height} rx={2} />;
});

// A pointer that is no longer down can't be captured; the drag still follows moves over the overlay.
function capture(element: SVGSVGElement | null, pointer: number): void {
  try {
    element?.setPointerCapture?.(pointer);
  } catch {
    // Nothing to capture.
  }
}

function gridLines(geometry: NonNullable<ReturnType<typeof pictureGeometry>>): { x1: number; y1: number; x2: number; y2: number; major: boolean }[] {
  const a = geometry.viewToUnits({ x: 0, y: geometry.height });
  const b = geometry.viewToUnits({ x: geometry.width, y: 0 });
  const [minX, maxX] = [Math.min(a.x, b.x), Math.max(a.x, b.x)];
  const [minY, maxY] = [Math.min(a.y, b.y), Math.max(a.y, b.y)];
  if ((maxX - minX) / gridStep > maxGridSteps || (maxY - minY) / gridStep > maxGridSteps) return [];
  const lines = [];
  for (let x = Math.ceil(minX / gridStep) * gridStep; x <= maxX; x += gridStep) {
    const p = geometry.unitToView(x, minY);
    const q = geometry.unitToView(x, maxY);
    lines.push({ x1: p.x, y1: p.y, x2: q.x, y2: q.y, major: Math.abs(x - Math.round(x)) < 1e-9 });
  }
  for (let y = Math.ceil(minY / gridStep) * gridStep; y <= maxY; y += gridStep) {
    const p = geometry.unitToView(minX, y);
    const q = geometry.unitToView(maxX, y);
    lines.push({ x1: p.x, y1: p.y, x2: q.x, y2: q.y, major: Math.abs(y - Math.round(y)) < 1e-9 });
  }
  return lines;
}
