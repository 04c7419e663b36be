// The shell's updater and process services as the update checker uses them. Updates found by
// a check are handles on the native side; their download streams through a channel.
import { Channel, invoke } from "../bridge";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdateHandle {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string;
  download(onEvent: (event: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
  close(): Promise<void>;
}

export interface UpdateService {
  available(): Promise<boolean>;
  check(timeoutMs: number): Promise<UpdateHandle | null>;
  restart(): Promise<void>;
}

interface CheckAnswer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string;
}

function handleOf(answer: CheckAnswer): UpdateHandle {
  return {
    version: answer.version,
    currentVersion: answer.currentVersion,
    date: answer.date ?? null,
    body: typeof answer.body === "string" ? answer.body : "",
    async download(onEvent) {
      const channel = await Channel.open<DownloadEvent>(onEvent);
      try {
        await invoke("plugin:updater|download", { rid: answer.rid, onEvent: channel });
      } finally {
        channel.close();
      }
    },
    install: () => invoke<void>("plugin:updater|install", { rid: answer.rid }),
    close: () => invoke<void>("plugin:resources|close", { rid: answer.rid }),
  };
}

export const shellUpdateService: UpdateService = {
  available: () => invoke<boolean>("updates_available").then((answer) => answer === true),
  async check(timeoutMs) {
    const answer = await invoke<CheckAnswer | null>("plugin:updater|check", { timeout: timeoutMs });
    return answer ? handleOf(answer) : null;
  },
  restart: () => invoke<void>("plugin:process|restart"),
};
