// The main window's capture: one CaptureStore per frame, the "Add to research" dialog in the
// capture slot, and drops outside the editor and fields offered to it.
import { lazyView } from "../app/lazyView";
import { useCallback, useEffect, useRef, useSyncExternalStore } from "react";
import type { FrameController } from "../app/FrameController";
import { SUBMIT_CHORD_LABEL } from "../app/platform";
import { provideView, type SlotProps } from "../app/views";
import { researchApi } from "../research/api";
import { ResearchStore } from "../research/store";
import type { CaptureItem } from "./links";
import { acceptsTransfer, transferItems } from "./links";
import { ReadableCopyView } from "./ReadableCopyView";
import { CaptureStore } from "./store";

// The dialog loads when it first opens.
const CaptureDialog = lazyView("the capture dialog", () => import("./CaptureDialog").then((module) => module.CaptureDialog), "dialog");

// One research store per open project for capture; a research view may hand over its own.
const projectStores = new Map<string, ResearchStore>();
let providedStore: ((frame: FrameController) => ResearchStore | null) | null = null;

export function provideCaptureResearchStore(lookup: (frame: FrameController) => ResearchStore | null): void {
  providedStore = lookup;
}

function projectStore(frame: FrameController): ResearchStore | null {
  const provided = providedStore?.(frame);
  if (provided) return provided;
  const project = frame.state.project;
  if (!project) return null;
  let store = projectStores.get(project.dir);
  if (!store) {
    store = new ResearchStore(project.dir, { autoFetch: frame.settings.current.fetchPreviews });
    projectStores.set(project.dir, store);
  }
  return store;
}

async function loadedStore(frame: FrameController): Promise<void> {
  const store = projectStore(frame);
  if (store && !store.loaded) await store.load().catch(() => undefined);
}

const captureStores = new WeakMap<FrameController, CaptureStore>();

export function captureStoreOf(frame: FrameController): CaptureStore {
  let capture = captureStores.get(frame);
  if (!capture) {
    capture = new CaptureStore({
      store: () => projectStore(frame),
      notify: (text, actions, detail) => frame.notify(text, actions, detail),
      hint: (text) => frame.hint(text),
      visible: () => frame.state.research.shown,
      show: () => {
        if (!frame.state.research.shown) void frame.runCommand("research");
      },
      focusCard: () => undefined,
      reveal: (project, path) => frame.deps.invoke("files_reveal", { project, path }),
      firstKeepDetail: "Research now has its own place in the sidebar.",
    });
    captureStores.set(frame, capture);
  }
  return capture;
}

function loadImage(item: Extract<CaptureItem, { type: "image" }>): string | null {
  return item.bytes ? URL.createObjectURL(new Blob([item.bytes as BlobPart], { type: "image/png" })) : null;
}

function CaptureSlot({ frame }: SlotProps) {
  const capture = captureStoreOf(frame);
  useSyncExternalStore(capture.subscribe, () => capture.version);
  const frameState = useSyncExternalStore(frame.subscribe, () => frame.state);
  const project = frameState.project;

  useEffect(() => {
    let live = true;
    void (async () => {
      if (project) await loadedStore(frame);
      if (live) await capture.openCapture(project !== null);
    })();
    return () => {
      live = false;
    };
  }, [capture, frame, project]);

  // A keep that finishes the capture closes the slot too.
  const wasOpen = useRef(false);
  useEffect(() => {
    if (capture.capture) wasOpen.current = true;
    else if (wasOpen.current) {
      wasOpen.current = false;
      frame.closeDialog("capture");
    }
  });

  const open = capture.capture;
  if (!open) return null;
  const close = () => {
    capture.close();
    frame.closeDialog("capture");
    if (!frame.state.research.shown) frame.editor?.focus?.();
  };
  return (
    <CaptureDialog
      items={open.items}
      project={project ? project.name : null}
      autoFetch={frame.settings.current.fetchPreviews}
      submitKeys={SUBMIT_CHORD_LABEL}
      busy={open.busy}
      error={open.error}
      loadImage={loadImage}
      onKeep={(items, note) => void capture.keepCapture(items, note)}
      onClose={close}
    />
  );
}

// The readable copy of the card the research views asked to read, over the board.
export function CaptureReader({ frame }: SlotProps) {
  const capture = captureStoreOf(frame);
  useSyncExternalStore(capture.subscribe, () => capture.version);
  const card = capture.reading;
  const store = projectStore(frame);
  const project = store?.project ?? null;
  const read = useCallback((path: string) => (project ? researchApi.readPage(project, path) : Promise.reject(new Error("No project is open."))), [project]);
  const open = card !== null && store !== null;
  // The frame keeps its chords and Escape duties away while the reader is up.
  useEffect(() => {
    if (!open) return;
    frame.setExternalModal("reader", true);
    return () => frame.setExternalModal("reader", false);
  }, [frame, open]);
  if (!card || !store) return null;
  return <ReadableCopyView card={card} read={read} onOpenPage={(shown) => void capture.open(shown)} onClose={() => capture.closeReading()} />;
}

// Drops on the main window outside the editor, inputs and the file list become a capture.
export function attachCaptureDrops(frame: FrameController, target: Window = window): () => void {
  const takes = (event: DragEvent) => {
    if (!frame.state.project || frame.state.research.shown || frame.modalOpen()) return false;
    if (!event.dataTransfer || !acceptsTransfer([...event.dataTransfer.types])) return false;
    const element = event.target instanceof Element ? event.target : null;
    return !element?.closest(".cm-editor, input, textarea, [contenteditable], .file-tree, [data-file-list]");
  };
  const onDragOver = (event: DragEvent) => {
    if (!takes(event)) return;
    event.preventDefault();
    event.dataTransfer!.dropEffect = "copy";
  };
  const onDrop = (event: DragEvent) => {
    if (!takes(event)) return;
    event.preventDefault();
    const items = transferItems(event.dataTransfer!);
    if (items.length === 0) return;
    void loadedStore(frame).then(() => {
      captureStoreOf(frame).offer(items);
      frame.openDialog("capture");
    });
  };
  target.addEventListener("dragover", onDragOver);
  target.addEventListener("drop", onDrop);
  return () => {
    target.removeEventListener("dragover", onDragOver);
    target.removeEventListener("drop", onDrop);
  };
}

export function mountCapture(): void {
  provideView("capture", CaptureSlot);
}

mountCapture();
