// The card in the preview pane for packages the document needs and TeX lacks.
import type { MissingPackagesOffer } from "./offer";
import { joinNames } from "./offer";
import { CommandBox } from "./CommandBox";

export function missingHeading(offer: Pick<MissingPackagesOffer, "packages" | "unknown">): string {
  const names = joinNames(offer.packages);
  const one = offer.packages.length === 1;
  if (offer.unknown) return `TeX Live has no ${one ? "package" : "packages"} called ${names}`;
  return `${names} ${one ? "isn't" : "aren't"} installed`;
}

export function MissingCard({ offer }: { offer: unknown }) {
  const model = offer as MissingPackagesOffer;
  const names = joinNames(model.packages);
  let body;
  if (model.status === "running") {
    body = (
      <p className="install-progress" role="status">
        <span className="spinner" aria-hidden="true" /> <span className="install-line">{model.line || "Waiting for your password..."}</span>
      </p>
    );
  } else if (model.status === "done") {
    body = <p>Installed. Building again...</p>;
  } else if (model.unknown) {
    body = (
      <p>
        Check the spelling in \usepackage or \documentclass. If the file came with a template, copy it next to your main file.
      </p>
    );
  } else {
    const advice = model.canInstall
      ? ""
      : model.command !== null
        ? " Run this command, then build again."
        : " Install it with your TeX distribution's package manager, then build again.";
    body = (
      <>
        <p>{`This document needs ${names}.${advice}`}</p>
        {model.status === "failed" && model.error ? <p className="install-error" role="alert">{model.error}</p> : null}
        {model.canInstall ? (
          <button type="button" className="primary" onClick={model.onInstall}>
            {model.status === "failed" ? "Try again" : `Install ${names}`}
          </button>
        ) : model.command !== null ? (
          <CommandBox command={model.command} />
        ) : null}
      </>
    );
  }
  return (
    <section className="missing-card" role="region" aria-label="Missing packages">
      <h2>{missingHeading(model)}</h2>
      {body}
    </section>
  );
}
