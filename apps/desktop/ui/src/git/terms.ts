// The words of a sync provider, and the messages the store and the panel build from them.

export interface SyncTerms {
  save: string;
  saveVerb: string;
  saving: string;
  pulling: string;
  pushing: string;
  saveHint: string;
  version: string;
  versions: string;
  pull: string;
  push: string;
  syncHint: string;
  publish: string;
  branch: string;
  startTitle: string;
  startBody: string;
  start: string;
  startHint: string;
}

export const gitTerms: SyncTerms = {
  save: "Commit",
  saveVerb: "Committed",
  saving: "Committing...",
  pulling: "Pulling...",
  pushing: "Pushing...",
  saveHint: "A commit saves the checked files as a version you can go back to. It stays on this computer until you push.",
  version: "commit",
  versions: "commits",
  pull: "Pull",
  push: "Push",
  syncHint: "Pull gets your co-authors' commits from the server. Push sends yours.",
  publish: "Publish branch",
  branch: "branch",
  startTitle: "Track this project with Git",
  startBody:
    "Git keeps every version you commit, so you can compare versions and go back. It also lets you share the project with co-authors through a server such as GitHub.",
  start: "Start tracking",
  startHint: "Vask adds a .gitignore that leaves out build files and Vask's own folder, then commits everything else as the first version.",
};

export const defaultSyncTerms: SyncTerms = {
  save: "Save a version",
  saveVerb: "Saved",
  saving: "Saving...",
  pulling: "Getting changes...",
  pushing: "Sending changes...",
  saveHint: "A version keeps the checked files as they are now, so you can go back to them later.",
  version: "version",
  versions: "versions",
  pull: "Get changes",
  push: "Send changes",
  syncHint: "Get changes brings in your co-authors' work. Send changes shares yours.",
  publish: "Share",
  branch: "branch",
  startTitle: "This project isn't synced yet",
  startBody: "Choose how Vask keeps versions of this project and shares it with co-authors.",
  start: "Set up",
  startHint: "",
};

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export interface SyncMessages extends SyncTerms {
  saved(n: number): string;
  started: string;
  upToDate: string;
  pulled: string;
  pushed: string;
  published: string;
  cancelled: string;
  mergeFinished: string;
  mergeAborted: string;
  conflicts(n: number): string;
  branchCreated(name: string): string;
  switched(name: string): string;
}

export function syncMessages(terms: SyncTerms | null | undefined): SyncMessages {
  const t = terms ?? defaultSyncTerms;
  return {
    ...t,
    saved: (n) => `${t.saveVerb} ${plural(n, "file")}.`,
    started: `Vask now keeps versions of this project. Your files are saved as the first ${t.version}.`,
    upToDate: "Already up to date. There's nothing new on the server.",
    pulled: "Got the latest changes from the server.",
    pushed: `Your ${t.versions} are on the server.`,
    published: `The ${t.branch} is now on the server.`,
    cancelled: "Cancelled. Nothing was changed on the server.",
    mergeFinished: "Merge finished.",
    mergeAborted: "The merge was stopped. Your files are back to how they were before.",
    conflicts: (n) => `Someone else changed the same lines as you in ${plural(n, "file")}. Choose what to keep in each one, then finish the merge.`,
    branchCreated: (name) => `You're now on the new ${t.branch} ${name}.`,
    switched: (name) => `Switched to ${name}. The editor shows the files of this ${t.branch}.`,
  };
}
