import { afterEach, describe, expect, it, vi } from "vitest";
import type { FrameController } from "../../app/FrameController";
import type { ProjectSession } from "../../session";
import { dialogHostFor } from "../mount";
import { scriptedProvider, storeOver } from "../testing/provider";
import type { Change } from "../types";

const stores: ReturnType<typeof storeOver>[] = [];
afterEach(() => stores.splice(0).forEach((store) => store.dispose()));

describe("discarding through the frame's host", () => {
  const modified: Change = { path: "main.tex", oldPath: null, kind: "modified" };
  const deleted: Change = { path: "old.tex", oldPath: null, kind: "deleted" };

  it.each<[string, Change, boolean, boolean, boolean]>([
    ["keeps the open text, then discards", modified, true, true, true],
    ["discards nothing when the copy can't be kept", modified, false, true, false],
    ["keeps nothing of a deleted file", deleted, false, false, true],
  ])("%s", async (_name, change, snapshotWorks, snapshotAsked, discarded) => {
    const provider = scriptedProvider();
    const store = storeOver(provider);
    stores.push(store);
    await store.refresh();
    const session = {
      dir: "/p",
      openText: vi.fn(() => "the text before"),
      snapshot: vi.fn(async () => {
        if (!snapshotWorks) throw new Error("disk full");
        return {};
      }),
      flush: vi.fn(async () => undefined),
    };
    const host = dialogHostFor({} as FrameController, session as unknown as ProjectSession, store);
    const answer = host.discard(change);
    if (discarded) await expect(answer).resolves.toBe(true);
    else await expect(answer).rejects.toThrow("nothing was discarded. disk full");
    expect(session.snapshot).toHaveBeenCalledTimes(snapshotAsked ? 1 : 0);
    if (snapshotAsked) expect(session.snapshot).toHaveBeenCalledWith(change.path, "the text before", "restore");
    expect(provider.discard).toHaveBeenCalledTimes(discarded ? 1 : 0);
  });
});
