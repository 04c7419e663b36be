// Pure transformations of a board layout: group frames, settling, moving cards in and out of
// groups, making and dissolving groups, aligning and sorting, places for new cards. Each returns
// the very same layout value when it changes nothing; callers skip saving and history on that.
import { placeCard } from "../cards/placement";
import type { Group, Layout, Point, Position, Rect } from "../types";
import { boundingBox, containsPoint, growRect, rectCenter, rectsOverlap, type Size } from "./geometry";
import { RectIndex } from "./rectIndex";

export const CARD_WIDTH = 224;
export const CARD_GAP = 24;
export const COLUMN_PITCH = 248;
export const FRAME_INSET = { top: 36, right: 20, bottom: 20, left: 20 };
export const BLOCK_GAP = 48;
export const SETTLE_ROOM = 14;
export const MAX_GROUP_COLUMNS = 4;

// The caller's measure of a card: always 224 wide, its measured or estimated height.
export type SizeOf = (id: string) => Size;
export type Comparator = (a: string, b: string) => number;

// What the sort modes of the card model are called on screen.
export const SORT_LABELS = { created: "date added", title: "title", kind: "kind" } as const;

export function cardRect(layout: Layout, id: string, sizeOf: SizeOf): Rect | null {
  const position = layout.cards[id];
  if (!position) return null;
  const size = sizeOf(id);
  return { x: position.x, y: position.y, width: size.width, height: size.height };
}

export function keptGroup(group: Group): boolean {
  return group.named || group.arranged;
}

export function groupFrame(layout: Layout, group: Group, sizeOf: SizeOf, excluded?: ReadonlySet<string>): Rect | null {
  const rects: Rect[] = [];
  for (const id of group.cards) {
    if (excluded?.has(id)) continue;
    const rect = cardRect(layout, id, sizeOf);
    if (rect) rects.push(rect);
  }
  const box = boundingBox(rects);
  if (box) return growRect(box, FRAME_INSET);
  if (!excluded && group.x !== undefined && group.y !== undefined && group.width !== undefined && group.height !== undefined) {
    return { x: group.x, y: group.y, width: group.width, height: group.height };
  }
  return null;
}

function withGroups(layout: Layout, groups: Group[]): Layout {
  return { ...layout, groups };
}

export function syncGroupFrames(layout: Layout, sizeOf: SizeOf): Layout {
  let changed = false;
  const groups = layout.groups.map((group) => {
    const frame = groupFrame(layout, group, sizeOf);
    if (!frame) return group;
    const x = Math.round(frame.x);
    const y = Math.round(frame.y);
    const width = Math.round(frame.width);
    const height = Math.round(frame.height);
    if (group.x === x && group.y === y && group.width === width && group.height === height) return group;
    changed = true;
    return { ...group, x, y, width, height };
  });
  return changed ? withGroups(layout, groups) : layout;
}

export function pruneGroups(layout: Layout): Layout {
  let changed = false;
  const groups: Group[] = [];
  for (const group of layout.groups) {
    const cards = group.cards.filter((id) => layout.cards[id] !== undefined);
    if (cards.length === group.cards.length) {
      if (cards.length > 0) groups.push(group);
      else changed = true;
      continue;
    }
    changed = true;
    if (cards.length > 0) groups.push({ ...group, cards });
  }
  return changed ? withGroups(layout, groups) : layout;
}

export function dropEmptyGroups(layout: Layout): Layout {
  const groups = layout.groups.filter((group) => group.cards.length > 0);
  return groups.length === layout.groups.length ? layout : withGroups(layout, groups);
}

export interface PushItem {
  ids: string[];
  rect: Rect;
}

