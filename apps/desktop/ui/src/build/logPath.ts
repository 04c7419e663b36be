// Turns a file name as TeX wrote it (in a log or a SyncTeX file) into a project-relative path.
// Builds compile a mirror of the project (the shadow folder), so both folders count as "inside".

export interface LogPathContext {
  /** Absolute folder of the project. */
  projectDir: string;
  /** The folder the build compiled: a mirror of the project with unsaved buffers laid over. */
  shadowDir: string;
  /** Folder of the main file relative to the project; "" at the top. */
  rootDir: string;
  /** Names exactly as the log writes them, mapped to project-relative files. */
  aliases: ReadonlyMap<string, string>;
}

export function makeLogPathContext(
  projectDir: string,
  shadowDir: string,
  root: string,
  aliases: readonly { path: string; file: string }[],
): LogPathContext {
  const slash = root.lastIndexOf("/");
  return {
    projectDir,
    shadowDir,
    rootDir: slash < 0 ? "" : root.slice(0, slash),
    aliases: new Map(aliases.map((alias) => [alias.path, alias.file])),
  };
}

function slashes(path: string): string {
  const forward = path.replace(/\\/g, "/");
  return /^[a-z]:/.test(forward) ? forward[0]!.toUpperCase() + forward.slice(1) : forward;
}

function prepareFolder(folder: string): string {
  const prepared = slashes(folder);
  return prepared.endsWith("/") ? prepared.slice(0, -1) : prepared;
}

function under(path: string, folder: string): string | null {
  const prefix = prepareFolder(folder);
  // An unknown folder must not make every absolute path look like a project file.
  if (prefix === "") return null;
  return path.startsWith(prefix + "/") ? path.slice(prefix.length + 1) : null;
}

export function resolveLogPath(written: string, context: LogPathContext): string | null {
  const trimmed = written.trim();
  const alias = context.aliases.get(trimmed);
  if (alias !== undefined) return alias;

  let path = slashes(trimmed);
  if (path.startsWith("/") || /^[A-Z]:\//.test(path)) {
    const inside = under(path, context.shadowDir) ?? under(path, context.projectDir);
    if (inside === null) return null;
    path = inside;
  } else if (context.rootDir !== "") {
    path = `${context.rootDir}/${path}`;
  }

  const kept: string[] = [];
  for (const segment of path.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") {
      if (kept.length === 0) return null;
      kept.pop();
    } else {
      kept.push(segment);
    }
  }
  return kept.length === 0 ? null : kept.join("/");
}
