import { createRoot } from "react-dom/client";
import "./styles/fonts";
import "./styles/base.css";
import "./actions/mount";
import "./changes/mount";
import "./history/mount";
import "./git/mount";
import "./search/mount";
import "./menu/mount";
import "./viewer/mount";
import "./preview/mount";
import "./texinstall/mount";
import "./lsp/mount";
import "./editor/mount";
import "./convert/mount";
import "./submission/mount";
import "./research/mount";
import "./templates/mount";
import "./docpanel/mount";
import "./aids/mount";
import "./zotero/mount";
import { Root } from "./app/Root";
import { lazyView } from "./app/lazyView";
import { provideView } from "./app/views";

// The scrolling benchmark's page, only for a start with --benchmark.
provideView("benchmark", lazyView("the benchmark", () => import("./preview/BenchmarkView").then((module) => module.BenchmarkView)));

const element = document.getElementById("app");
if (!element) throw new Error("The page has no #app element to mount the interface into.");
createRoot(element).render(<Root />);
