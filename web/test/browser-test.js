#!/usr/bin/env node
// The page in a real browser, as a person uses it: Debian's Chromium,
// headless, driven by puppeteer-core, the page served on 127.0.0.1. The
// samples go in through the file input; korvane, talven and mirtok run
// through the page's buttons; every download, one by one and in the zip,
// must hold the native tools' bytes; no request may leave for any address
// but the page's own. Then the page opened from disk (file://) must run a
// tool through window.bmptools.run the same way.
//   node browser-test.js PAGE.html NATIVE_TOOLS SAMPLES [--screenshot FILE.png]
// CHROMIUM names the browser (default: chromium on PATH).
'use strict';
const assert = require('assert');
const {execFileSync} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const fflate = require('fflate');

const [pagePath, nativeTools, samples, ...rest] = process.argv.slice(2);
const screenshot = rest[0] === '--screenshot' ? rest[1] : null;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bmptools-browser-'));
const inputs = ['shapes.bmp', 'colour.bmp'];

function browserPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

// The native tool's outputs for one command line, name: bytes, from a
// folder that holds the inputs named and nothing else.
function native(tool, args, files) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
  for (const f of files) fs.copyFileSync(path.join(samples, f), path.join(dir, f));
  execFileSync(path.join(nativeTools, tool), args, {cwd: dir, stdio: 'ignore'});
  const out = {};
  for (const name of fs.readdirSync(dir)) {
    const bytes = fs.readFileSync(path.join(dir, name));
    if (!files.includes(name) || !bytes.equals(fs.readFileSync(path.join(samples, name)))) out[name] = bytes;
  }
  return out;
}

