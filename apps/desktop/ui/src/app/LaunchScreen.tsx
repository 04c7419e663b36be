import { AppIcon } from "../widgets/AppIcon";
import { projectName } from "./recent";

// An empty centred area; with a target, the icon and what is being opened fade in.
export function LaunchScreen({ target }: { target: string | null }) {
  return (
    <div className="launch-screen" data-testid="launch-screen">
      {target ? (
        <div className="launch-target">
          <AppIcon size={56} />
          <div>{`Opening ${projectName(target)}...`}</div>
        </div>
      ) : null}
    </div>
  );
}
