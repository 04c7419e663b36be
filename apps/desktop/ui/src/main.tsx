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
import "./lsp/mount";
import { Root } from "./app/Root";

const element = document.getElementById("app");
if (!element) throw new Error("The page has no #app element to mount the interface into.");
createRoot(element).render(<Root />);
