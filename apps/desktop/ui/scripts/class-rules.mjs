// Lists the class names the front end's code writes and those that no style rule names, so that a
// part left in the engine's default look shows up before anyone opens the window.
// Usage: node scripts/class-rules.mjs [--all]
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { parseAst } from "rolldown/parseAst";

const here = fileURLToPath(new URL("..", import.meta.url));
const TOKEN = /^-?[a-zA-Z_][\w-]*$/;

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path, out);
    else out.push(path);
  }
  return out;
}

function visit(node, fn) {
  if (!node || typeof node !== "object") return;
  if (Array.isArray(node)) {
    for (const child of node) visit(child, fn);
    return;
  }
  if (typeof node.type === "string") fn(node);
  for (const key in node) if (key !== "parent") visit(node[key], fn);
}

function propName(node) {
  if (!node) return undefined;
  if (node.type === "Identifier" || node.type === "JSXIdentifier") return node.name;
  if (node.type === "Literal" && typeof node.value === "string") return node.value;
  return undefined;
}

// What a file defines by name: constants, functions and the values pushed onto arrays.
function definitions(ast) {
  const defs = new Map();
  const add = (name, node) => {
    if (!defs.has(name)) defs.set(name, []);
    defs.get(name).push(node);
  };
  const returns = (body, name) => {
    if (body.type !== "BlockStatement") return add(name, body);
    visit(body, (n) => {
      if (n.type === "ReturnStatement" && n.argument) add(name, n.argument);
    });
  };
  visit(ast, (n) => {
    if (n.type === "VariableDeclarator" && n.id.type === "Identifier" && n.init) {
      if (n.init.type === "ArrowFunctionExpression" || n.init.type === "FunctionExpression") returns(n.init.body, n.id.name);
      else add(n.id.name, n.init);
    } else if (n.type === "FunctionDeclaration" && n.id) returns(n.body, n.id.name);
    else if (n.type === "AssignmentExpression" && n.left.type === "Identifier") add(n.left.name, n.right);
    else if (n.type === "CallExpression" && n.callee.type === "MemberExpression" && n.callee.object.type === "Identifier" && propName(n.callee.property) === "push") {
      for (const arg of n.arguments) add(n.callee.object.name, arg);
    }
  });
  return defs;
}

function words(text, names) {
  for (const word of text.split(/\s+/)) if (TOKEN.test(word)) names.add(word);
}

// Class tokens an expression can produce; a token glued to `${…}` is only a prefix.
function collect(node, defs, found, seen) {
  if (!node) return;
  switch (node.type) {
    case "Literal":
      if (typeof node.value === "string") words(node.value, found.names);
      return;
    case "TemplateLiteral":
      node.quasis.forEach((quasi, index) => {
        const parts = (quasi.value.cooked ?? "").split(/(\s+)/);
        const last = parts.length - 1;
        parts.forEach((part, i) => {
          if (!part.trim()) return;
          if (i === 0 && index > 0) return; // the tail of an interpolated name
          // `card-${kind}` names a family; `panel${wide ? " wide" : ""}` names "panel" itself.
          if (i === last && index < node.quasis.length - 1 && /[-_]$/.test(part)) found.prefixes.add(part);
          else words(part, found.names);
        });
      });
      // What follows a prefix is only the rest of a name: `kind-${open ? "folder-open" : "folder"}`.
      node.expressions.forEach((expr, index) => {
        const before = node.quasis[index].value.cooked ?? "";
        if (!/[-_]$/.test(before)) collect(expr, defs, found, seen);
      });
      return;
    case "ConditionalExpression":
      collect(node.consequent, defs, found, seen);
      collect(node.alternate, defs, found, seen);
      return;
    case "LogicalExpression":
      if (node.operator !== "&&") collect(node.left, defs, found, seen);
      collect(node.right, defs, found, seen);
      return;
    case "BinaryExpression":
      if (node.operator === "+") {
        collect(node.left, defs, found, seen);
        collect(node.right, defs, found, seen);
      }
      return;
    case "ArrayExpression":
      for (const el of node.elements) collect(el, defs, found, seen);
      return;
    case "ObjectExpression": // { name: condition } maps
      for (const prop of node.properties) if (prop.type === "Property") words(propName(prop.key) ?? "", found.names);
      return;
    case "CallExpression":
      if (node.callee.type === "MemberExpression") collect(node.callee.object, defs, found, seen);
      else if (node.callee.type === "Identifier") collect(node.callee, defs, found, seen);
      // An argument held in a variable is usually the text, not the class: follow only names
      // that say they hold a class.
      // A helper called with a class and its text (`clamped("card-title", title, 2)`) names the
      // class first: of its literal arguments only the first is read.
      node.arguments.forEach((arg, index) => {
        if (arg.type === "Identifier" ? /class|cls/i.test(arg.name) : index === 0 || arg.type !== "Literal") collect(arg, defs, found, seen);
      });
      return;
    case "ParenthesizedExpression":
    case "TSAsExpression":
    case "TSNonNullExpression":
      collect(node.expression, defs, found, seen);
      return;
    case "Identifier":
      if (seen.has(node.name)) return;
      seen.add(node.name);
      for (const def of defs.get(node.name) ?? []) collect(def, defs, found, seen);
      return;
    default:
      return;
  }
}

