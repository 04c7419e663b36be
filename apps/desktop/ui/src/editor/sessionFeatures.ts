// The editor's features of an open project, in the order they are asked.
import type { SessionFeatureFactory } from "../session/features";
import { citingFeature } from "./bibliography/citingFeature";
import { definitionsFeature } from "./definitions/sessionFeature";
import { bibliographyFeature } from "./references/sessionFeature";
import { spellingFeature } from "./spelling/sessionFeature";

export const editorFeatures: readonly SessionFeatureFactory[] = [
  (session) => spellingFeature(session),
  (session) => definitionsFeature(session),
  (session) => bibliographyFeature(session),
  (session) => citingFeature(session),
];
