// The window's key-down routing (capture phase): fade, then Escape's closing duties, then
// the command whose chord the press makes.
import { matchCommand, type Shortcuts } from "../commands/bindings";
import type { KeyPress } from "../commands/keyPress";

export interface KeyRoutingState {
  modalOpen: boolean;
  floatingOpen: boolean;
  problemsOpen: boolean;
  shortcuts: Shortcuts;
}

export interface KeyRoutingActions {
  typed(event: KeyboardEvent): void;
  closeFloating(): void;
  closeProblems(): void;
  isEnabled(id: string): boolean;
  run(id: string): void;
  // Answers whether the editor moved a block.
  moveBlock(direction: "up" | "down"): boolean;
}

function insideMenu(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('[role="menu"], [role="menubar"]') !== null;
}

function insideFileTreeField(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && target.closest("[data-file-tree]") !== null && (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable);
}

// Returns what happened, for the frame's own bookkeeping and for tests.
export function routeKeyDown(event: KeyboardEvent, state: KeyRoutingState, actions: KeyRoutingActions): string {
  actions.typed(event);
  if (state.modalOpen) return "modal";
  if (event.key === "Escape" && (insideMenu(event.target) || insideFileTreeField(event.target))) return "passed";
  if (event.key === "Escape" && state.floatingOpen) {
    actions.closeFloating();
    return "closed-floating";
  }
  if (event.key === "Escape" && state.problemsOpen) {
    actions.closeProblems();
    return "closed-problems";
  }
  const match = matchCommand(event as KeyPress, state.shortcuts);
  if (!match || match.kind !== "command" || !actions.isEnabled(match.id)) return "passed";
  if (match.id === "move-block-up" || match.id === "move-block-down") {
    if (!actions.moveBlock(match.id === "move-block-up" ? "up" : "down")) return "passed";
    event.preventDefault();
    event.stopPropagation();
    return match.id;
  }
  event.preventDefault();
  event.stopPropagation();
  actions.run(match.id);
  return match.id;
}
