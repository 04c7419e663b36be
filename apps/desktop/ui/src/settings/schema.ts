// The settings record, its defaults, and the normalisation applied to whatever is read.
import { normalizeStoredChord } from "../commands/chord";
import type { EditorMode } from "../commands/table";

export type Theme = "system" | "light" | "dark";
export type EditorWidth = "narrow" | "normal" | "wide";

export interface ZoteroLibraryRef {
  type: "user" | "group";
  id: number;
}

export interface Settings {
  theme: Theme;
  reopenLastProject: boolean;
  autosave: boolean;
  editorFontSize: number;
  editorLineHeight: number;
  editorWidth: EditorWidth;
  dimParagraphs: boolean;
  fadeWhileTyping: boolean;
  editorMode: EditorMode;
  includedFiles: "inPlace" | "cards";
  spellcheck: boolean;
  spellLanguage: "auto" | "en-US" | "en-GB";
  buildWhileTyping: boolean;
  buildDelay: number;
  shortcuts: Record<string, string | null>;
  guideOffered: boolean;
  guide: { dir: string; fingerprint: string } | null;
  checkForUpdates: boolean;
  updatesCheckedAt: number | null;
  fetchPreviews: boolean;
  captureAnywhere: boolean;
  zoteroLibrary: ZoteroLibraryRef | null;
  zoteroUploadFiles: boolean;
}

export type SettingKey = keyof Settings;

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  theme: "system",
  reopenLastProject: true,
  autosave: true,
  editorFontSize: 15.5,
  editorLineHeight: 1.85,
  editorWidth: "normal",
  dimParagraphs: true,
  fadeWhileTyping: true,
  editorMode: "blocks",
  includedFiles: "inPlace",
  spellcheck: true,
  spellLanguage: "auto",
  buildWhileTyping: true,
  buildDelay: 150,
  shortcuts: {},
  guideOffered: false,
  guide: null,
  checkForUpdates: true,
  updatesCheckedAt: null,
  fetchPreviews: true,
  captureAnywhere: true,
  zoteroLibrary: null,
  zoteroUploadFiles: true,
} satisfies Settings);

export interface NumberRange {
  min: number;
  max: number;
  step: number;
}

export const NUMBER_RANGES = {
  editorFontSize: { min: 12, max: 22, step: 0.5 },
  editorLineHeight: { min: 1.3, max: 2.4, step: 0.05 },
  buildDelay: { min: 0, max: 2000, step: 50 },
} as const satisfies Record<string, NumberRange>;

export const COLUMN_WIDTHS: Record<EditorWidth, number> = { narrow: 540, normal: 600, wide: 760 };

export function defaultOf<K extends SettingKey>(key: K): Settings[K] {
  return structuredClone(DEFAULT_SETTINGS[key]) as Settings[K];
}

type Raw = Record<string, unknown>;

const isObject = (value: unknown): value is Raw => typeof value === "object" && value !== null && !Array.isArray(value);

function bool(raw: Raw, key: SettingKey, fallback?: unknown): boolean {
  const value = raw[key] === undefined ? fallback : raw[key];
  return typeof value === "boolean" ? value : (DEFAULT_SETTINGS[key] as boolean);
}

function choice<T extends string>(raw: Raw, key: SettingKey, allowed: readonly T[]): T {
  const value = raw[key];
  return typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : (DEFAULT_SETTINGS[key] as T);
}

function clamped(raw: Raw, key: keyof typeof NUMBER_RANGES): number {
  const value = raw[key];
  const range = NUMBER_RANGES[key];
  if (typeof value !== "number" || !Number.isFinite(value)) return DEFAULT_SETTINGS[key];
  return Math.min(range.max, Math.max(range.min, value));
}

function editorMode(raw: Raw): EditorMode {
  const value = raw.editorMode;
  if (value === "source" || value === "blocks" || value === "visual") return value;
  if (raw.inlineRendering === false) return "source";
  return "blocks";
}