// Items only ever move down: each one, in reading order, goes 24 below whatever placed item it
// still overlaps.
export function pushDown(items: readonly PushItem[]): Map<string, number> {
  const order = [...items].sort(
    (a, b) => a.rect.y - b.rect.y || a.rect.x - b.rect.x || ((a.ids[0] ?? "") < (b.ids[0] ?? "") ? -1 : (a.ids[0] ?? "") > (b.ids[0] ?? "") ? 1 : 0),
  );
  const placed = new RectIndex();
  const shifts = new Map<string, number>();
  for (const item of order) {
    let rect = item.rect;
    for (let attempt = 0; attempt < order.length; attempt++) {
      const lowest = placed.lowestOverlap(rect, 0.5);
      if (lowest === -Infinity) break;
      rect = { ...rect, y: lowest + CARD_GAP };
    }
    placed.add(rect);
    if (rect.y !== item.rect.y) {
      const shift = Math.round(rect.y - item.rect.y);
      for (const id of item.ids) shifts.set(id, shift);
    }
  }
  return shifts;
}

export function shiftCards(layout: Layout, shifts: ReadonlyMap<string, number>): Layout {
  let cards: Record<string, Position> | null = null;
  for (const [id, shift] of shifts) {
    const position = layout.cards[id];
    if (!position || shift === 0) continue;
    cards ??= { ...layout.cards };
    cards[id] = { ...position, y: Math.round(position.y + shift) };
  }
  return cards ? { ...layout, cards } : layout;
}

export function settleLayout(layout: Layout, sizeOf: SizeOf): Layout {
  let next = pruneGroups(layout);
  // The shifts of every group's own push, applied to the layout once.
  const inGroups = new Map<string, number>();
  for (const group of next.groups) {
    const items: PushItem[] = [];
    for (const id of group.cards) {
      const rect = cardRect(next, id, sizeOf);
      if (rect) items.push({ ids: [id], rect: { ...rect, y: rect.y + (inGroups.get(id) ?? 0) } });
    }
    if (items.length < 2) continue;
    for (const [id, shift] of pushDown(items)) inGroups.set(id, (inGroups.get(id) ?? 0) + shift);
  }
  next = syncGroupFrames(shiftCards(next, inGroups), sizeOf);
  const grouped = new Set<string>();
  const items: PushItem[] = [];
  for (const group of next.groups) {
    const ids = group.cards.filter((id) => next.cards[id] !== undefined);
    for (const id of group.cards) grouped.add(id);
    const frame = groupFrame(next, group, sizeOf);
    if (frame && ids.length > 0) items.push({ ids, rect: growRect(frame, { top: SETTLE_ROOM }) });
  }
  for (const id of Object.keys(next.cards)) {
    if (grouped.has(id)) continue;
    items.push({ ids: [id], rect: cardRect(next, id, sizeOf)! });
  }
  next = shiftCards(next, pushDown(items));
  return syncGroupFrames(next, sizeOf);
}

export function boardObstacles(layout: Layout, sizeOf: SizeOf, excluded: ReadonlySet<string> = new Set()): Rect[] {
  const rects: Rect[] = [];
  for (const id of Object.keys(layout.cards)) if (!excluded.has(id)) rects.push(cardRect(layout, id, sizeOf)!);
  for (const group of layout.groups) {
    const frame = groupFrame(layout, group, sizeOf, excluded);
    if (frame) rects.push(frame);
  }
  return rects;
}

export interface PlacementOptions {
  area: Rect;
  order?: "reading" | "nearest";
  anchor?: Point | null;
}

export function placeNewCards(layout: Layout, ids: readonly string[], sizeOf: SizeOf, options: PlacementOptions): Layout {
  const obstacles = boardObstacles(layout, sizeOf);
  let anchor = options.anchor ?? null;
  let cards: Record<string, Position> | null = null;
  for (const id of ids) {
    if (layout.cards[id] || cards?.[id]) continue;
    const size = sizeOf(id);
    const spot = placeCard(size, obstacles, { area: options.area, order: options.order ?? "reading", anchor });
    const x = Math.round(spot.x);
    const y = Math.round(spot.y);
    cards ??= { ...layout.cards };
    cards[id] = { x, y };
    obstacles.push({ x, y, width: size.width, height: size.height });
    if (options.order === "nearest") anchor = { x: spot.x + size.width + CARD_GAP + size.width / 2, y: spot.y + CARD_GAP };
  }
  return cards ? { ...layout, cards } : layout;
}

