// Keeps the keyboard focus inside a modal dialog while it is open.

const CANDIDATES = [
  "a[href]",
  "button:not([disabled])",
  'input:not([disabled]):not([type="hidden"])',
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[contenteditable]:not([contenteditable="false"])',
  "[tabindex]",
].join(",");

function isVisible(element: HTMLElement): boolean {
  if (element.hidden) return false;
  for (let node: HTMLElement | null = element; node; node = node.parentElement) {
    const style = window.getComputedStyle(node);
    if (style.display === "none" || style.visibility === "hidden") return false;
  }
  // Layout-free environments report no boxes for anything; only trust an empty list when
  // the engine lays out at all.
  return element.getClientRects().length > 0 || !hasLayout();
}

let layoutKnown: boolean | null = null;
function hasLayout(): boolean {
  if (layoutKnown === null) layoutKnown = document.documentElement.getClientRects().length > 0;
  return layoutKnown;
}

export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(CANDIDATES)].filter(
    (element) =>
      element.tabIndex !== -1 &&
      element.getAttribute("tabindex") !== "-1" &&
      !element.closest("[inert]") &&
      !element.closest('[aria-hidden="true"]') &&
      isVisible(element),
  );
}

export interface FocusTrap {
  destroy(): void;
}

export function trapFocus(container: HTMLElement): FocusTrap {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || event.defaultPrevented) return;
    const items = focusableIn(container);
    if (items.length === 0) return;
    const first = items[0] as HTMLElement;
    const last = items[items.length - 1] as HTMLElement;
    const active = document.activeElement as HTMLElement | null;
    const index = active ? items.indexOf(active) : -1;
    let target: HTMLElement | null = null;
    if (index === -1) target = event.shiftKey ? last : first;
    else if (!event.shiftKey && active === last) target = first;
    else if (event.shiftKey && active === first) target = last;
    if (!target) return;
    event.preventDefault();
    target.focus();
  };
  const onFocusIn = (event: FocusEvent) => {
    const target = event.target as Node | null;
    if (!target || container.contains(target)) return;
    // Another modal opened over this one keeps its own focus.
    if (target instanceof Element && target.closest('[aria-modal="true"]')) return;
    const first = focusableIn(container)[0];
    (first ?? container).focus();
  };
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("focusin", onFocusIn);
  return {
    destroy() {
      document.removeEventListener("keydown", onKeyDown);
      document.removeEventListener("focusin", onFocusIn);
    },
  };
}