function shortcuts(value: unknown): Record<string, string | null> {
  if (!isObject(value)) return {};
  const result: Record<string, string | null> = {};
  for (const [id, chord] of Object.entries(value)) {
    if (chord === null) result[id] = null;
    else if (typeof chord === "string") result[id] = normalizeStoredChord(chord);
  }
  // The next-mode command was once called "source".
  if (Object.hasOwn(result, "source")) {
    if (!Object.hasOwn(result, "editor-mode-next")) result["editor-mode-next"] = result.source as string | null;
    delete result.source;
  }
  return result;
}

function guide(value: unknown): Settings["guide"] {
  if (!isObject(value) || typeof value.dir !== "string" || typeof value.fingerprint !== "string") return null;
  return { dir: value.dir, fingerprint: value.fingerprint };
}

function zoteroLibrary(value: unknown): ZoteroLibraryRef | null {
  if (!isObject(value) || (value.type !== "user" && value.type !== "group")) return null;
  if (typeof value.id !== "number" || !Number.isSafeInteger(value.id)) return null;
  return { type: value.type, id: value.id };
}

export function normalizeSettings(input: unknown): Settings {
  const raw: Raw = isObject(input) ? input : {};
  const checkedAt = raw.updatesCheckedAt;
  return {
    theme: choice(raw, "theme", ["system", "light", "dark"]),
    reopenLastProject: bool(raw, "reopenLastProject"),
    autosave: bool(raw, "autosave"),
    editorFontSize: clamped(raw, "editorFontSize"),
    editorLineHeight: clamped(raw, "editorLineHeight"),
    editorWidth: choice(raw, "editorWidth", ["narrow", "normal", "wide"]),
    dimParagraphs: bool(raw, "dimParagraphs", raw.focusByDefault),
    fadeWhileTyping: bool(raw, "fadeWhileTyping"),
    editorMode: editorMode(raw),
    includedFiles: choice(raw, "includedFiles", ["inPlace", "cards"]),
    spellcheck: bool(raw, "spellcheck"),
    spellLanguage: choice(raw, "spellLanguage", ["auto", "en-US", "en-GB"]),
    buildWhileTyping: bool(raw, "buildWhileTyping"),
    buildDelay: clamped(raw, "buildDelay"),
    shortcuts: shortcuts(raw.shortcuts),
    guideOffered: bool(raw, "guideOffered"),
    guide: guide(raw.guide),
    checkForUpdates: bool(raw, "checkForUpdates"),
    updatesCheckedAt: typeof checkedAt === "number" && Number.isFinite(checkedAt) ? checkedAt : null,
    fetchPreviews: bool(raw, "fetchPreviews"),
    captureAnywhere: bool(raw, "captureAnywhere"),
    zoteroLibrary: zoteroLibrary(raw.zoteroLibrary),
    zoteroUploadFiles: bool(raw, "zoteroUploadFiles"),
  };
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The record from storage; a missing or damaged `settings` falls back to the older keys.
export function readSettings(read: (key: string) => string | null): Settings {
  const record = parseJson(read("settings"));
  if (record !== undefined) return normalizeSettings(record);
  const older: Raw = {};
  const theme = read("theme");
  if (theme === "light" || theme === "dark") older.theme = theme;
  const spellcheck = parseJson(read("spellcheck"));
  if (typeof spellcheck === "boolean") older.spellcheck = spellcheck;
  const inline = parseJson(read("inline-rendering"));
  if (typeof inline === "boolean") older.inlineRendering = inline;
  return normalizeSettings(older);
}

// Number fields: parsed, rounded to the step, clamped; null when not a finite number.
export function steppedValue(text: string | number, range: NumberRange): number | null {
  const value = typeof text === "number" ? text : Number.parseFloat(text);
  if (!Number.isFinite(value)) return null;
  const steps = Math.round((value - range.min) / range.step);
  const rounded = range.min + steps * range.step;
  const decimals = (range.step.toString().split(".")[1] ?? "").length;
  return Math.min(range.max, Math.max(range.min, Number(rounded.toFixed(decimals))));
}
