// The board's topic index: page texts read once per card version, the index of all cards rebuilt
// once per burst of changes, and the tidy worker with its numbered requests.
import type { CardView } from "../research/types";
import { buildTopicIndex, cardSource, groupByTopic, unpackTopicIndex, type PackedIndex, type TopicGroupResult, type TopicIndex, type TopicSource } from "./engine";
import { topicsApi, type TopicGroup, type TopicModel } from "./api";

export interface WorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
}

export interface CardIndexSettings {
  indexDelay: number;
  modelTimeout: number;
  modelLimit: number;
}

export interface CardIndexHost {
  project: string;
  cards(): readonly CardView[];
  texts?: (project: string, paths: string[]) => Promise<(string | null)[]>;
  model?: TopicModel | null;
  startWorker?: () => WorkerLike;
  settings?: Partial<CardIndexSettings>;
}

export type Engine = "model" | "local";

interface WorkerAnswer {
  id: number;
  groups?: TopicGroupResult[];
  index?: PackedIndex;
}

export interface Proposed {
  groups: TopicGroup[];
  engine: Engine;
  elapsed: number;
}

const DEFAULTS: CardIndexSettings = { indexDelay: 300, modelTimeout: 25000, modelLimit: 40 };

function startTidyWorker(): WorkerLike {
  return new Worker(new URL("./tidy.worker.ts", import.meta.url), { type: "module", name: "tidy" }) as unknown as WorkerLike;
}

function versionOf(card: CardView): string {
  return `${card.path}\0${card.fetched ?? ""}`;
}

export class CardIndex {
  index: TopicIndex | null = null;
  readonly texts = new Map<string, { version: string; text: string }>();
  worker: WorkerLike | null = null;
  readonly waiting = new Map<number, (answer: WorkerAnswer | null) => void>();
  nextRequest = 1;
  timer: ReturnType<typeof setTimeout> | null = null;
  disposed = false;
  private workerTried = false;
  private readonly listeners = new Set<(index: TopicIndex | null) => void>();
  private readonly settings: CardIndexSettings;

  constructor(private readonly host: CardIndexHost) {
    this.settings = { ...DEFAULTS, ...host.settings };
  }