function writtenIn(path, text) {
  const found = { names: new Set(), prefixes: new Set() };
  const ast = parseAst(text, { lang: path.endsWith(".tsx") ? "tsx" : "ts" }, path);
  const defs = definitions(ast);
  const take = (node) => collect(node, defs, found, new Set());
  visit(ast, (n) => {
    if (n.type === "JSXAttribute" && ["className", "class"].includes(propName(n.name))) {
      take(n.value?.type === "JSXExpressionContainer" ? n.value.expression : n.value);
    } else if (n.type === "Property" && ["className", "class"].includes(propName(n.key))) take(n.value);
    else if (n.type === "AssignmentExpression" && n.left.type === "MemberExpression" && propName(n.left.property) === "className") take(n.right);
    else if (n.type === "CallExpression" && n.callee.type === "MemberExpression") {
      const method = propName(n.callee.property);
      const target = n.callee.object;
      if (target.type === "MemberExpression" && propName(target.property) === "classList" && ["add", "remove", "toggle", "replace"].includes(method)) {
        for (const arg of method === "toggle" ? n.arguments.slice(0, 1) : n.arguments) take(arg);
      } else if (method === "setAttribute" && n.arguments[0]?.value === "class") take(n.arguments[1]);
    } else if ((n.type === "Literal" && typeof n.value === "string") || n.type === "TemplateElement") {
      const raw = (n.type === "Literal" ? n.value : n.value.cooked) ?? "";
      for (const [, body] of raw.matchAll(/\bclass="([^"$]*)"/g)) words(body, found.names);
    }
  });
  return found;
}

function selectorClasses(selector, into) {
  for (const [, name] of selector.matchAll(/\.(-?[a-zA-Z_][\w-]*)/g)) into.add(name);
}

function ruledIn(path, text, into) {
  if (path.endsWith(".css")) {
    const bare = text.replace(/\/\*[\s\S]*?\*\//g, "");
    for (const m of bare.matchAll(/([^{};]+)\{/g)) if (!m[1].trim().startsWith("@")) selectorClasses(m[1], into);
    return;
  }
  // Style objects handed to the editor's themes: keys that are selectors.
  const ast = parseAst(text, { lang: path.endsWith(".tsx") ? "tsx" : "ts" }, path);
  visit(ast, (n) => {
    if (n.type === "Property" && n.key.type === "Literal" && typeof n.key.value === "string" && n.value.type === "ObjectExpression") {
      selectorClasses(n.key.value, into);
    }
  });
}

export function classRules(root = here) {
  const src = join(root, "src");
  const files = walk(src).filter((p) => /\.(tsx?|css)$/.test(p) && !/\.test\.tsx?$/.test(p) && !p.endsWith(".d.ts"));
  const written = new Map();
  const prefixes = new Set();
  const ruled = new Set();
  for (const path of files) {
    const text = readFileSync(path, "utf8");
    ruledIn(path, text, ruled);
    if (path.endsWith(".css")) continue;
    const found = writtenIn(path, text);
    for (const name of found.names) {
      if (!written.has(name)) written.set(name, new Set());
      written.get(name).add(relative(src, path));
    }
    for (const p of found.prefixes) prefixes.add(p);
  }
  const unruled = [...written.keys()].filter((name) => !ruled.has(name)).sort();
  return { written, ruled, unruled, prefixes: [...prefixes].sort() };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const { written, unruled } = classRules();
  if (process.argv.includes("--all")) for (const name of [...written.keys()].sort()) console.log(name);
  else for (const name of unruled) console.log(`${name}\t${[...written.get(name)].join(" ")}`);
  console.error(`${unruled.length} of ${written.size} class names have no rule`);
}