export function spotForNewCard(layout: Layout, size: Size, area: Rect, sizeOf: SizeOf, anchor?: Point | null): Point {
  const at = anchor ?? { x: area.x + area.width / 2, y: area.y + area.height / 3 };
  const spot = placeCard(size, boardObstacles(layout, sizeOf), { area, order: "nearest", anchor: at });
  return { x: Math.round(spot.x), y: Math.round(spot.y) };
}

function setPosition(cards: Record<string, Position>, id: string, x: number, y: number): boolean {
  const position = cards[id];
  const rx = Math.round(x);
  const ry = Math.round(y);
  if (position && position.x === rx && position.y === ry) return false;
  cards[id] = { ...position, x: rx, y: ry };
  return true;
}

// The layout with these places (rounded); the same value when every card is already there.
function withPositions(layout: Layout, places: ReadonlyMap<string, Point>): Layout {
  let cards: Record<string, Position> | null = null;
  for (const [id, point] of places) {
    const position = layout.cards[id];
    if (position && position.x === Math.round(point.x) && position.y === Math.round(point.y)) continue;
    cards ??= { ...layout.cards };
    setPosition(cards, id, point.x, point.y);
  }
  return cards ? { ...layout, cards } : layout;
}

function arranged(group: Group): Group {
  return group.arranged ? group : { ...group, arranged: true };
}

export function clearFrame(layout: Layout, frame: Rect, members: readonly string[], sizeOf: SizeOf): Layout {
  const inside = new Set(members);
  let next = layout;
  for (const id of Object.keys(layout.cards)) {
    if (inside.has(id)) continue;
    const rect = cardRect(next, id, sizeOf)!;
    if (!rectsOverlap(rect, frame, 8)) continue;
    const obstacles = [...boardObstacles(next, sizeOf, new Set([id])), frame];
    const spot = placeCard({ width: rect.width, height: rect.height }, obstacles, { area: rect, order: "nearest", anchor: rectCenter(rect) });
    next = withPositions(next, new Map([[id, spot]]));
  }
  return next;
}

export function moveCards(layout: Layout, ids: readonly string[], delta: Point, sizeOf: SizeOf): Layout {
  const moving = [...new Set(ids)].filter((id) => layout.cards[id] !== undefined);
  if (moving.length === 0 || (delta.x === 0 && delta.y === 0)) return layout;
  const moved = new Set(moving);
  const cards = { ...layout.cards };
  for (const id of moving) setPosition(cards, id, cards[id]!.x + delta.x, cards[id]!.y + delta.y);
  const alongside = new Set(
    layout.groups.filter((g) => g.cards.length > 0 && g.cards.every((id) => moved.has(id) || !layout.cards[id])).map((g) => g.id),
  );
  const frames = new Map<string, Rect>();
  for (const group of layout.groups) {
    if (alongside.has(group.id)) continue;
    const frame = groupFrame(layout, group, sizeOf);
    if (frame) frames.set(group.id, frame);
  }
  let groups = layout.groups.map((group) => ({ ...group, cards: [...group.cards] }));
  const touched = new Set<string>();
  const joined: { id: string; group: string }[] = [];
  for (const id of moving) {
    const current = groups.find((g) => g.cards.includes(id)) ?? null;
    if (current) touched.add(current.id);
    const size = sizeOf(id);
    const center = rectCenter({ x: cards[id]!.x, y: cards[id]!.y, width: size.width, height: size.height });
    let target: (typeof groups)[number] | null = null;
    for (const group of groups) {
      const frame = frames.get(group.id);
      if (frame && containsPoint(frame, center)) target = group;
    }
    if (!target && current && alongside.has(current.id)) target = current;
    if (target === current) continue;
    if (current) current.cards = current.cards.filter((other) => other !== id);
    if (target) {
      target.cards.push(id);
      touched.add(target.id);
      joined.push({ id, group: target.id });
    }
  }
  groups = groups.filter((g) => g.cards.length > 0).map((g) => (touched.has(g.id) ? arranged(g) : g));
  let next = syncGroupFrames({ ...layout, cards, groups }, sizeOf);
  if (joined.length === 0) return next;
  for (const { id } of joined) {
    const rect = cardRect(next, id, sizeOf)!;
    const others = Object.keys(next.cards).filter((other) => other !== id);
    if (!others.some((other) => rectsOverlap(rect, cardRect(next, other, sizeOf)!, 12))) continue;
    const obstacles = others.map((other) => cardRect(next, other, sizeOf)!);
    const spot = placeCard(rect, obstacles, { area: rect, order: "nearest", anchor: { x: rect.x + rect.width / 2, y: rect.y + 24 } });
    next = withPositions(next, new Map([[id, spot]]));
  }
  for (const groupId of new Set(joined.map((j) => j.group))) {
    next = syncGroupFrames(next, sizeOf);
    const group = next.groups.find((g) => g.id === groupId);
    const frame = group && groupFrame(next, group, sizeOf);
    if (group && frame) next = clearFrame(next, frame, group.cards, sizeOf);
  }
  return syncGroupFrames(next, sizeOf);
}

