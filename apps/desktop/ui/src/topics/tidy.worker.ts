// Groups cards, and builds the board's topic index, away from the page's thread; each request
// is answered on its own.
import { buildTopicIndex, groupByTopic, type TopicSource } from "./engine";

interface Request {
  id: number;
  sources: TopicSource[];
  index?: boolean;
}

self.onmessage = (event: MessageEvent<Request>) => {
  const started = performance.now();
  const { id, sources } = event.data;
  if (event.data.index) {
    self.postMessage({ id, index: buildTopicIndex(sources), elapsed: performance.now() - started });
    return;
  }
  const groups = groupByTopic(sources);
  self.postMessage({ id, groups, elapsed: performance.now() - started });
};
