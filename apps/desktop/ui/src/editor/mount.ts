// What the editor adds to every open project: its macro definitions and its bibliography.
import { provideChangeExtras } from "../changes/watch";
import { provideSessionFeature } from "../session/features";
import { citingFeature } from "./bibliography/citingFeature";
import { definitionsFeature } from "./definitions/sessionFeature";
import { bibliographyFeature, reloadBibliographies } from "./references/sessionFeature";

provideSessionFeature((session) => definitionsFeature(session));
provideSessionFeature((session) => bibliographyFeature(session));
provideSessionFeature((session) => citingFeature(session));
provideChangeExtras({ reloadBibliography: reloadBibliographies });