export function moveGroup(layout: Layout, groupId: string, delta: Point, sizeOf: SizeOf): Layout {
  const group = layout.groups.find((g) => g.id === groupId);
  if (!group || (delta.x === 0 && delta.y === 0)) return layout;
  const cards = { ...layout.cards };
  for (const id of group.cards) if (cards[id]) setPosition(cards, id, cards[id].x + delta.x, cards[id].y + delta.y);
  const moved: Group = { ...group, arranged: true };
  if (moved.x !== undefined) moved.x = Math.round(moved.x + delta.x);
  if (moved.y !== undefined) moved.y = Math.round(moved.y + delta.y);
  const groups = layout.groups.map((g) => (g === group ? moved : g));
  return syncGroupFrames({ ...layout, cards, groups }, sizeOf);
}

export function arrangeInColumns(ids: readonly string[], origin: Point, sizeOf: SizeOf): Map<string, Point> {
  const columns = Math.min(MAX_GROUP_COLUMNS, Math.max(1, Math.ceil(Math.sqrt(ids.length))));
  const heights = new Array<number>(columns).fill(0);
  const places = new Map<string, Point>();
  for (const id of ids) {
    let column = 0;
    for (let c = 1; c < columns; c++) if (heights[c]! < heights[column]!) column = c;
    places.set(id, { x: origin.x + column * COLUMN_PITCH, y: origin.y + heights[column]! });
    heights[column]! += sizeOf(id).height + CARD_GAP;
  }
  return places;
}

function takeOut(groups: readonly Group[], ids: ReadonlySet<string>, except?: string): { groups: Group[]; changed: boolean } {
  let changed = false;
  const kept: Group[] = [];
  for (const group of groups) {
    if (group.id === except || !group.cards.some((id) => ids.has(id))) {
      kept.push(group);
      continue;
    }
    changed = true;
    const cards = group.cards.filter((id) => !ids.has(id));
    if (cards.length > 0) kept.push({ ...group, cards, arranged: true });
  }
  return { groups: kept, changed };
}

export function makeGroup(layout: Layout, ids: readonly string[], groupId: string, sizeOf: SizeOf, name = ""): Layout {
  const members = [...new Set(ids)].filter((id) => layout.cards[id] !== undefined);
  if (members.length === 0) return layout;
  members.sort((a, b) => layout.cards[a]!.y - layout.cards[b]!.y || layout.cards[a]!.x - layout.cards[b]!.x);
  const box = boundingBox(members.map((id) => cardRect(layout, id, sizeOf)!))!;
  let next = withPositions(layout, arrangeInColumns(members, { x: box.x, y: box.y }, sizeOf));
  const { groups } = takeOut(next.groups, new Set(members));
  const trimmed = name.trim();
  groups.push({ id: groupId, name: trimmed, cards: members, named: trimmed !== "", arranged: true });
  next = { ...next, groups };
  const group = groups.at(-1)!;
  const frame = groupFrame(next, group, sizeOf);
  if (frame) next = clearFrame(next, frame, members, sizeOf);
  return syncGroupFrames(next, sizeOf);
}

