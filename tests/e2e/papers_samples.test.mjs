// LaTeX's sample document and a beamer theme's demo.
import { paperTests } from "./papers.mjs";

paperTests(["sample2e", "metropolis"]);
