// "Who's committing?": the name and email Git records with each commit of this project.
import { useEffect, useRef } from "react";

export interface IdentityFields {
  name: string;
  email: string;
}

export const identityValid = (fields: IdentityFields) => fields.name.trim() !== "" && fields.email.includes("@");

export function IdentityForm(props: {
  variant: "start" | "commit";
  providerName: string;
  version: string;
  fields: IdentityFields;
  busy: boolean;
  focus: boolean;
  onChange(fields: IdentityFields): void;
  onSubmit(): void;
}) {
  const { fields } = props;
  const nameRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (props.focus) nameRef.current?.focus();
  }, [props.focus]);
  const valid = identityValid(fields);
  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Enter" && valid) {
      event.preventDefault();
      props.onSubmit();
    }
  };
  return (
    <section className="sync-identity" aria-labelledby="sync-identity-heading">
      <h3 id="sync-identity-heading">Who's committing?</h3>
      <p className="sync-note">
        {props.providerName} records a name and email with each {props.version}. Vask saves them for this project only.
      </p>
      <label>
        Name
        <input ref={nameRef} value={fields.name} onChange={(e) => props.onChange({ ...fields, name: e.target.value })} onKeyDown={onKeyDown} />
      </label>
      <label>
        Email
        <input type="email" value={fields.email} onChange={(e) => props.onChange({ ...fields, email: e.target.value })} onKeyDown={onKeyDown} />
      </label>
      {props.variant === "commit" ? (
        <button type="button" disabled={!valid || props.busy} onClick={props.onSubmit}>
          Save
        </button>
      ) : null}
    </section>
  );
}
