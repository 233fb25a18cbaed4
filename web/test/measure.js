#!/usr/bin/env node
// Times korvane mode 6 in the page (window.bmptools.run, from file://) on a
// 2048-wide image of the rows given, and samples the memory the browser's
// processes take meanwhile (the sum of their proportional resident sizes), for
// docs/performance.md. Not a test: numbers only.
//   node measure.js PAGE.html ROWS [RUNS]
'use strict';
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [pagePath, rowsText, runsText] = process.argv.slice(2);
const rows = Number(rowsText);
const runs = Number(runsText || 3);

// The proportional resident bytes (PSS: a shared page counts a share to
// each process) of process pid and all that descend from it.
function resident(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {}
  }
  let total = 0;
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/Pss:\s+(\d+) kB/);
      if (m) total += Number(m[1]) * 1024;
    } catch {}
    todo.push(...(children.get(p) || []));
  }
  return total;
}

async function main() {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run',
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
  const pid = browser.process().pid;
  const page = await browser.newPage();
  await page.goto(`file://${path.resolve(pagePath)}`, {waitUntil: 'load'});
  const idle = resident(pid);
  let peak = idle;
  const sampler = setInterval(() => (peak = Math.max(peak, resident(pid))), 50);
  const result = await page.evaluate(async (rows, runs) => {
    const width = 2048;
    const make = () => {
      const size = 1078 + width * rows;
      const b = new Uint8Array(size);
      const v = new DataView(b.buffer);
      b[0] = 0x42, b[1] = 0x4d;
      v.setUint32(2, size, true);
      v.setUint32(10, 1078, true);
      v.setUint32(14, 40, true);
      v.setInt32(18, width, true);
      v.setInt32(22, rows, true);
      v.setUint16(26, 1, true);
      v.setUint16(28, 8, true);
      v.setUint32(34, width * rows, true);
      v.setUint32(46, 256, true);
      for (let i = 0; i < 256; ++i) b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = i;
      for (let y = 0; y < rows; ++y)
        for (let x = 0; x < width; ++x) b[1078 + y * width + x] = (x * 7 + y * 13 + ((x * y) >> 5)) & 255;
      return b;
    };
    const times = [];
    let last = null;
    for (let k = 0; k < runs; ++k) {
      const input = make();
      const t0 = performance.now();
      last = await window.bmptools.run('korvane', ['--layout=standard', '6', 'big.bmp'], {'big.bmp': input});
      times.push(performance.now() - t0);
    }
    return {times, status: last.status, stderr: last.stdout.slice(-200) + last.stderr,
      sizes: Object.fromEntries(Object.entries(last.files).map(([n, b]) => [n, b.length]))};
  }, rows, runs);
  clearInterval(sampler);
  await browser.close();
  console.log(JSON.stringify({rows, ...result, idleMB: Math.round(idle / 2 ** 20), peakMB: Math.round(peak / 2 ** 20)}));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