export function renameGroup(layout: Layout, groupId: string, name: string, sizeOf: SizeOf): Layout {
  const trimmed = name.trim();
  const group = layout.groups.find((g) => g.id === groupId);
  if (!group || (group.name === trimmed && group.named === (trimmed !== ""))) return syncGroupFrames(layout, sizeOf);
  const groups = layout.groups.map((g) => (g === group ? { ...g, name: trimmed, named: trimmed !== "" } : g));
  return syncGroupFrames(withGroups(layout, groups), sizeOf);
}

export function removeGroup(layout: Layout, groupId: string, sizeOf: SizeOf): Layout {
  const groups = layout.groups.filter((g) => g.id !== groupId);
  return syncGroupFrames(groups.length === layout.groups.length ? layout : withGroups(layout, groups), sizeOf);
}

export function takeOutOfGroups(layout: Layout, ids: readonly string[], sizeOf: SizeOf): Layout {
  const { groups, changed } = takeOut(layout.groups, new Set(ids));
  return syncGroupFrames(changed ? withGroups(layout, groups) : layout, sizeOf);
}

export interface OrderItem {
  id: string;
  rect: Rect;
}

export function readingOrder(items: readonly OrderItem[]): string[] {
  const sorted = [...items].sort((a, b) => a.rect.y - b.rect.y || a.rect.x - b.rect.x);
  const rows: OrderItem[][] = [];
  let reach = -Infinity;
  for (const item of sorted) {
    const row = rows.at(-1);
    if (row && item.rect.y < reach) row.push(item);
    else {
      rows.push([item]);
      reach = item.rect.y + item.rect.height / 2;
    }
  }
  return rows.flatMap((row) => row.sort((a, b) => a.rect.x - b.rect.x).map((item) => item.id));
}

export function orderCards(layout: Layout, ids: readonly string[], sizeOf: SizeOf, comparator?: Comparator): string[] {
  const items = ids.filter((id) => layout.cards[id] !== undefined).map((id) => ({ id, rect: cardRect(layout, id, sizeOf)! }));
  const order = readingOrder(items);
  return comparator ? order.sort(comparator) : order;
}

export interface Grid {
  places: Map<string, Point>;
  width: number;
  height: number;
}

export function gridRows(ids: readonly string[], origin: Point, columns: number, sizeOf: SizeOf): Grid {
  const places = new Map<string, Point>();
  let y = 0;
  for (let start = 0; start < ids.length; start += columns) {
    let tallest = 0;
    ids.slice(start, start + columns).forEach((id, i) => {
      places.set(id, { x: origin.x + i * COLUMN_PITCH, y: origin.y + y });
      tallest = Math.max(tallest, sizeOf(id).height);
    });
    y += tallest + CARD_GAP;
  }
  return { places, width: Math.min(columns, ids.length) * COLUMN_PITCH - CARD_GAP, height: Math.max(0, y - CARD_GAP) };
}

export function columnsFor(rect: Rect, count: number): number {
  return Math.min(count, Math.max(1, Math.round((rect.width + CARD_GAP) / COLUMN_PITCH)));
}

export function alignGroup(layout: Layout, groupId: string, sizeOf: SizeOf, comparator?: Comparator): Layout {
  const group = layout.groups.find((g) => g.id === groupId);
  if (!group) return layout;
  const ids = orderCards(layout, group.cards, sizeOf, comparator);
  const box = boundingBox(ids.map((id) => cardRect(layout, id, sizeOf)!));
  if (!box) return layout;
  let next = withPositions(layout, gridRows(ids, { x: box.x, y: box.y }, columnsFor(box, ids.length), sizeOf).places);
  if (!group.arranged) next = withGroups(next, next.groups.map((g) => (g.id === groupId ? arranged(g) : g)));
  const current = next.groups.find((g) => g.id === groupId)!;
  const frame = groupFrame(next, current, sizeOf);
  if (frame) next = clearFrame(next, frame, current.cards, sizeOf);
  return syncGroupFrames(next, sizeOf);
}