function serve(file) {
  const served = [];
  const server = http.createServer((req, res) => {
    served.push(req.url);
    if (req.url === '/' || req.url === '/index.html') {
      res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
      res.end(fs.readFileSync(file));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({server, served})));
}

async function waitForDownloads(dir, names) {
  for (let i = 0; i < 200; ++i) {
    const have = fs.readdirSync(dir);
    if (names.every((n) => have.includes(n)) && !have.some((n) => n.endsWith('.crdownload'))) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`downloads missing: ${names.filter((n) => !fs.readdirSync(dir).includes(n))}`);
}

// Runs the page's tool with its options set, through the Run button, and
// checks every output's download and the zip against the native outputs of
// the same runs, each [args, input names].
async function throughButtons(page, cdp, name, setOptions, tool, runs) {
  await page.click(`input[name="tool"][value="${tool}"]`);
  await setOptions();
  const command = await page.$eval('#command', (e) => e.textContent);
  assert.strictEqual(command, runs.map(([args]) => [tool, ...args].join(' ')).join('; '), `${name}: the command`);
  await page.click('#run');
  await page.waitForFunction((n) => !document.getElementById('run').disabled &&
    (document.getElementById('messages').textContent.match(/\(status \d+\)\n/g) || []).length === n,
    {timeout: 120000}, runs.length);
  // As a person would, once the previews are there and the page is still.
  await page.waitForFunction(() => [...document.querySelectorAll('#outputs img')].every((i) => i.complete));
  const messages = await page.$eval('#messages', (e) => e.textContent);
  assert.strictEqual((messages.match(/\(status 0\)\n/g) || []).length, runs.length, `${name}: ${messages}`);
  const expected = Object.assign({}, ...runs.map(([args, files]) => native(tool, args, files)));
  const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  // One download after the other, each once the one before it is there.
  const names = [];
  for (const b of await page.$$('#outputs button')) {
    names.push(await b.evaluate((e) => e.dataset.name));
    // In sight and still before the click, as a person sees it.
    await b.evaluate((e) => {
      e.scrollIntoView({block: 'center'});
      return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    });
    await b.click();
    await waitForDownloads(downloads, names);
  }
  assert.deepStrictEqual([...names].sort(), Object.keys(expected).sort(), `${name}: the outputs`);
  await page.$eval('#zip', (e) => {
    e.scrollIntoView({block: 'center'});
    return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
  await page.click('#zip');
  await waitForDownloads(downloads, [...names, 'bmptools-outputs.zip']);
  const zipped = fflate.unzipSync(fs.readFileSync(path.join(downloads, 'bmptools-outputs.zip')));
  for (const n of names) {
    assert.ok(fs.readFileSync(path.join(downloads, n)).equals(expected[n]), `${name}: ${n} differs from the native one`);
    assert.ok(Buffer.from(zipped[n]).equals(expected[n]), `${name}: ${n} in the zip differs from the native one`);
  }
  const notes = await page.$$eval('#outputs .note', (n) => n.map((e) => e.textContent));
  console.log(`ok: ${name}: ${names.length} downloads and the zip hold the native bytes`);
  return notes;
}

async function main() {
  const {server, served} = await serve(pagePath);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const root = process.getuid?.() === 0;
  const browser = await puppeteer.launch({
    executablePath: browserPath(),
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(scratch, 'profile-')),
    args: [
      '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-extensions',
      // Chromium's sandbox needs a user other than root; users run it as themselves.
      ...(root ? ['--no-sandbox'] : []),
    ],
  });
  const requests = [];
  // Every page and worker the browser starts, by its address.
  const targets = [];
  browser.on('targetcreated', (t) => targets.push(`${t.type()} ${t.url()}`));
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1100, height: 1400});
    page.on('request', (r) => requests.push(r.url()));
    page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
    const cdp = await page.createCDPSession();
    await page.goto(`${origin}/`, {waitUntil: 'load'});
    // The page forbids itself any connection, the worker's included.
    const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
    assert.match(policy, /connect-src 'none'/, `the page's policy: ${policy}`);
    const input = await page.$('#file-input');
    await input.uploadFile(...inputs.map((f) => path.join(samples, f)));
    await page.waitForFunction((n) => document.querySelectorAll('#inputs li').length === n, {}, inputs.length);

    const each = (args) => inputs.map((f) => [[...args, f], [f]]);
    await throughButtons(page, cdp, 'korvane mode 6', () => page.select('#korvane-mode', '6'), 'korvane',
      each(['--layout=standard', '6']));
    if (screenshot) {
      await page.screenshot({path: screenshot, fullPage: true});
      console.log(`ok: screenshot in ${screenshot}`);
    }
    // The old layout leaves the switch out, and its previews say that its
    // outputs are not standard files.
    const notes = await throughButtons(page, cdp, 'korvane mode 4, old layout', async () => {
      await page.select('#korvane-mode', '4');
      await page.click('#old-layout');
    }, 'korvane', each(['4']));
    assert.ok(notes.length === 4 && notes.every((t) => /not a standard BMP/.test(t)), `notes: ${notes}`);
    await page.click('#old-layout');
    await throughButtons(page, cdp, 'talven', async () => {
      await page.select('#talven-one', 'shapes.bmp');
      await page.select('#talven-two', 'colour.bmp');
    }, 'talven', [[['--layout=standard', 'shapes.bmp', 'colour.bmp', 'mix.bmp'], inputs]]);
    await throughButtons(page, cdp, 'mirtok', () => page.select('#mirtok-option', 'L'), 'mirtok',
      [[['--layout=standard', 'L', '*.bmp', 'out'], inputs]]);
    // From disk: no server, and the same bytes through the program interface.
    const fromDisk = await browser.newPage();
    fromDisk.on('request', (r) => requests.push(r.url()));
    await fromDisk.goto(`file://${path.resolve(pagePath)}`, {waitUntil: 'load'});
    const shapes = [...fs.readFileSync(path.join(samples, 'shapes.bmp'))];
    const result = await fromDisk.evaluate(async (bytes) => {
      const r = await window.bmptools.run('korvane', ['--layout=standard', '6', 'shapes.bmp'],
        {'shapes.bmp': new Uint8Array(bytes)});
      return {status: r.status, stderr: r.stderr, files: Object.fromEntries(
        Object.entries(r.files).map(([n, b]) => [n, Array.from(b)]))};
    }, shapes);
    const expected = native('korvane', ['--layout=standard', '6', 'shapes.bmp'], ['shapes.bmp']);
    assert.strictEqual(result.status, 0, result.stderr);
    assert.deepStrictEqual(Object.keys(result.files).sort(), Object.keys(expected).sort());
    for (const [n, b] of Object.entries(result.files))
      assert.ok(Buffer.from(b).equals(expected[n]), `file://: ${n} differs from the native one`);
    console.log('ok: from file://, window.bmptools.run gives the native bytes');
    // A refusal comes back as the tool's message and status, not as a failure.
    const refused = await fromDisk.evaluate(() => window.bmptools.run('korvane', ['--layout=standard', '6', 'none.bmp'], {}));
    assert.notStrictEqual(refused.status, 0);
    console.log(`ok: a missing input gives status ${refused.status}`);
  } finally {
    await browser.close();
    server.close();
  }
  const away = requests.filter((u) => !u.startsWith(`${origin}/`) && !u.startsWith('blob:') && !u.startsWith('data:') &&
    u !== `file://${path.resolve(pagePath)}`);
  assert.deepStrictEqual(away, [], `requests that left the page: ${away}`);
  const elsewhere = targets.filter((t) => !/ (blob:|about:blank$|file:|http:\/\/127\.0\.0\.1:)/.test(t));
  assert.deepStrictEqual(elsewhere, [], `pages or workers from elsewhere: ${elsewhere}`);
  assert.ok(targets.some((t) => / blob:/.test(t)), `no worker from a Blob URL among ${targets}`);
  assert.deepStrictEqual(served.filter((u) => u !== '/'), [], `requests for other files: ${served}`);
  console.log(`ok: ${requests.length} requests, none for any other address`);
  fs.rmSync(scratch, {recursive: true, force: true});
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
