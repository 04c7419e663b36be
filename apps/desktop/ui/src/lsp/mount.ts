// Gives every open project its language server.
import { provideSessionFeature } from "../session/features";
import { languageServerFeature } from "./sessionFeature";

provideSessionFeature((session) => languageServerFeature(session));
