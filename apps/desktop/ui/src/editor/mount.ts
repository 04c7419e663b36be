// What the editor adds to every open project: spelling, its macro definitions and its
// bibliography. Their code (the grammar, the checkers) comes in with the first project.
import { provideChangeExtras } from "../changes/watch";
import { provideSessionFeaturesFrom } from "../session/features";

provideSessionFeaturesFrom(() => import("./sessionFeatures").then((module) => module.editorFeatures));
provideChangeExtras({
  reloadBibliography: () => void import("./references/sessionFeature").then((module) => module.reloadBibliographies()),
});
