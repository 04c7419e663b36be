// The short verbatim characters and verbatim environments each file of a project defines, and
// what the other files hand a file's parse: a file's own definitions count from where they
// stand, which its parser finds itself.
import type { ProjectVerbatim } from "../grammar";

export class ProjectVerbatimSet {
  private readonly answers = new Map<string | null, ProjectVerbatim | null>();

  constructor(private readonly files: readonly (readonly [string, ProjectVerbatim])[]) {}

  /** What every file but `path` defines, or null when they define nothing. */
  for(path: string | null): ProjectVerbatim | null {
    if (this.answers.has(path)) return this.answers.get(path)!;
    let shortVerbs = "";
    const environments: string[] = [];
    for (const [file, defined] of this.files) {
      if (file === path) continue;
      for (const char of defined.shortVerbs) if (!shortVerbs.includes(char)) shortVerbs += char;
      for (const name of defined.environments) if (!environments.includes(name)) environments.push(name);
    }
    const answer = shortVerbs === "" && environments.length === 0 ? null : { shortVerbs, environments };
    this.answers.set(path, answer);
    return answer;
  }
}

export const noProjectVerbatim = new ProjectVerbatimSet([]);
