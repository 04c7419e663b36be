// Groups cards away from the page's thread; each request is answered on its own.
import { groupByTopic, type TopicSource } from "./engine";

interface Request {
  id: number;
  sources: TopicSource[];
}

self.onmessage = (event: MessageEvent<Request>) => {
  const started = performance.now();
  const groups = groupByTopic(event.data.sources);
  self.postMessage({ id: event.data.id, groups, elapsed: performance.now() - started });
};
