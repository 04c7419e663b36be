// Tokenizes each input of a JSON list read from stdin with parse5's tokenizer and prints one
// JSON list of tokens per input: content states are chosen by the same rule as the C++ test's
// sink, adjacent character data is joined and null characters in text are left out.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const ui = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../../apps/desktop/ui/');
const { Tokenizer, TokenizerMode } = await import(createRequire(path.join(ui, 'package.json')).resolve('parse5'));

const modes = {
  script: TokenizerMode.SCRIPT_DATA,
  style: TokenizerMode.RAWTEXT,
  xmp: TokenizerMode.RAWTEXT,
  title: TokenizerMode.RCDATA,
  textarea: TokenizerMode.RCDATA,
  plaintext: TokenizerMode.PLAINTEXT,
};

const inputs = JSON.parse(readFileSync(0, 'utf8'));
const results = inputs.map((input) => {
  const tokens = [];
  const text = (chars) => {
    const last = tokens[tokens.length - 1];
    if (last && last[0] === 'text') last[1] += chars;
    else tokens.push(['text', chars]);
  };
  let tokenizer;
  const handler = {
    onComment() {},
    onDoctype() {},
    onEof() {},
    onNullCharacter(token) {
      // In text content states the tokenizer already gives U+FFFD; in data nulls are dropped.
      if (token.chars !== '\0') text(token.chars);
    },
    onCharacter: (token) => text(token.chars),
    onWhitespaceCharacter: (token) => text(token.chars),
    onStartTag(token) {
      tokens.push(['start', token.tagName, token.attrs.map((a) => [a.name, a.value]), token.selfClosing]);
      if (modes[token.tagName] !== undefined) tokenizer.state = modes[token.tagName];
    },
    onEndTag(token) {
      tokens.push(['end', token.tagName]);
    },
  };
  tokenizer = new Tokenizer({}, handler);
  tokenizer.write(input.replace(/^\uFEFF/, ''), true);
  return tokens;
});
process.stdout.write(JSON.stringify(results));
