// How the submission dialog writes byte counts and the names of saved files.

// Halves round upwards, as people read sizes.
function roundHalfUp(value: number, decimals: number): string {
  const factor = 10 ** decimals;
  return (Math.floor(value * factor + 0.5) / factor).toFixed(decimals);
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${roundHalfUp(bytes / 1024, 0)} KB`;
  return `${roundHalfUp(bytes / 1_048_576, 1)} MB`;
}

// "12 files, 3.3 MB"
export function contentsHeading(files: number, totalSize: number): string {
  return `${files} ${files === 1 ? "file" : "files"}, ${sizeText(totalSize)}`;
}

// The last non-empty component of a path, "/" or "\" separated.
export function lastComponent(path: string): string {
  const parts = path.split(/[/\\]/).filter((part) => part !== "");
  return parts.at(-1) ?? "";
}
