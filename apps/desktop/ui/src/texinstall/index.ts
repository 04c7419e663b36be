export { InstallRunner, missingPackagesRunner, startMissingInstall, startTexInstall, texInstallRunner } from "./runner";
export type { InstallStatus, TexInstallApi } from "./runner";
export { joinNames, MissingOfferPlanner, missingOffers } from "./offer";
export type { MissingPackagesOffer } from "./offer";
export { followInstallations } from "./mount";
