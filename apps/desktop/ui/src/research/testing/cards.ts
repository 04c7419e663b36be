// Cards for tests: a complete view with only the fields a case cares about set.
import { placeholderCard } from "../cards/records";
import type { CardView } from "../types";

export function testCard(fields: Partial<CardView> & { id: string }): CardView {
  const kind = fields.kind ?? "note";
  return { ...placeholderCard(kind, "2024-05-01T09:30:00Z"), path: `${fields.id}.md`, ...fields };
}