  subscribe(listener: (index: TopicIndex | null) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  sources(cards: readonly CardView[] = this.host.cards()): TopicSource[] {
    return cards.map((card) => cardSource(card, this.texts.get(card.id)?.text ?? ""));
  }

  async loadTexts(cards: readonly CardView[] = this.host.cards()): Promise<boolean> {
    const wanted = cards.filter((card) => card.page !== null && this.texts.get(card.id)?.version !== versionOf(card));
    if (wanted.length === 0) return false;
    const read = this.host.texts ?? topicsApi.texts;
    let answers: (string | null)[] = [];
    try {
      answers = await read(this.host.project, wanted.map((card) => card.path));
    } catch {
      answers = [];
    }
    wanted.forEach((card, i) => this.texts.set(card.id, { version: versionOf(card), text: answers[i] ?? "" }));
    return true;
  }

  refresh(): void {
    if (this.disposed) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.rebuild();
    }, this.settings.indexDelay);
  }

  // The index of a big board takes seconds to build, so the worker builds it when there is one.
  private async rebuild(): Promise<void> {
    await this.loadTexts().catch(() => false);
    if (this.disposed) return;
    const sources = this.sources();
    const answer = await this.ask({ sources, index: true });
    if (this.disposed) return;
    this.index = answer?.index ? unpackTopicIndex(answer.index) : buildTopicIndex(sources);
    for (const listener of this.listeners) listener(this.index);
  }

  // Numbered requests to the worker; nothing when there is none or it failed meanwhile.
  private ask(message: { sources: TopicSource[]; index?: boolean }): Promise<WorkerAnswer | null> {
    const worker = this.ensureWorker();
    if (!worker) return Promise.resolve(null);
    const id = this.nextRequest++;
    return new Promise<WorkerAnswer | null>((resolve) => {
      this.waiting.set(id, resolve);
      try {
        worker.postMessage({ id, ...message });
      } catch {
        this.failWorker();
      }
    });
  }

  private ensureWorker(): WorkerLike | null {
    if (this.workerTried) return this.worker;
    this.workerTried = true;
    try {
      const worker = (this.host.startWorker ?? startTidyWorker)();
      worker.onmessage = (event) => {
        const answer = event.data as WorkerAnswer;
        const resolve = this.waiting.get(answer.id);
        if (!resolve) return;
        this.waiting.delete(answer.id);
        resolve(answer);
      };
      worker.onerror = () => this.failWorker();
      this.worker = worker;
    } catch {
      this.worker = null;
    }
    return this.worker;
  }

  // The worker is given up for good; whoever waits is answered by the page.
  private failWorker(): void {
    const waiting = [...this.waiting.values()];
    this.waiting.clear();
    this.worker?.terminate();
    this.worker = null;
    for (const resolve of waiting) resolve(null);
  }

  async local(sources: TopicSource[]): Promise<TopicGroupResult[]> {
    const answer = await this.ask({ sources });
    return answer?.groups ?? groupByTopic(sources);
  }

  async propose(cards: readonly CardView[]): Promise<Proposed> {
    const started = performance.now();
    await this.loadTexts(cards).catch(() => false);
    const { groups, engine } = await proposeGroups(this.sources(cards), this.host.model ?? null, (s) => this.local(s), this.settings);
    return { groups, engine, elapsed: performance.now() - started };
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.worker?.terminate();
    this.worker = null;
    const waiting = [...this.waiting.values()];
    this.waiting.clear();
    for (const resolve of waiting) resolve(null);
    this.listeners.clear();
  }
}

function piece(text: string): string {
  return text.replace(/\s+/gu, " ").trim().replace(/[.!?]+$/, "");
}

export function modelText(source: TopicSource): string {
  const pieces = [
    source.title,
    source.description || source.quote,
    source.note,
    source.topics.length > 0 ? `Topics: ${source.topics.join(", ")}` : "",
    [...source.text].slice(0, 200).join(""),
  ];
  return pieces.map(piece).filter(Boolean).join(". ");
}

export async function modelGroups(sources: readonly TopicSource[], model: TopicModel | null, timeout = DEFAULTS.modelTimeout, limit = DEFAULTS.modelLimit): Promise<TopicGroup[]> {
  if (!model || sources.length < 2 || sources.length > limit) return [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<{ groups: TopicGroup[]; error: string }>((resolve) => {
    timer = setTimeout(() => resolve({ groups: [], error: "timeout" }), timeout);
  });
  try {
    const answer: unknown = await Promise.race([model.topics(sources.map((s) => ({ id: s.id, text: modelText(s) }))), timedOut]);
    const { groups, error } = (answer ?? {}) as { groups?: unknown; error?: unknown };
    if (error !== undefined && error !== null) return [];
    if (!Array.isArray(groups)) return [];
    return groups.filter(
      (g): g is TopicGroup => !!g && typeof g.name === "string" && Array.isArray(g.cards),
    );
  } catch {
    return [];
  } finally {
    clearTimeout(timer);
  }
}

export async function proposeGroups(
  sources: TopicSource[],
  model: TopicModel | null,
  local: (sources: TopicSource[]) => Promise<TopicGroupResult[]>,
  settings: Pick<CardIndexSettings, "modelTimeout" | "modelLimit"> = DEFAULTS,
): Promise<{ groups: TopicGroup[]; engine: Engine }> {
  const fromModel = await modelGroups(sources, model, settings.modelTimeout, settings.modelLimit);
  if (fromModel.length > 0) return { groups: fromModel, engine: "model" };
  return { groups: await local(sources), engine: "local" };
}
