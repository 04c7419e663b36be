// What the prompt says when a step fails: the sentence is chosen from the error's own text,
// the title by the stage that failed.
export type UpdateStage = "check" | "download" | "install";

const RULES: { words: string[]; message: string }[] = [
  {
    words: ["signature", "minisign", "public key", "pubkey"],
    message: "The download didn't pass Vask's signature check, so nothing was installed.",
  },
  {
    words: ["error sending request", "dns", "connect", "timed out", "timedout", "time out", "timeout", "network", "offline", "tls", "certificate"],
    message: "Vask couldn't reach the update server. Check your internet connection and try again.",
  },
];

const PERMISSION = ["permission", "denied", "read-only", "not permitted"];

export function failureMessage(stage: UpdateStage, error: string): string {
  const text = error.toLowerCase();
  const mentions = (words: string[]) => words.some((word) => text.includes(word));
  for (const rule of RULES) if (mentions(rule.words)) return rule.message;
  if (stage === "check") return "The update server sent an answer Vask couldn't read. Try again later.";
  if (stage === "download") return "The download stopped before it finished. Try again.";
  if (mentions(PERMISSION))
    return "Vask doesn't have permission to replace itself. Move Vask to your Applications folder and try again.";
  return "Vask couldn't replace its files. Your current version still works. Try again later.";
}

export const FAILURE_TITLES: Record<UpdateStage, string> = {
  check: "Couldn't check for updates",
  download: "Couldn't download the update",
  install: "Couldn't install the update",
};