export function alignAll(layout: Layout, sizeOf: SizeOf, comparator?: Comparator): Layout {
  const claimed = new Set<string>();
  const blocks: { frame: Rect; ids: string[] }[] = [];
  for (const group of layout.groups) {
    const ids = group.cards.filter((id) => layout.cards[id] !== undefined && !claimed.has(id));
    const frame = groupFrame(layout, group, sizeOf);
    if (!frame || ids.length === 0) continue;
    for (const id of ids) claimed.add(id);
    blocks.push({ frame, ids });
  }
  const loose = Object.keys(layout.cards).filter((id) => !claimed.has(id));
  const looseRects = loose.map((id) => cardRect(layout, id, sizeOf)!);
  const board = boundingBox([...blocks.map((b) => b.frame), ...looseRects]);
  if (!board) return layout;
  const byFrame = new Map(blocks.map((block, i) => [String(i), block]));
  const blockOrder = readingOrder([...byFrame].map(([id, block]) => ({ id, rect: block.frame }))).map((id) => byFrame.get(id)!);
  const sized = blockOrder.map((block) => {
    const ids = orderCards(layout, block.ids, sizeOf, comparator);
    const columns = columnsFor(boundingBox(ids.map((id) => cardRect(layout, id, sizeOf)!))!, ids.length);
    const grid = gridRows(ids, { x: 0, y: 0 }, columns, sizeOf);
    return { ids, columns, width: grid.width + 40, height: grid.height + 56 };
  });
  const looseIds = orderCards(layout, loose, sizeOf, comparator);
  const area =
    sized.reduce((sum, b) => sum + b.width * b.height, 0) + looseIds.reduce((sum, id) => sum + COLUMN_PITCH * (sizeOf(id).height + CARD_GAP), 0);
  const rowWidth = Math.max(CARD_WIDTH, ...sized.map((b) => b.width), Math.sqrt(2.5 * area));
  const places = new Map<string, Point>();
  let x = board.x;
  let y = board.y;
  let rowHeight = 0;
  let first = true;
  for (const block of sized) {
    if (!first && x + block.width > board.x + rowWidth) {
      y += rowHeight + BLOCK_GAP;
      x = board.x;
      rowHeight = 0;
      first = true;
    }
    const grid = gridRows(block.ids, { x: x + FRAME_INSET.left, y: y + FRAME_INSET.top }, block.columns, sizeOf);
    for (const [id, point] of grid.places) places.set(id, point);
    x += block.width + BLOCK_GAP;
    rowHeight = Math.max(rowHeight, block.height);
    first = false;
  }
  if (looseIds.length > 0) {
    const columns = Math.min(looseIds.length, Math.max(1, Math.floor((rowWidth + CARD_GAP) / COLUMN_PITCH)));
    const top = sized.length > 0 ? y + rowHeight + BLOCK_GAP : board.y;
    for (const [id, point] of gridRows(looseIds, { x: board.x, y: top }, columns, sizeOf).places) places.set(id, point);
  }
  return syncGroupFrames(withPositions(layout, places), sizeOf);
}

// Topic proposals: the cards a tidy may group, names for the groups, and the layout with them.

export interface TopicGroup {
  name: string;
  cards: string[];
}

export interface Proposal {
  id: string;
  name: string;
  cards: string[];
}

export function tidyCandidates(layout: Layout, cardIds: readonly string[]): string[] {
  const kept = new Set(layout.groups.filter(keptGroup).flatMap((g) => g.cards));
  return cardIds.filter((id) => layout.cards[id] !== undefined && !kept.has(id)).sort();
}

