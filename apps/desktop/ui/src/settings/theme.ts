// Light and dark: "system" leaves the choice to the style sheet's colour-scheme query.
import type { Settings, Theme } from "./schema";
import { COLUMN_WIDTHS } from "./schema";

const DARK_QUERY = "(prefers-color-scheme: dark)";

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

export function resolvedTheme(theme: Theme, prefersDark = systemPrefersDark()): "light" | "dark" {
  if (theme === "system") return prefersDark ? "dark" : "light";
  return theme;
}

// The "theme" command stores the opposite of what the window shows now.
export function toggledTheme(theme: Theme, prefersDark = systemPrefersDark()): "light" | "dark" {
  return resolvedTheme(theme, prefersDark) === "dark" ? "light" : "dark";
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}

// Calls back whenever the desktop's appearance changes; returns the unsubscribe.
export function followSystemTheme(onChange: () => void): () => void {
  if (typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(DARK_QUERY);
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

export function applyTextVariables(settings: Settings, root: HTMLElement = document.documentElement): void {
  root.style.setProperty("--text-body", `${settings.editorFontSize}px`);
  root.style.setProperty("--leading-body", String(settings.editorLineHeight));
  root.style.setProperty("--column-width", `${COLUMN_WIDTHS[settings.editorWidth]}px`);
}
