// The native topic commands. The model ones are asked only on a Mac; elsewhere there is no
// on-device model and the local engine answers.
import { invoke } from "../bridge";

export interface TopicCard {
  id: string;
  text: string;
}

export interface TopicGroup {
  name: string;
  cards: string[];
}

export interface TopicAnswer {
  groups: TopicGroup[];
  error?: string;
}

export interface TopicModel {
  topics(cards: TopicCard[]): Promise<TopicAnswer>;
  linkReason(first: string, second: string): Promise<string | null>;
}

export const topicsApi = {
  texts(project: string, paths: string[]): Promise<(string | null)[]> {
    return invoke("research_texts", { project, paths });
  },
};

export const nativeTopicModel: TopicModel = {
  topics: (cards) => invoke("research_topics", { cards }),
  linkReason: (first, second) => invoke("research_link_reason", { first, second }),
};

export function runsOnMac(userAgent = typeof navigator === "undefined" ? "" : navigator.userAgent): boolean {
  return userAgent.includes("Macintosh");
}

// The model is offered only where the platform has one.
export function platformModel(userAgent?: string): TopicModel | null {
  return runsOnMac(userAgent) ? nativeTopicModel : null;
}
