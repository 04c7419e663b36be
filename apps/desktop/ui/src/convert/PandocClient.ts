// The Pandoc commands as the dialogs use them: status, the download with its progress,
// cancel and remove.
import { pandocCommands, type DownloadProgress, type PandocStatus } from "../bridge";

export interface PandocClient {
  status(): Promise<PandocStatus>;
  // Listens to the progress only while the download runs; null after a cancel.
  install(onProgress: (progress: DownloadProgress) => void): Promise<PandocStatus | null>;
  cancel(): Promise<void>;
  remove(): Promise<PandocStatus>;
}

export const pandocClient: PandocClient = {
  status: () => pandocCommands.status(),
  install: (onProgress) => pandocCommands.install(onProgress),
  cancel: () => pandocCommands.cancel(),
  remove: () => pandocCommands.remove(),
};

// Named where the dialog sends people to install Pandoc themselves.
export const PANDOC_SITE = "pandoc.org";
// Where the pinned release is published, without a scheme.
export const PANDOC_RELEASES = "github.com/jgm/pandoc/releases";
