// Remembered picture sizes in local storage, so a picture's space is reserved before it renders.

export const pictureSizesKey = "vask.pictureSizes";
const limit = 200;

export interface PictureSize {
  width: number;
  height: number;
}

// 32-bit FNV-1a over UTF-16 code units, in base 36, with the length.
export function bodyKey(source: string): string {
  let hash = 2166136261;
  for (let i = 0; i < source.length; i++) {
    hash ^= source.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return `${hash.toString(36)}-${source.length.toString(36)}`;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const isSize = (value: unknown): value is PictureSize =>
  typeof value === "object" && value !== null &&
  [(value as PictureSize).width, (value as PictureSize).height].every((n) => typeof n === "number" && Number.isFinite(n) && n > 0);

function readStore(): Record<string, unknown> {
  try {
    const raw = storage()?.getItem(pictureSizesKey);
    const parsed: unknown = raw == null ? {} : JSON.parse(raw);
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function rememberedSize(source: string): PictureSize | null {
  const value = readStore()[bodyKey(source)];
  return isSize(value) ? { width: value.width, height: value.height } : null;
}

export function rememberSize(source: string, size: PictureSize): void {
  if (!isSize(size)) return;
  const store = readStore();
  const key = bodyKey(source);
  const old = store[key];
  if (isSize(old) && old.width === size.width && old.height === size.height) return;
  delete store[key];
  store[key] = { width: size.width, height: size.height };
  const keys = Object.keys(store);
  for (const stale of keys.slice(0, Math.max(0, keys.length - limit))) delete store[stale];
  try {
    storage()?.setItem(pictureSizesKey, JSON.stringify(store));
  } catch {
    // The size is only a hint for the next start.
  }
}
