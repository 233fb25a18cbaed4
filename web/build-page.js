#!/usr/bin/env node
// Lays out the page as one HTML file that needs no other: the style sheet,
// fflate, the page's script and, base64 in <script> elements that are not
// run, the worker's script (the three tools' modules, then worker.js) and
// the tools' WebAssembly. Such a page opens from disk (file://), where a
// browser refuses workers, module imports and fetches of other files.
//   node build-page.js WEB_SOURCES TOOLS_FOLDER OUTPUT.html
'use strict';
const fs = require('fs');
const path = require('path');

const [source, tools, output] = process.argv.slice(2);
const read = (...p) => fs.readFileSync(path.join(...p));
const text = (...p) => read(...p).toString('utf8');

// Text put into a <script> or <style> element must not close it early.
function inline(code, what) {
  if (/<\/(script|style)/i.test(code)) throw new Error(`${what} holds a closing tag`);
  return code;
}

const fflate = path.join(source, 'node_modules', 'fflate', 'umd', 'index.js');
const script = text(source, 'bmptools.js') + '\n' + text(source, 'app.js').replace(/^import .*\n/m, '');
const worker = Buffer.concat([
  ...['korvane', 'talven', 'mirtok'].map((t) => read(tools, `${t}.js`)),
  read(source, 'worker.js'),
]);
const parts = [
  `<script id="bmptools-worker" type="text/plain">${worker.toString('base64')}</script>`,
  ...['korvane', 'talven', 'mirtok'].map(
    (t) => `<script id="bmptools-wasm-${t}" type="application/wasm">${read(tools, `${t}.wasm`).toString('base64')}</script>`,
  ),
  `<script>${inline(fs.readFileSync(fflate, 'utf8'), 'fflate')}</script>`,
  `<script type="module">\n${inline(script, 'the page script')}</script>`,
].join('\n');
const page = text(source, 'index.html')
  .replace('<!-- @STYLE@ -->', () => `<style>\n${inline(text(source, 'style.css'), 'the style sheet')}</style>`)
  .replace('<!-- @PARTS@ -->', () => parts);
fs.mkdirSync(path.dirname(output), {recursive: true});
fs.writeFileSync(output, page);
