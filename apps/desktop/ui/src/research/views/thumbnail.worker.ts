// Draws card previews at the size cards show them, away from the page's thread: decoding a large
// picture and scaling it down would otherwise fall on the frames that mount the cards.
import { coverCrop } from "./thumbnailCrop";

interface Request {
  id: number;
  picture: Blob;
  width: number;
  height: number;
  top: boolean;
}

self.onmessage = async (event: MessageEvent<Request>) => {
  const { id, picture, width, height, top } = event.data;
  let blob: Blob | null = null;
  try {
    const image = await createImageBitmap(picture);
    const crop = coverCrop(image.width, image.height, width, height, top);
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d")!;
    context.imageSmoothingQuality = "high";
    context.drawImage(image, crop.x, crop.y, crop.width, crop.height, 0, 0, width, height);
    image.close();
    blob = await canvas.convertToBlob({ type: "image/png" });
  } catch {
    // A picture the worker can't decode (an SVG, say) is shown as it is.
  }
  self.postMessage({ id, blob });
};
