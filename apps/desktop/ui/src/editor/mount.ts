// What the editor adds to every open project: its macro definitions and its bibliography.
import { provideChangeExtras } from "../changes/watch";
import { provideSessionFeature } from "../session/features";
import { definitionsFeature } from "./definitions/sessionFeature";
import { bibliographyFeature, reloadBibliographies } from "./references/sessionFeature";

provideSessionFeature((session) => definitionsFeature(session));
provideSessionFeature((session) => bibliographyFeature(session));
provideChangeExtras({ reloadBibliography: reloadBibliographies });
