// Groups cards, and builds the board's topic index, away from the page's thread; each request
// is answered on its own.
import { buildTopicIndex, groupByTopic, packTopicIndex, type TopicSource } from "./engine";
import { packedBuffers } from "./termTable";

interface Request {
  id: number;
  sources: TopicSource[];
  index?: boolean;
}

self.onmessage = (event: MessageEvent<Request>) => {
  const started = performance.now();
  const { id, sources } = event.data;
  if (event.data.index) {
    // The index goes as typed arrays, handed over rather than copied.
    const index = packTopicIndex(buildTopicIndex(sources));
    self.postMessage({ id, index, elapsed: performance.now() - started }, { transfer: packedBuffers(index.table) });
    return;
  }
  const groups = groupByTopic(sources);
  self.postMessage({ id, groups, elapsed: performance.now() - started });
};
