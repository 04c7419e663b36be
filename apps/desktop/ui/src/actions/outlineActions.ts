// Moving a section to its own file and inlining an included file, at a line of the source.
// The outline's planners say what to change; these flows write, check again and apply it.
import { failureText } from "../bridge";
import type { NoticeAction } from "../widgets/notice";
import type { ProjectSession } from "../session";
import type { EditorFiles } from "./fileActions";
import { includeTargets } from "../tree/references";
import { graphicsPaths, rootFolder } from "../tree/paths";

export interface SectionPlan {
  path: string;
  content: string;
  from: number;
  to: number;
  insert: string;
  line: number;
}

export type IncludeCommand = "input" | "include" | "subfile";

export interface InlinePlan {
  site: { command: IncludeCommand };
  path: string;
  from: number;
  to: number;
}

export interface OutlinePlanners {
  planMoveSection(text: string, line: number, context: { root: string | null; source: string; existing: string[] }): SectionPlan | null;
  planInline(text: string, line: number, root: string | null): InlinePlan | null;
  includedText(text: string, command: IncludeCommand): string;
}

let planners: OutlinePlanners | null = null;

export function provideOutlinePlanners(next: OutlinePlanners): void {
  planners = next;
}

export function outlinePlanners(): OutlinePlanners | null {
  return planners;
}

export interface OutlineHost {
  session: ProjectSession;
  planners: OutlinePlanners;
  editor(): (EditorFiles & { goToLine?(line: number): void }) | null;
  createFile(path: string): Promise<string>;
  refresh(): Promise<void>;
  messageBox(message: string, title: string): Promise<unknown>;
  hint(text: string): void;
  notify(text: string, actions?: NoticeAction[], detail?: string): void;
  trash(path: string): Promise<boolean>;
  // The texts of the project's .tex files, open ones as in the editor.
  texTexts(): [string, string][];
}

function replaceIn(host: OutlineHost, path: string, text: string): void {
  if (!host.editor()?.applyText?.(path, text)) host.session.setText(path, text);
}

export async function extractSection(host: OutlineHost, source: string, line: number): Promise<void> {
  const { session, planners } = host;
  const existing = session.info.files.map((file) => file.path);
  const context = { root: session.root(), source, existing };
  let text: string;
  try {
    text = await session.load(source);
  } catch (error) {
    await host.messageBox(failureText(error), "Couldn't move the section");
    return;
  }
  const plan = planners.planMoveSection(text, line, context);
  if (!plan) {
    host.hint("Put the cursor in a section to move it to its own file.");
    return;
  }
  try {
    const created = await host.createFile(plan.path);
    await session.workspace.writeText(session.dir, created, plan.content);
  } catch (error) {
    await host.messageBox(failureText(error), "Couldn't move the section");
    return;
  }
  if (session.isDisposed) return;
  // The user may have typed while the new file was written.
  const current = session.buffers.get(source)?.current ?? text;
  const again = planners.planMoveSection(current, line, context);
  if (!again || again.path !== plan.path) {
    await host.messageBox(`The file changed while ${plan.path} was being written. The section stays where it is.`, "Couldn't move the section");
    await host.refresh();
    return;
  }
  try {
    if (again.content !== plan.content) await session.workspace.writeText(session.dir, plan.path, again.content);
  } catch (error) {
    await host.messageBox(failureText(error), "Couldn't move the section");
    return;
  }
  replaceIn(host, source, current.slice(0, again.from) + again.insert + current.slice(again.to));
  await host.refresh();
  await session.load(plan.path).catch(() => undefined);
  host.editor()?.goToLine?.(again.line);
  host.notify(`Moved to ${plan.path}`, [
    {
      label: "Open",
      run: () => {
        session.select(plan.path).then(
          () => host.editor()?.goToLine?.(1),
          () => undefined,
        );
      },
    },
  ]);
}

export async function inlineFile(host: OutlineHost, source: string, line: number): Promise<void> {
  const { session, planners } = host;
  let text: string;
  try {
    text = await session.load(source);
  } catch {
    return;
  }
  const plan = planners.planInline(text, line, session.root());
  if (!plan) {
    host.hint("Put the cursor on an \\input or \\include line to inline that file.");
    return;
  }
  if (!session.isEditable(plan.path)) {
    host.hint(`${plan.path} isn't a file in this project.`);
    return;
  }
  let included: string;
  try {
    included = await session.load(plan.path);
  } catch (error) {
    await host.messageBox(failureText(error), "Couldn't inline the file");
    return;
  }
  const current = session.buffers.get(source)?.current ?? text;
  const again = planners.planInline(current, line, session.root());
  if (!again || again.path !== plan.path) {
    host.hint("Put the cursor on an \\input or \\include line to inline that file.");
    return;
  }
  replaceIn(host, source, current.slice(0, again.from) + planners.includedText(included, again.site.command) + current.slice(again.to));
  host.editor()?.goToLine?.(line);
  const root = session.root();
  const rootText = root ? (session.buffers.get(root)?.current ?? "") : "";
  const paths = new Set(session.info.files.map((file) => file.path));
  const context = { rootDir: rootFolder(root), graphicsPaths: graphicsPaths(rootText), exists: (path: string) => paths.has(path) };
  const stillIncluded = host
    .texTexts()
    .some(([path, other]) => path !== plan.path && includeTargets(path === source ? session.buffers.get(source)!.current : other, context).includes(plan.path));
  const actions: NoticeAction[] = stillIncluded ? [] : [{ label: "Move to Trash", run: () => void host.trash(plan.path) }];
  host.notify(`Inlined ${plan.path}`, actions, again.site.command === "include" ? "The page break that \\include added is gone." : undefined);
}
