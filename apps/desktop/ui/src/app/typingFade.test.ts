import { describe, expect, it } from "vitest";
import { TypingFade } from "./typingFade";
import { applyTheme, resolvedTheme, toggledTheme } from "../settings/theme";

function faded(setup: (fade: TypingFade) => void): boolean {
  const fade = new TypingFade();
  setup(fade);
  return fade.faded;
}

const input = (inputType: string, isComposing = false) => ({ inputType, isComposing }) as InputEvent;

describe("TypingFade", () => {
  it.each<[string, (fade: TypingFade) => void, boolean]>([
    ["typing fades", (f) => f.typed(), true],
    ["text input in a table cell fades", (f) => f.input(input("insertText")), true],
    ["a deletion fades", (f) => f.input(input("deleteWordBackward")), true],
    ["input during a composition doesn't", (f) => f.input(input("insertText", true)), false],
    ["formatting input doesn't", (f) => f.input(input("formatBold")), false],
    ["the end of a composition with text fades", (f) => f.compositionEnd({ data: "é" } as CompositionEvent), true],
    ["the end of an empty composition doesn't", (f) => f.compositionEnd({ data: "" } as CompositionEvent), false],
    ["Ctrl with a key restores", (f) => (f.typed(), f.key({ ctrlKey: true, metaKey: false, key: "s" })), false],
    ["Ctrl alone keeps it faded", (f) => (f.typed(), f.key({ ctrlKey: true, metaKey: false, key: "Control" })), true],
    ["a plain key keeps it faded", (f) => (f.typed(), f.key({ ctrlKey: false, metaKey: false, key: "a" })), true],
    ["the first pointer report keeps it faded", (f) => (f.typed(), f.pointerMove(10, 10)), true],
    ["a pointer move to a new place restores", (f) => (f.pointerMove(10, 10), f.typed(), f.pointerMove(11, 10)), false],
    ["a pointer report at the same place keeps it faded", (f) => (f.pointerMove(10, 10), f.typed(), f.pointerMove(10, 10)), true],
    ["switched off, typing does nothing", (f) => (f.setEnabled(false), f.typed()), false],
    ["switching off restores at once", (f) => (f.typed(), f.setEnabled(false)), false],
  ])("%s", (_what, setup, expected) => {
    expect(faded(setup)).toBe(expected);
  });

  it("restores on a pointer press and when the window loses the focus", () => {
    const fade = new TypingFade();
    const detach = fade.attach(window);
    fade.typed();
    window.dispatchEvent(new Event("pointerdown"));
    expect(fade.faded).toBe(false);
    fade.typed();
    window.dispatchEvent(new Event("blur"));
    expect(fade.faded).toBe(false);
    detach();
    fade.typed();
    window.dispatchEvent(new Event("blur"));
    expect(fade.faded).toBe(true);
  });
});

describe("theme", () => {
  it.each([
    ["system in a dark desktop", "system", true, "dark", "light"],
    ["system in a light desktop", "system", false, "light", "dark"],
    ["light in a dark desktop", "light", true, "light", "dark"],
    ["dark", "dark", false, "dark", "light"],
  ] as const)("%s shows %s and toggles to %s", (_what, theme, prefersDark, shown, toggled) => {
    expect(resolvedTheme(theme, prefersDark)).toBe(shown);
    expect(toggledTheme(theme, prefersDark)).toBe(toggled);
  });

  it("leaves the attribute off for system so the style sheet follows the desktop", () => {
    const root = document.createElement("html");
    applyTheme("dark", root);
    expect(root.getAttribute("data-theme")).toBe("dark");
    applyTheme("system", root);
    expect(root.hasAttribute("data-theme")).toBe(false);
  });
});
