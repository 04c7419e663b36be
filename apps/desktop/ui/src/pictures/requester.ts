// One requester per picture place: waits for a pause in typing, asks the native renderer for the
// picture, drops answers that a newer attempt overtook, and publishes the slot's state.
import { invoke, failureText } from "../bridge";
import { chooseEngine } from "../build/engine";
import type { SnippetError, SnippetRequest, SnippetResult } from "./types";

export interface Picture {
  svg: string | null;
  // Object URL of the PDF's first page.
  image: string | null;
  marks: string[];
  body: string;
}

export interface PictureState {
  picture: Picture | null;
  updating: boolean;
  errors: SnippetError[];
  unavailable: boolean;
  millis: number | null;
}

export const defaultPictureState: PictureState = Object.freeze({ picture: null, updating: false, errors: [], unavailable: false, millis: null }) as PictureState;

export const pauseMs = 300;
export const imageWidth = 1400;
const storeLimit = 300;
const releaseDelayMs = 2000;

// Outlives the requesters, so a view made again for a slot starts with its last picture.
const store = new Map<string, PictureState>();

export function pictureState(slot: string): PictureState {
  return store.get(slot) ?? defaultPictureState;
}

function storeState(slot: string, state: PictureState): void {
  store.delete(slot);
  store.set(slot, state);
  if (store.size > storeLimit) store.delete(store.keys().next().value!);
}

// For tests.
export function resetPictureStore(): void {
  store.clear();
}

export interface RequesterContext {
  project(): string | null;
  root(): string | null;
  rootText(): string | null;
}

export interface RequesterDeps {
  render(request: SnippetRequest): Promise<SnippetResult>;
  readOutput(project: string, file: string): Promise<ArrayBuffer | Uint8Array>;
  firstPage(bytes: Uint8Array, width: number): Promise<Blob | null>;
  createUrl(blob: Blob): string;
  revokeUrl(url: string): void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

export const nativeRequesterDeps: RequesterDeps = {
  render: (request) => invoke<SnippetResult>("snippet_render", { request }),
  readOutput: (project, file) => invoke<ArrayBuffer>("read_output", { project, file }),
  firstPage: async (bytes, width) => (await import("../preview/renderFirstPage")).renderFirstPage(bytes, width),
  createUrl: (blob) => URL.createObjectURL(blob),
  revokeUrl: (url) => URL.revokeObjectURL(url),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

const failure = (message: string): SnippetError => ({ line: null, message, context: null, preamble: true });

export class PictureRequester {
  private last: string | null = null;
  private timer: unknown = null;
  private attempt = 0;
  private disposed = false;

  constructor(
    private readonly context: RequesterContext,
    private readonly slot: string,
    private readonly publish: (state: PictureState) => void,
    private readonly deps: RequesterDeps = nativeRequesterDeps,
  ) {}

  request(source: string): void {
    if (this.disposed || source === this.last) return;
    this.last = source;
    this.cancelTimer();
    const stored = pictureState(this.slot);
    if (stored.picture?.body === source && stored.errors.length === 0) return;
    this.send({ ...stored, updating: true });
    const shown = stored.picture !== null || stored.errors.length > 0;
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      void this.run(source);
    }, shown ? pauseMs : 0);
  }

  retry(): void {
    const source = this.last;
    this.last = null;
    if (source !== null) this.request(source);
  }

  dispose(): void {
    this.cancelTimer();
    this.attempt++;
    this.disposed = true;
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
  }

  private send(state: PictureState): void {
    storeState(this.slot, state);
    this.publish(state);
  }

  private async run(source: string): Promise<void> {
    const attempt = ++this.attempt;
    const project = this.context.project();
    const root = this.context.root();
    if (!project || !root) {
      this.send({ ...pictureState(this.slot), updating: false, errors: [failure("Choose a main file to preview TikZ pictures.")] });
      return;
    }
    const rootText = this.context.rootText();
    let answer: SnippetResult;
    try {
      answer = await this.deps.render({ project, root, engine: chooseEngine(rootText ?? ""), slot: this.slot, preamble: rootText, body: source });
    } catch (error) {
      if (attempt === this.attempt) this.send({ ...pictureState(this.slot), updating: false, errors: [failure(failureText(error))] });
      return;
    }
    if (attempt !== this.attempt || answer.status === "cancelled") return;
    const stored = pictureState(this.slot);
    if (answer.status === "unavailable") {
      this.send({ ...stored, updating: false, unavailable: true, errors: [] });
      return;
    }
    if (answer.status === "failed") {
      this.send({ ...stored, updating: false, unavailable: false, errors: answer.errors, millis: answer.millis });
      return;
    }
    let image: string | null = null;
    if (answer.pdf) {
      try {
        const bytes = await this.deps.readOutput(project, answer.pdf);
        const blob = await this.deps.firstPage(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), imageWidth);
        if (blob) image = this.deps.createUrl(blob);
      } catch {
        image = null;
      }
    }
    if (attempt !== this.attempt) {
      if (image) this.deps.revokeUrl(image);
      return;
    }
    const previous = pictureState(this.slot).picture?.image;
    if (previous && previous !== image) this.deps.setTimer(() => this.deps.revokeUrl(previous), releaseDelayMs);
    this.send({ picture: { svg: answer.svg, image, marks: answer.marks, body: source }, updating: false, errors: [], unavailable: false, millis: answer.millis });
  }
}
