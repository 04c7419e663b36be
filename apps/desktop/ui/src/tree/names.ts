// The checks a typed name passes before the tree asks for a new or renamed item.

export function validateName(value: string, existing: readonly string[], current: string | null): string | null {
  const name = value.trim();
  if (name === "" || name.endsWith("/")) return "Enter a name.";
  const parts = name.split("/");
  if (name.startsWith("/") || parts.some((part) => part === "" || part === "..")) return "Use a path inside the project.";
  if (parts.some((part) => part.startsWith("."))) return "Names that start with a dot are hidden.";
  if (name.includes("\\") || name.includes(":")) return "Names can't contain \\ or :.";
  if (name !== current) {
    const lower = name.toLowerCase();
    if (existing.some((path) => path !== current && path.toLowerCase() === lower)) return `${name} already exists.`;
  }
  return null;
}
