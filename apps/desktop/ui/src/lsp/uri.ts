// File URIs between the project folder and texlab: each path part URI-component encoded, so
// spaces and "#" in folder names survive the trip.

const DRIVE = /^[A-Za-z]:$/;

// Forward slashes, an upper-case drive letter without a slash before it, no trailing slash.
export function normalizeFolder(folder: string): string {
  let text = folder.replace(/\\/g, "/");
  const drive = /^\/?([A-Za-z]):/.exec(text);
  if (drive) text = drive[1]!.toUpperCase() + ":" + text.slice(drive[0].length);
  if (text.endsWith("/")) text = text.slice(0, -1);
  return text;
}

// The URI of a project file; an empty path gives the folder's own URI with a final "/".
export function fileUri(folder: string, path: string): string {
  const parts = `${normalizeFolder(folder)}/${path}`.split("/");
  const encoded = parts.map((part, index) => (index === 0 && DRIVE.test(part) ? part : encodeURIComponent(part))).join("/");
  return encoded.startsWith("/") ? `file://${encoded}` : `file:///${encoded}`;
}

export function rootUri(folder: string): string {
  return fileUri(folder, "").slice(0, -1);
}

// The project-relative path a URI names, or null for URIs outside the project.
export function projectPathOf(folder: string, uri: string): string | null {
  if (!uri.startsWith("file://")) return null;
  let decoded: string;
  try {
    decoded = uri
      .slice("file://".length)
      .split("/")
      .map((part) => decodeURIComponent(part))
      .join("/");
  } catch {
    return null;
  }
  const path = normalizeFolder(decoded);
  const prefix = `${normalizeFolder(folder)}/`;
  return path.startsWith(prefix) ? path.slice(prefix.length) : null;
}
