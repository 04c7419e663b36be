// A stand-in for the DOI resolver and the arXiv export interface: HTTPS on 127.0.0.1 with a
// CA made for the run. Prints {"port": N} once it listens; GET /log lists the paths asked for.
//   /10.1000/missing → 404, /10.1000/nobib → 406, /10.1000/teapot → 418, /10.1000/html → a page,
//   /10.1000/redirect/<n> → n redirects, /10.1000/plain-http → a redirect to http,
//   /10.1145/3290605.3300233 and /10.48550/arXiv.2301.00001 → BibTeX, other /10.48550/ → 404, any other DOI → BibTeX
//   that quotes the request path; a request without the BibTeX Accept header gets 400.
//   /api/query?id_list=<id> → an Atom feed; the id "9999.99999" gets the error entry, "0000.00000" 404.
import { createServer } from 'node:https';
import { readFileSync } from 'node:fs';

const option = (name) => process.argv[process.argv.indexOf(name) + 1];
const log = [];

const atom = (id) => `<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <entry>
    <id>http://arxiv.org/abs/${id}v1</id>
    <published>2023-01-03T18:00:00Z</published>
    <title>A Study of
      Things &amp; Stuff</title>
    <author><name>Ada  Lovelace</name></author>
    <author><name>R&amp;D Team</name></author>
    <arxiv:primary_category xmlns:arxiv="http://arxiv.org/schemas/atom" term="cs.LG" scheme="x"/>
  </entry>
</feed>`;

const errorFeed = `<feed><entry><title>Error</title><summary>incorrect id format</summary></entry></feed>`;

const server = createServer({ cert: readFileSync(option('--cert')), key: readFileSync(option('--key')) }, (req, res) => {
  const url = new URL(req.url, 'https://127.0.0.1');
  if (url.pathname === '/log') {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify(log));
    return;
  }
  log.push(req.url);
  const send = (status, body, headers = {}) => {
    res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', ...headers });
    res.end(body);
  };
  if (url.pathname === '/api/query') {
    const id = url.searchParams.get('id_list');
    if (id === '0000.00000') return send(404, 'no');
    return send(200, id === '9999.99999' ? errorFeed : atom(id), { 'content-type': 'application/atom+xml' });
  }
  if (req.headers.accept !== 'application/x-bibtex; charset=utf-8') return send(400, 'wrong accept');
  const path = req.url;
  if (path === '/10.1000/missing') return send(404, 'not found');
  if (path === '/10.1000/nobib') return send(406, 'not acceptable');
  if (path === '/10.1000/teapot') return send(418, 'teapot');
  if (path === '/10.1000/html') return send(200, '<html><body>Not here</body></html>', { 'content-type': 'text/html' });
  if (path === '/10.1000/plain-http') return send(302, '', { location: `http://127.0.0.1:${server.address().port}/x` });
  const hops = path.match(/^\/10\.1000\/redirect\/(\d+)$/);
  if (hops && Number(hops[1]) > 0) return send(302, '', { location: `/10.1000/redirect/${Number(hops[1]) - 1}` });
  if (path === '/10.1145/3290605.3300233')
    return send(200, '@inproceedings{Lee_2019, title={Designing Things}, author={Lee, Kim and Park, Jo}, year={2019}, doi={10.1145/3290605.3300233}}');
  if (path.startsWith('/10.48550/')) {
    if (path === '/10.48550/arXiv.2301.00001') return send(200, '@misc{datacite, title = {Known}}');
    return send(404, 'not found');
  }
  send(200, `\n\n@misc{echo, note = {${path}}}`);
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
