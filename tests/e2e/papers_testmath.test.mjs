// amsmath's own test file: long, and full of formulas.
import { paperTests } from "./papers.mjs";

paperTests(["testmath"]);
