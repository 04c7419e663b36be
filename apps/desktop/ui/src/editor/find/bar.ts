// The find bar: find and replace rows over the panel controller, with the option toggles, the
// match count and the replace-all message.
import { findOptionChord, formatCount, matchCountLabel, type KeyboardLayout } from "./keys";
import type { FindController } from "./state";
import { searchOptionToggles } from "./toggles";

export interface FindKeyLabels {
  next: string | null;
  previous: string | null;
  replace: string | null;
}

export interface MountedFindBar {
  update(): void;
  focus(replace: boolean): void;
  destroy(): void;
}

export interface FindBarFactory {
  mount(container: HTMLElement, controller: FindController): MountedFindBar;
}

const messageMs = 2400;

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  attributes: Record<string, string> = {},
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  return node;
}

function button(className: string, label: string, title: string, text: string): HTMLButtonElement {
  const node = element("button", className, { type: "button", "aria-label": label });
  node.title = title;
  node.textContent = text;
  return node;
}

function withChord(label: string, chord: string | null): string {
  return chord ? `${label} (${chord})` : label;
}

function randomId(): string {
  let id = "";
  for (let i = 0; i < 6; i++) id += Math.floor(Math.random() * 36).toString(36);
  return id;
}

export function createFindBar(
  keys: () => FindKeyLabels,
  mac: boolean,
  layout: () => KeyboardLayout | null = () => null,
): FindBarFactory {
  return {
    mount(container, controller) {
      const labels = keys();
      const replaceId = `find-replace-${randomId()}`;
      const bar = element("div", "find-bar", { role: "search", "aria-label": "Find in file" });

      const first = element("div", "find-row");
      const expand = element("button", "find-expand", { type: "button", "aria-controls": replaceId });
      expand.textContent = "›";
      const field = element("div", "find-field");
      const icon = element("span", "find-icon", { "aria-hidden": "true" });
      icon.textContent = "⌕";
      const input = element("input", "find-input", {
        type: "text",
        placeholder: "Find",
        "aria-label": "Find",
        "aria-describedby": "find-status",
        autocomplete: "off",
        autocorrect: "off",
        autocapitalize: "off",
        spellcheck: "false",
        "main-field": "true",
      });
      const toggles = searchOptionToggles(mac, (option, value) => {
        clearMessage();
        controller.setSpec({ ...controller.spec(), [option]: value });
      });
      field.append(icon, input, toggles.dom);
      const status = element("span", "find-status", { id: "find-status", "aria-live": "polite" });
      const previous = button("find-previous", "Previous match", withChord("Previous match", labels.previous ?? "Shift+Enter"), "↑");
      const next = button("find-next", "Next match", withChord("Next match", labels.next ?? "Enter"), "↓");
      const close = button("find-close", "Close find", "Close (Esc)", "×");
      first.append(expand, field, status, previous, next, close);

      const second = element("div", "find-row find-replace-row", { id: replaceId });
      const replaceInput = element("input", "find-input find-replace-input", {
        type: "text",
        "aria-label": "Replace with",
        autocomplete: "off",
        autocorrect: "off",
        autocapitalize: "off",
        spellcheck: "false",
      });
      const replaceOne = button("find-replace-one", "Replace", "Replace this match (Enter)", "Replace");
      const replaceAll = button(
        "find-replace-all",
        "Replace all",
        mac ? "Replace all matches (⌘Enter)" : "Replace all matches (Ctrl+Enter)",
        "Replace all",
      );
      second.append(replaceInput, replaceOne, replaceAll);
      bar.append(first, second);
      container.append(bar);

      let replaceOpen = false;
      let message: string | null = null;
      let messageTimer: ReturnType<typeof setTimeout> | null = null;

      function clearMessage(): void {
        if (messageTimer !== null) clearTimeout(messageTimer);
        messageTimer = null;
        message = null;
      }

      function setReplaceOpen(open: boolean): void {
        replaceOpen = open;
        const label = open ? "Hide replace" : "Show replace";
        expand.setAttribute("aria-expanded", String(open));
        expand.setAttribute("aria-label", label);
        expand.title = withChord(label, labels.replace);
        second.toggleAttribute("inert", !open);
        bar.classList.toggle("find-bar-replace", open);
      }

      function update(): void {
        const spec = controller.spec();
        const state = controller.status();
        if (input.value !== spec.search) input.value = spec.search;
        if (replaceInput.value !== spec.replace) replaceInput.value = spec.replace;
        replaceInput.placeholder = spec.regexp ? "Replace, $1 for groups" : "Replace";
        toggles.update(spec);
        const hasQuery = spec.search !== "";
        status.textContent = message ?? matchCountLabel(state.total, state.current, state.capped, state.invalid, hasQuery);
        const missing = hasQuery && state.total === 0 && !state.invalid && message === null;
        field.classList.toggle("missing", missing);
        status.classList.toggle("missing", missing);
        status.classList.toggle("invalid", state.invalid);
        if (state.invalid) input.setAttribute("aria-invalid", "true");
        else input.removeAttribute("aria-invalid");
        const none = state.total === 0;
        for (const control of [previous, next, replaceOne, replaceAll]) control.disabled = none;
      }

      function runReplaceAll(): void {
        const count = controller.replaceAll();
        clearMessage();
        if (count !== 0) {
          message = `Replaced ${formatCount(count)} ${count === 1 ? "match" : "matches"}`;
          messageTimer = setTimeout(() => {
            message = null;
            messageTimer = null;
            update();
          }, messageMs);
        }
        update();
      }

      input.addEventListener("input", () => {
        clearMessage();
        controller.setSpec({ ...controller.spec(), search: input.value });
      });
      replaceInput.addEventListener("input", () => {
        clearMessage();
        controller.setSpec({ ...controller.spec(), replace: replaceInput.value });
      });
      bar.addEventListener("keydown", (event) => {
        const option = findOptionChord(event, layout());
        if (option) {
          event.preventDefault();
          clearMessage();
          const spec = controller.spec();
          controller.setSpec({ ...spec, [option]: !spec[option] });
          return;
        }
        if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          controller.close();
        }
      });
      input.addEventListener("keydown", (event) => {
        if (event.key !== "Enter" || event.isComposing) return;
        event.preventDefault();
        if (event.shiftKey) controller.previous();
        else controller.next();
      });
      replaceInput.addEventListener("keydown", (event) => {
        if (event.key !== "Enter" || event.isComposing) return;
        event.preventDefault();
        if (event.ctrlKey || event.metaKey) runReplaceAll();
        else controller.replace();
      });
      expand.addEventListener("click", () => {
        setReplaceOpen(!replaceOpen);
        if (replaceOpen) {
          replaceInput.focus();
          replaceInput.select();
        }
      });
      previous.addEventListener("click", () => controller.previous());
      next.addEventListener("click", () => controller.next());
      replaceOne.addEventListener("click", () => controller.replace());
      replaceAll.addEventListener("click", runReplaceAll);
      close.addEventListener("click", () => controller.close());

      setReplaceOpen(false);
      update();
      return {
        update,
        focus(replace) {
          if (replace) setReplaceOpen(true);
          input.focus();
          input.select();
        },
        destroy() {
          clearMessage();
          bar.remove();
        },
      };
    },
  };
}
