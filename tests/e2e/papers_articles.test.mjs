// An amsthm article over two files and a thesis with included chapters.
import { paperTests } from "./papers.mjs";

paperTests(["article", "thesis"]);
