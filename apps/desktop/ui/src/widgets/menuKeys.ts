// Arrow, Home and End movement over the enabled entries of a menu, wrapping around.
export function nextMenuIndex(enabled: boolean[], current: number, key: string): number | null {
  const indexes = enabled.flatMap((on, index) => (on ? [index] : []));
  if (indexes.length === 0) return null;
  const position = indexes.indexOf(current);
  switch (key) {
    case "ArrowDown":
      return indexes[position === -1 ? 0 : (position + 1) % indexes.length] as number;
    case "ArrowUp":
      return indexes[position === -1 ? indexes.length - 1 : (position - 1 + indexes.length) % indexes.length] as number;
    case "Home":
      return indexes[0] as number;
    case "End":
      return indexes[indexes.length - 1] as number;
    default:
      return null;
  }
}

// Closes a menu on a pointer press outside its elements, a resize or the window losing focus.
export function closeOnOutside(inside: () => (Element | null)[], close: () => void): () => void {
  const onPointer = (event: PointerEvent) => {
    const target = event.target as Node | null;
    if (target && inside().some((element) => element?.contains(target))) return;
    close();
  };
  window.addEventListener("pointerdown", onPointer, true);
  window.addEventListener("resize", close);
  window.addEventListener("blur", close);
  return () => {
    window.removeEventListener("pointerdown", onPointer, true);
    window.removeEventListener("resize", close);
    window.removeEventListener("blur", close);
  };
}
