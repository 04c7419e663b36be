// The keyboard focus of a modal dialog: it takes the focus as it opens, keeps it inside while
// open, and gives it back to the control that had it before once it closes. Every dialog
// opens one trap for as long as it is shown.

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

// Open traps, innermost last: a dialog opened from another (the palette running a command)
// gives the focus back to where the outer one would have, once both have closed.
const open: { container: HTMLElement; opener: HTMLElement | null }[] = [];

// The last elements that had the focus, newest last: a dialog's field that focused itself as
// it was drawn (autofocus) got the focus before the dialog's trap opened.
const recent: HTMLElement[] = [];
if (typeof document !== "undefined") {
  document.addEventListener("focusin", (event) => {
    if (!(event.target instanceof HTMLElement)) return;
    recent.push(event.target);
    if (recent.length > 8) recent.shift();
  });
}

function openerOf(container: HTMLElement): HTMLElement | null {
  const active = document.activeElement;
  const candidates = active instanceof HTMLElement && !container.contains(active) ? [active] : [...recent].reverse();
  const before = candidates.find((element) => element !== document.body && element.isConnected && !container.contains(element));
  if (!before) return null;
  for (let i = open.length - 1; i >= 0; i--) {
    const trap = open[i]!;
    if (trap.container.contains(before)) return trap.opener;
  }
  return before;
}

export function trapFocus(container: HTMLElement): FocusTrap {
  const entry = { container, opener: openerOf(container) };
  open.push(entry);
  // A dialog that put the focus somewhere of its own (an autofocused field) keeps it.
  if (!container.contains(document.activeElement)) {
    const first = focusableIn(container)[0];
    if (first) first.focus();
    else {
      if (!container.hasAttribute("tabindex")) container.tabIndex = -1;
      container.focus();
    }
  }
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
      const at = open.indexOf(entry);
      if (at >= 0) open.splice(at, 1);
      // Only a focus that closing lost goes back; one that moved on to another control stays.
      const active = document.activeElement;
      const lost = !active || active === document.body || container.contains(active) || !active.isConnected;
      if (lost && entry.opener?.isConnected) entry.opener.focus();
    },
  };
}
