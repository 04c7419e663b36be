// The open project's session store.
export { ProjectSession, AUTOSAVE_DELAY, SNAPSHOT_INTERVAL, rootFileKey } from "./ProjectSession";
export type { SessionEnvironment } from "./ProjectSession";
export { AutosaveQueue } from "./autosave";
export { SnapshotThrottle } from "./snapshots";
export { diskState, isGoneError } from "./diskState";
export { provideSessionFeature } from "./features";
export type { SessionFeature, SessionFeatureFactory } from "./features";
export type { DiskState, FileBuffer, SaveError, SessionWorkspace } from "./types";
