// The application's own faces, loaded before anything is timed: its window has them in use
// before an editor opens, and a page without them times the system's matching of fallbacks.
import "../apps/desktop/ui/src/styles/fonts";

const faces = ['400 16px "IBM Plex Sans"', '500 16px "IBM Plex Sans"', '600 16px "IBM Plex Sans"', '400 16px "IBM Plex Mono"', '400 16px "STIX Two Text"'];

export const fontsLoaded: Promise<unknown> = Promise.all(faces.map((face) => document.fonts.load(face).catch(() => [])));
