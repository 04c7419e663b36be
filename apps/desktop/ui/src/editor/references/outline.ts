// Outline entries renamed by a layout's heading names.

export interface RelabelEntry {
  title: string;
  label: string;
  command?: string;
  matter?: boolean;
}

export function relabelOutline<E extends RelabelEntry>(
  outline: readonly E[],
  headingTitle: (title: string) => string,
  matterTitles: Readonly<Record<string, string>>,
): readonly E[] {
  let changed = false;
  const next = outline.map((entry) => {
    const label =
      entry.matter && entry.command !== undefined ? (matterTitles[entry.command] ?? "") : headingTitle(entry.title);
    if (!label || label === entry.label) return entry;
    changed = true;
    return { ...entry, label };
  });
  return changed ? next : outline;
}
