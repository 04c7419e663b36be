// How long the editor's synchronous parses (a layer's build after a key, a fragment's render)
// may run before they stop short and leave the rest to the idle parse.
// Tests lift the limit so that what they check never depends on how quick the machine is.

let unlimited = false;

// `ms`, or no limit while tests have lifted the budgets.
export function parseBudget(ms: number): number {
  return unlimited ? Number.POSITIVE_INFINITY : ms;
}

// For tests: every parse budget unlimited (or, with `false`, as the editor has them). Gives
// back the setting before, for a test that restores it.
export function liftParseBudgets(lift = true): boolean {
  const before = unlimited;
  unlimited = lift;
  return before;
}
