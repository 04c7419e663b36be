// A card's preview picture drawn once at the size the card shows it. The board paints a card's
// picture again on every frame that uncovers it; a large picture scaled down on each of those
// paints costs more than the rest of the card. The drawing runs in a worker.

interface Answer {
  id: number;
  blob: Blob | null;
}

let worker: Worker | null = null;
let broken = false;
let next = 1;
const waiting = new Map<number, (blob: Blob | null) => void>();

function thumbnailWorker(): Worker | null {
  if (worker || broken) return worker;
  if (typeof Worker === "undefined" || typeof OffscreenCanvas === "undefined") {
    broken = true;
    return null;
  }
  try {
    worker = new Worker(new URL("./thumbnail.worker.ts", import.meta.url), { type: "module", name: "thumbnails" });
  } catch {
    broken = true;
    return null;
  }
  worker.onmessage = (event: MessageEvent<Answer>) => {
    waiting.get(event.data.id)?.(event.data.blob);
    waiting.delete(event.data.id);
  };
  // A worker that can't start leaves every card its picture as it is.
  worker.onerror = () => {
    broken = true;
    worker = null;
    for (const resolve of waiting.values()) resolve(null);
    waiting.clear();
  };
  return worker;
}

// The picture cover-fitted into a `width` × `height` PNG (from its top for a document page), or
// nothing when it can't be drawn.
export async function coverThumbnail(picture: Blob, width: number, height: number, top: boolean): Promise<Blob | null> {
  const drawer = thumbnailWorker();
  if (!drawer) return null;
  const id = next++;
  return new Promise<Blob | null>((resolve) => {
    waiting.set(id, resolve);
    drawer.postMessage({ id, picture, width, height, top });
  });
}
