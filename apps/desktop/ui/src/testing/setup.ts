// Set-up of every test file: the testing library's waits (findBy…, waitFor) get the same limit
// as the suite's own, instead of its default second; the editor's own parses run to their end
// however slow the machine (a test of a parse stopped short puts the budgets back).
import { configure } from "@testing-library/react";
import { liftParseBudgets } from "../editor/core/parseBudget";
import { waitLimit } from "./wait";

configure({ asyncUtilTimeout: waitLimit.timeout });
liftParseBudgets();
