export interface ClassRules {
  written: Map<string, Set<string>>;
  ruled: Set<string>;
  unruled: string[];
  prefixes: string[];
}
export function classRules(root?: string): ClassRules;
