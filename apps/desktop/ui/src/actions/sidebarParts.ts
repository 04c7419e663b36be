// What other features add to the sidebar: the outline, the research row, word counts, the
// version-control marks and row, the layout preset's name and the document's title. Each
// part is read at every render of the sidebar; parts not provided are left out.
import type { ComponentType } from "react";
import type { FrameController } from "../app/FrameController";
import type { ProjectSession } from "../session";
import type { ChangeKind } from "../tree/model";
import type { WordCounts } from "../tree/Sidebar";

export interface SidebarParts {
  outline?: ComponentType<{ frame: FrameController; session: ProjectSession }>;
  research?: ComponentType<{ frame: FrameController; session: ProjectSession }>;
  words?(session: ProjectSession): WordCounts | null;
  status?(session: ProjectSession): ReadonlyMap<string, ChangeKind> | null;
  sync?(frame: FrameController, session: ProjectSession): { label: string; value: string; title: string; onOpen(): void } | null;
  layoutName?(rootText: string): string | null;
  title?(session: ProjectSession): string | null;
}

const parts: SidebarParts = {};

export function provideSidebarParts(added: SidebarParts): void {
  Object.assign(parts, added);
}

export function sidebarParts(): Readonly<SidebarParts> {
  return parts;
}
