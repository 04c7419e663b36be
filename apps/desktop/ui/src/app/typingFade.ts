// Fades the interface around the editor while the user types, and brings it back on the
// first sign of anything else.

export const TEXT_INPUT_TYPES: ReadonlySet<string> = new Set([
  "insertText",
  "insertReplacementText",
  "insertLineBreak",
  "insertParagraph",
  "insertFromComposition",
  "deleteContent",
  "deleteContentBackward",
  "deleteContentForward",
  "deleteWordBackward",
  "deleteWordForward",
  "deleteSoftLineBackward",
  "deleteSoftLineForward",
  "deleteHardLineBackward",
  "deleteHardLineForward",
]);

const MODIFIER_KEYS = new Set(["Meta", "Control", "Alt", "Shift", "CapsLock", "Fn", "FnLock", "Hyper", "Super", "OS"]);

export class TypingFade {
  private fadedNow = false;
  private enabled = true;
  private lastPointer: { x: number; y: number } | null = null;
  private readonly listeners = new Set<() => void>();

  get faded(): boolean {
    return this.fadedNow;
  }

  setEnabled(on: boolean): void {
    this.enabled = on;
    if (!on) this.restore();
  }

  typed(): void {
    if (this.enabled) this.set(true);
  }

  restore(): void {
    this.set(false);
  }

  // Text input inside an editor table cell counts as typing.
  input(event: InputEvent): void {
    if (!event.isComposing && TEXT_INPUT_TYPES.has(event.inputType)) this.typed();
  }

  compositionEnd(event: CompositionEvent): void {
    if (event.data) this.typed();
  }

  key(event: Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "key">): void {
    if ((event.ctrlKey || event.metaKey) && !MODIFIER_KEYS.has(event.key)) this.restore();
  }

  pointerMove(x: number, y: number): void {
    const moved = this.lastPointer !== null && (this.lastPointer.x !== x || this.lastPointer.y !== y);
    this.lastPointer = { x, y };
    if (moved) this.restore();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // Wires the window's own signals; returns the unsubscribe.
  attach(target: Window = window): () => void {
    const onMove = (event: PointerEvent) => this.pointerMove(event.clientX, event.clientY);
    const onDown = () => this.restore();
    const onBlur = () => this.restore();
    target.addEventListener("pointermove", onMove);
    target.addEventListener("pointerdown", onDown, true);
    target.addEventListener("blur", onBlur);
    return () => {
      target.removeEventListener("pointermove", onMove);
      target.removeEventListener("pointerdown", onDown, true);
      target.removeEventListener("blur", onBlur);
    };
  }

  private set(value: boolean): void {
    if (this.fadedNow === value) return;
    this.fadedNow = value;
    for (const listener of [...this.listeners]) listener();
  }
}
