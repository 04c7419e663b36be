// The title-page editor: title, authors, abstract and keywords. It edits the given metadata in
// place and reports each change through onEdit.
import type { DocumentMeta } from "../layout";

export interface MetadataEditorProps {
  meta: DocumentMeta;
  keywords: { text: string };
  needsCountry: boolean;
  idPrefix: string;
  onEdit(): void;
}

export function MetadataEditor({ meta, keywords, needsCountry, idPrefix, onEdit }: MetadataEditorProps) {
  const field = (id: string, label: string, value: string, set: (value: string) => void, extra: { type?: string; placeholder?: string } = {}) => (
    <div className="meta-row" key={id}>
      <label htmlFor={`${idPrefix}-${id}`}>{label}</label>
      <input
        id={`${idPrefix}-${id}`}
        type={extra.type ?? "text"}
        placeholder={extra.placeholder}
        value={value}
        spellCheck={id === "title"}
        onChange={(event) => {
          set(event.target.value);
          onEdit();
        }}
      />
    </div>
  );
  return (
    <fieldset className="metadata-editor">
      <legend>Title page</legend>
      {field("title", "Title", meta.title, (value) => (meta.title = value), { placeholder: "Document title" })}
      <div className="meta-authors">
        <span className="meta-heading">Authors</span>
        {meta.authors.map((author, index) => {
          const group = `Author ${index + 1}`;
          const input = (key: "name" | "affiliation" | "email" | "country", label: string, type = "text") => (
            <input
              key={key}
              type={type}
              placeholder={label}
              aria-label={`${group} ${key}`}
              value={author[key] ?? ""}
              onChange={(event) => {
                author[key] = event.target.value;
                onEdit();
              }}
            />
          );
          return (
            <div key={index} role="group" aria-label={group} className="meta-author">
              {input("name", "Name")}
              {input("affiliation", "Affiliation")}
              {input("email", "Email", "email")}
              {needsCountry ? input("country", "Country") : null}
              <button
                type="button"
                aria-label={`Remove author ${index + 1}`}
                onClick={() => {
                  meta.authors.splice(index, 1);
                  onEdit();
                }}
              >
                Remove
              </button>
            </div>
          );
        })}
        <button
          type="button"
          onClick={() => {
            meta.authors.push({ name: "", affiliation: "", email: "" });
            onEdit();
          }}
        >
          Add author
        </button>
      </div>
      <div className="meta-row">
        <label htmlFor={`${idPrefix}-abstract`}>Abstract</label>
        <textarea
          id={`${idPrefix}-abstract`}
          rows={4}
          placeholder="Optional"
          spellCheck
          value={meta.abstract}
          onChange={(event) => {
            meta.abstract = event.target.value;
            onEdit();
          }}
        />
      </div>
      {field("keywords", "Keywords", keywords.text, (value) => (keywords.text = value), { placeholder: "Separated by commas" })}
    </fieldset>
  );
}
