// The part of a picture that covers a card's picture area, as `object-fit: cover` shows it.

export interface Crop {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The part of a `naturalWidth` × `naturalHeight` picture that covers a `width` × `height` box:
// centred, or from the top (a document page).
export function coverCrop(naturalWidth: number, naturalHeight: number, width: number, height: number, top: boolean): Crop {
  const scale = Math.max(width / naturalWidth, height / naturalHeight);
  const w = Math.min(naturalWidth, width / scale);
  const h = Math.min(naturalHeight, height / scale);
  return { x: (naturalWidth - w) / 2, y: top ? 0 : (naturalHeight - h) / 2, width: w, height: h };
}
