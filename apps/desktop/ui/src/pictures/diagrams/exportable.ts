// Makes a drawing's SVG plain for the PDF converter, which knows no CSS custom properties.

const attributePattern = /(\s)([A-Za-z_:][-A-Za-z0-9_:.]*)(\s*=\s*)("([^"]*)"|'([^']*)')/g;
const maxDepth = 8;

function splitTopLevel(text: string, separator: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === separator && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

function declarations(style: string): [string, string][] {
  return splitTopLevel(style, ";")
    .map((part) => {
      const colon = part.indexOf(":");
      return colon < 0 ? null : ([part.slice(0, colon).trim(), part.slice(colon + 1).trim()] as [string, string]);
    })
    .filter((entry): entry is [string, string] => entry !== null && entry[0] !== "");
}

export function resolveVars(value: string, properties: ReadonlyMap<string, string>, depth = 0): string {
  let out = "";
  let at = 0;
  for (;;) {
    const start = value.indexOf("var(", at);
    if (start < 0) return out + value.slice(at);
    let depthOfParens = 0;
    let end = start + 3;
    for (; end < value.length; end++) {
      if (value[end] === "(") depthOfParens++;
      else if (value[end] === ")" && --depthOfParens === 0) break;
    }
    if (end >= value.length) return out + value.slice(at);
    const inner = value.slice(start + 4, end);
    const comma = splitTopLevel(inner, ",");
    const name = comma[0]!.trim();
    const fallback = comma.length > 1 ? inner.slice(inner.indexOf(",") + 1).trim() : null;
    const known = properties.get(name);
    let replacement = known ?? fallback ?? "";
    if (depth < maxDepth) replacement = resolveVars(replacement, properties, depth + 1);
    out += value.slice(at, start) + replacement;
    at = end + 1;
  }
}

function unquote(match: RegExpExecArray | string[]): string {
  return match[5] ?? match[6] ?? "";
}

export function exportableSvg(svg: string, theme: Readonly<Record<string, string>>): string {
  const properties = new Map(Object.entries(theme));
  for (const match of svg.matchAll(attributePattern)) {
    if (match[2] !== "style") continue;
    for (const [name, value] of declarations(unquote(match))) if (name.startsWith("--") && !properties.has(name)) properties.set(name, value);
  }
  const resolved = svg.replace(/<([A-Za-z][^\s/>]*)((?:\s[^>]*?)?)(\/?)>/g, (_tag, name: string, attributes: string, slash: string) => {
    const moved: string[] = [];
    let rest = attributes.replace(attributePattern, (...groups: string[]) => {
      const [, space, attribute, equals, , double, single] = groups;
      const value = double ?? single ?? "";
      if (attribute !== "style") {
        const plain = resolveVars(value, properties);
        return `${space}${attribute}${equals}"${plain.replace(/"/g, "&quot;")}"`;
      }
      const kept: string[] = [];
      for (const [property, raw] of declarations(value)) {
        if (property.startsWith("--")) continue;
        const plain = resolveVars(raw, properties);
        if (property === "rx" || property === "ry") moved.push(` ${property}="${plain}"`);
        else if (property === "font") {
          const size = /(?:^|\s)(\d+(?:\.\d+)?px)(?:\s|\/|$)/.exec(plain);
          if (size) kept.push(`font-size:${size[1]}`);
        } else if (!["max-width", "height", "direction", "text-transform"].includes(property)) kept.push(`${property}:${plain}`);
      }
      return kept.length > 0 ? `${space}style="${kept.join(";").replace(/"/g, "'")}"` : "";
    });
    if (moved.length > 0) {
      for (const attribute of moved) {
        const key = attribute.trim().split("=")[0]!;
        rest = rest.replace(new RegExp(`\\s${key}\\s*=\\s*("[^"]*"|'[^']*')`), "");
      }
      rest += moved.join("");
    }
    return `<${name}${rest}${slash}>`;
  });
  return sizedRoot(resolved, theme["--pele-font"] ?? "sans-serif");
}

// The root gets a font family and a size in user units: a width of "100%" would give a page
// of 100 × 100.
function sizedRoot(svg: string, fonts: string): string {
  return svg.replace(/<svg\b([^>]*)>/, (_tag, attributes: string) => {
    let rest = attributes;
    const viewBox = /\sviewBox\s*=\s*["']([^"']*)["']/.exec(rest)?.[1]?.trim().split(/[\s,]+/).map(Number);
    if (viewBox && viewBox.length === 4 && viewBox.every(Number.isFinite) && viewBox[2]! > 0 && viewBox[3]! > 0) {
      rest = rest.replace(/\s(?:width|height)\s*=\s*("[^"]*"|'[^']*')/g, "");
      rest += ` width="${viewBox[2]}" height="${viewBox[3]}"`;
    }
    if (!/\sfont-family\s*=/.test(rest) && !/font-family\s*:/.test(/\sstyle\s*=\s*"([^"]*)"/.exec(rest)?.[1] ?? "")) {
      rest += ` font-family="${fonts.replace(/"/g, "'")}"`;
    }
    return `<svg${rest}>`;
  });
}
