// Set-up of every test file: the testing library's waits (findBy…, waitFor) get the same limit
// as the suite's own, instead of its default second.
import { configure } from "@testing-library/react";
import { waitLimit } from "./wait";

configure({ asyncUtilTimeout: waitLimit.timeout });