export function cleanTopicName(name: string, lowerTitleCase: boolean): string {
  let text = name
    .replace(/[\u2014\u2013]/g, ", ")
    .replace(/\u2026/g, "...")
    .replace(/[;*_`#"\u201c\u201d]/g, "")
    .replace(/\s+/g, " ")
    .replace(/ ([,.:!?])/g, "$1")
    .replace(/,{2,}/g, ",")
    .trim()
    .replace(/[.,:!?]+$/, "");
  const words = text.split(" ");
  if (lowerTitleCase && words.length > 1 && words.every((w) => /^(?:[A-Z][a-z]*|[a-z]{1,3})$/.test(w))) {
    text = [words[0], ...words.slice(1).map((w) => w.toLowerCase())].join(" ");
  }
  if (/^[a-z]{2}/.test(text)) text = text[0]!.toUpperCase() + text.slice(1);
  if (text.length > 60) text = text.slice(0, 60).replace(/\s+\S*$/, "") + "...";
  return text;
}

export function proposalsFromTopics(topics: readonly TopicGroup[], candidates: readonly string[], newId: () => string, fromModel: boolean): Proposal[] {
  const open = new Set(candidates);
  const proposals: Proposal[] = [];
  for (const topic of topics) {
    const cards = [...new Set(topic.cards)].filter((id) => open.has(id));
    if (cards.length < 2) continue;
    for (const id of cards) open.delete(id);
    proposals.push({ id: newId(), name: cleanTopicName(topic.name, fromModel), cards });
  }
  return proposals;
}

// Edits of proposals in the Tidy panel.

export function renameProposal(proposals: readonly Proposal[], id: string, name: string): Proposal[] {
  const cleaned = [...name.replace(/\s+/g, " ")].slice(0, 80).join("");
  return proposals.map((p) => (p.id === id ? { ...p, name: cleaned } : p));
}

export function takeOutOfProposal(proposals: readonly Proposal[], id: string, cardId: string): Proposal[] {
  return proposals.flatMap((p) => {
    if (p.id !== id) return [p];
    const cards = p.cards.filter((card) => card !== cardId);
    return cards.length > 0 ? [{ ...p, cards }] : [];
  });
}

export function dropProposal(proposals: readonly Proposal[], id: string): Proposal[] {
  return proposals.filter((p) => p.id !== id);
}

export function layoutProposals(layout: Layout, proposals: readonly Proposal[], sizeOf: SizeOf): Layout {
  const kept = proposals.map((p) => ({ ...p, cards: p.cards.filter((id) => layout.cards[id] !== undefined) })).filter((p) => p.cards.length > 0);
  if (kept.length === 0) return layout;
  const proposed = new Set(kept.flatMap((p) => p.cards));
  let next = withGroups(
    layout,
    layout.groups.flatMap((g) => {
      if (keptGroup(g) || !g.cards.some((id) => proposed.has(id))) return [g];
      const cards = g.cards.filter((id) => !proposed.has(id));
      return cards.length > 0 ? [{ ...g, cards }] : [];
    }),
  );
  const obstacles = boardObstacles(next, sizeOf, proposed);
  const blocks = kept.map((p) => {
    const offsets = arrangeInColumns(p.cards, { x: 0, y: 0 }, sizeOf);
    const box = boundingBox([...offsets].map(([id, o]) => ({ ...o, ...sizeOf(id) })))!;
    return { proposal: p, offsets, width: box.width + 40, height: box.height + 56 };
  });
  const box = boundingBox([...proposed].map((id) => cardRect(layout, id, sizeOf)!))!;
  const area = {
    x: box.x - 20,
    y: box.y - 36,
    width: Math.max(box.width + 40, ...blocks.map((b) => b.width), 536),
    height: box.height,
  };
  for (const block of blocks) {
    const spot = placeCard(block, obstacles, { area, order: "reading", anchor: { x: area.x, y: area.y } });
    obstacles.push({ x: spot.x, y: spot.y, width: block.width, height: block.height });
    const places = new Map([...block.offsets].map(([id, o]) => [id, { x: spot.x + 20 + o.x, y: spot.y + 36 + o.y }]));
    next = withPositions(next, places);
    next = makeGroup(next, block.proposal.cards, block.proposal.id, sizeOf, block.proposal.name);
  }
  return syncGroupFrames(next, sizeOf);
}
