// The three search-option toggles, shared by the find bar and the project search panel.
import type { FindOption } from "./keys";

export interface SearchOptionValues {
  caseSensitive: boolean;
  wholeWord: boolean;
  regexp: boolean;
}

const toggleTable: { option: FindOption; label: string; letter: string; icon: string }[] = [
  { option: "caseSensitive", label: "Match case", letter: "C", icon: "Aa" },
  { option: "wholeWord", label: "Whole word", letter: "W", icon: "ab" },
  { option: "regexp", label: "Regular expression", letter: "R", icon: ".*" },
];

export function toggleTitle(label: string, letter: string, mac: boolean): string {
  return `${label} (${mac ? "⌥" : "Alt+"}${letter})`;
}

export interface SearchOptionToggles {
  dom: HTMLElement;
  update(values: SearchOptionValues): void;
}

export function searchOptionToggles(
  mac: boolean,
  onToggle: (option: FindOption, value: boolean) => void,
): SearchOptionToggles {
  const group = document.createElement("div");
  group.className = "find-toggles";
  group.setAttribute("role", "group");
  group.setAttribute("aria-label", "Search options");
  const buttons = new Map<FindOption, HTMLButtonElement>();
  for (const entry of toggleTable) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "find-toggle";
    button.textContent = entry.icon;
    button.setAttribute("aria-label", entry.label);
    button.title = toggleTitle(entry.label, entry.letter, mac);
    button.setAttribute("aria-pressed", "false");
    button.addEventListener("click", () => {
      onToggle(entry.option, button.getAttribute("aria-pressed") !== "true");
    });
    buttons.set(entry.option, button);
    group.append(button);
  }
  return {
    dom: group,
    update(values) {
      for (const [option, button] of buttons) button.setAttribute("aria-pressed", String(values[option]));
    },
  };
}
