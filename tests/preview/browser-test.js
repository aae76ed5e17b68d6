'use strict';
// Loads each preview of browser-test.sh in chromium, headless, through
// playwright-core, and checks the page after load: the models' sections, the
// variables of each page, the choices of a value list, the heat map's cells,
// the problems beside their parts; that no text of a model ran as script and
// nothing was requested; what axe-core finds of headings, labels and
// contrast; the keyboard, the print style; the time the large model takes.
// Keeps a screenshot of each page. Exits 77 when chromium cannot start.
//
//   node browser-test.js OUTDIR CHROMIUM
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');

const [outDir, executable] = process.argv.slice(2);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const kLoadBoundMs = 1000;  // the large model renders within this

let passed = 0;
let failed = 0;
function expect(ok, what, detail) {
  if (ok) {
    passed++;
    return;
  }
  failed++;
  console.log(`FAIL ${what}${detail === undefined ? '' : ': ' + JSON.stringify(detail)}`);
}

// The page, loaded from its file, with what it did while loading.
async function open(browser, name) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const url = 'file://' + path.join(outDir, name);
  const seen = { requests: [], dialogs: [], errors: [], console: [] };
  page.on('request', (r) => { if (r.url() !== url) seen.requests.push(r.url()); });
  page.on('dialog', (d) => { seen.dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  page.on('console', (m) => seen.console.push(`${m.type()}: ${m.text()}`));
  const started = Date.now();
  await page.goto(url, { waitUntil: 'load', timeout: 30000 });
  const wallMs = Date.now() - started;
  // The load event, and the frame after it: by then the page is laid out
  // and painted.
  const nav = await page.evaluate(() => new Promise((resolve) => {
    const n = performance.getEntriesByType('navigation')[0];
    requestAnimationFrame(() => requestAnimationFrame(() =>
      resolve({ loadMs: n.loadEventEnd, paintedMs: performance.now() })));
  }));
  return { context, page, seen, wallMs, nav };
}

// What every page must be, whatever it shows.
async function common(name, { page, seen }) {
  expect(seen.requests.length === 0, `${name}: no request beyond the page itself`, seen.requests);
  expect(seen.dialogs.length === 0, `${name}: no dialog opened`, seen.dialogs);
  expect(seen.errors.length === 0, `${name}: no script error`, seen.errors);
  // A refused style or script shows as a console error (the policy's own).
  expect(seen.console.length === 0, `${name}: nothing on the console`, seen.console);
  const facts = await page.evaluate(() => ({
    scripts: document.scripts.length,
    images: document.images.length,
    // The one style sheet applies: its hash is the policy's.
    styled: getComputedStyle(document.querySelector('.computes')).borderLeftWidth,
    enabled: document.querySelectorAll('input:enabled, select:enabled').length,
    ids: [...document.querySelectorAll('[id]')].map((e) => e.id),
    overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
    csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content || '',
  }));
  expect(facts.scripts === 0, `${name}: no script element`, facts.scripts);
  expect(facts.images === 0, `${name}: no image element`, facts.images);
  expect(facts.styled === '4px', `${name}: the inline style sheet applies`, facts.styled);
  expect(facts.enabled === 0, `${name}: every control is disabled`, facts.enabled);
  expect(new Set(facts.ids).size === facts.ids.length, `${name}: ids are unique`);
  expect(facts.overflow <= 0, `${name}: long texts wrap (no page-wide scroll)`, facts.overflow);
  expect(/default-src 'none'/.test(facts.csp) && !/script-src/.test(facts.csp),
         `${name}: the policy allows no script`, facts.csp);

  // Accessibility: WCAG 2.1 A and AA as axe-core checks them (headings,
  // labels, contrast, landmarks). Evaluated through the browser's debugger,
  // which the page's policy does not bind.
  await page.evaluate(axeSource);
  const axe = await page.evaluate(async () => {
    const r = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
    });
    return r.violations.map((v) => ({ id: v.id, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
  expect(axe.length === 0, `${name}: axe-core finds no violation`, axe);

  // The keyboard: the first Tab reaches the skip link, the next the first
  // model in the contents.
  await page.keyboard.press('Tab');
  const first = await page.evaluate(() => document.activeElement.className);
  expect(first === 'skip', `${name}: Tab reaches the skip link first`, first);
  await page.keyboard.press('Tab');
  const second = await page.evaluate(() => document.activeElement.getAttribute('href') || document.activeElement.tagName);
  expect(typeof second === 'string' && second.startsWith('#m'), `${name}: then the first model`, second);

  // Printed: no contents, each model from a page of its own.
  await page.emulateMedia({ media: 'print' });
  const print = await page.evaluate(() => ({
    nav: getComputedStyle(document.querySelector('nav') || document.body).display,
    breaks: [...document.querySelectorAll('.model')].map((m) => getComputedStyle(m).breakBefore),
  }));
  await page.emulateMedia({ media: 'screen' });
  expect(print.nav === 'none', `${name}: the contents are not printed`, print.nav);
  expect(print.breaks.slice(1).every((b) => b === 'page'), `${name}: one model per printed page`,
         print.breaks);
}

function texts(page, selector) {
  return page.$$eval(selector, (els) => els.map((e) => e.textContent.trim()));
}

async function examples(opened) {
  const { page } = opened;
  expect((await texts(page, '.model > h2')).join('|') ===
             'Model 1: Coronary heart disease, 10-year risk|Model 2: Postoperative nausea and ' +
             'vomiting|Model 3: Obstruktive Schlafapnoe (AHI ab 15/h)',
         'examples: one section per model', await texts(page, '.model > h2'));
  expect((await texts(page, '#m1-p1 .var-name')).join('|') === 'Age (years)|Sex',
         'examples: the variables of page 1', await texts(page, '#m1-p1 .var-name'));
  expect((await texts(page, '#m1-p2 .var-name')).join('|') ===
             'Current smoker|Total cholesterol (mg/dL)|Systolic blood pressure (mmHg)',
         'examples: the variables of page 2', await texts(page, '#m1-p2 .var-name'));
  expect((await texts(page, '#m1-v2 option')).join('|') === 'female (code 0)|male (code 1)',
         'examples: the choices of a pulldown', await texts(page, '#m1-v2 option'));
  expect((await texts(page, '#m1-v4 option')).join('|') ===
             '< 200 (code 0)|200 - 240 (code 1)|240 < (code 2)',
         'examples: the ranges of a categorized variable', await texts(page, '#m1-v4 option'));
  const cuts = (await texts(page, '#m1-v4 .var-meta')).join();
  expect(cuts.includes('cut points 200, 240'), 'examples: the cut points of the ranges', cuts);
  expect((await page.$$('#m1-v3 input[type=checkbox]')).length === 2,
         'examples: check buttons, one per choice');
  expect((await page.$$('#m1-heat td')).length === 49, 'examples: 7 x 7 heat-map cells');
  expect((await page.$$('#m1-heat td.d')).length === 7, 'examples: the diagonal marked');
  const title = await page.getAttribute('#m1-heat tr:nth-child(2) td:nth-of-type(1)', 'title');
  expect(title === 'row 1, column 1: 0.190341', 'examples: a cell\'s value on hover', title);
  expect((await page.$$('.note')).length === 0, 'examples: no problem shown');
  expect((await texts(page, '#m3-t')).join() === 'Model 3: Obstruktive Schlafapnoe (AHI ab 15/h)',
         'examples: German texts as written');
}

async function damaged({ page }) {
  const title = (await texts(page, '#m1-t')).join();
  expect(title.includes('<script>alert(1)</script><img src=x onerror=alert(2)>'),
         'damaged: the markup in a title shows as text', title);
  expect(await page.evaluate(() => document.querySelector('#m1-t').children.length === 1),
         'damaged: the title holds no element of its own');
  const onPage9 = await texts(page, '#m1-nopage #m1-v3 .note');
  expect(onPage9.some((t) => t.includes('is on page 9')),
         'damaged: the variable on a missing page, with its problem', onPage9);
  const range = await texts(page, '#m1-v2 .note');
  expect(range.some((t) => t.includes('choice 2') && t.includes('200 to 240')),
         'damaged: the range label that is not one, on its choice', range);
  expect((await texts(page, '#m1-v3 .missing')).includes('no code'), 'damaged: the label without a code');
  const set = await texts(page, '.set-notes .note');
  expect(set.some((t) => t.includes('belongs to no variable')) &&
             set.some((t) => t.includes('Orvend-Th02 record 2') && t.includes('does not decode')),
         'damaged: records of no model on the set', set);
  expect((await texts(page, '#m1 > .notes .note')).some((t) => t.includes('pageCount 3')),
         'damaged: the model\'s own problem under its heading');
  const nan = await page.getAttribute('#m1-heat td.nan', 'title');
  expect(nan === 'row 2, column 3: abc', 'damaged: the value that is not a number hatched', nan);
  expect((await page.$$('#m1-heat td.gap')).length === 1, 'damaged: the missing value blank');
  const coef = await texts(page, '#m1 .coef td');
  expect(coef.join('|') === '-8.2|0.06|x|0.6', 'damaged: the coefficients as written', coef);
}

async function problemsCheck({ page }) {
  const notice = await texts(page, '.notice');
  expect(notice.some((t) => t.includes('not-well-formed.xml would not reach the handheld')),
         'check: the file a sync skips, said at the top', notice);
  expect((await texts(page, '.set-notes .note')).some((t) => t.includes('[parse-error]')),
         'check: its error on the set');
  for (const [where, code] of [['#m1 > .notes', 'display-ci'], ['#m1-p2', 'bad-number'],
                               ['#m1-v2', 'unknown-word'], ['#m1-v3', 'page-not-found'],
                               ['#m1-v3', 'values-short']]) {
    const found = await texts(page, `${where} .note`);
    expect(found.some((t) => t.includes(`[${code}]`)), `check: ${code} in ${where}`, found);
  }
  expect((await texts(page, '#m1-t')).join().includes('Risk <script>alert(1)</script>'),
         'check: the markup in a title shows as text');
}

async function large(opened, browser) {
  const { page } = opened;
  expect((await page.$$('.var')).length === 100, 'large: 100 variables');
  expect((await page.$$('#m1-heat td')).length === 10000, 'large: 100 x 100 heat-map cells');
  // Five fresh loads; the median is held to the bound, so that one slow load
  // on a busy machine does not decide.
  const runs = [];
  for (let i = 0; i < 5; i++) {
    const again = await open(browser, 'large.html');
    runs.push({ load: again.nav.loadMs, painted: again.nav.paintedMs, wall: again.wallMs });
    await again.context.close();
  }
  const median = (key) => runs.map((r) => r[key]).sort((a, b) => a - b)[2];
  const show = (key) => runs.map((r) => r[key].toFixed(0)).join(', ');
  console.log(`large model (100 variables, 100 x 100 matrix, ${(fs.statSync(path.join(outDir, 'large.html')).size / 1024).toFixed(0)} KiB), ms from navigation:`);
  console.log(`  load event ${show('load')} (median ${median('load').toFixed(0)})`);
  console.log(`  painted    ${show('painted')} (median ${median('painted').toFixed(0)})`);
  console.log(`  page.goto  ${show('wall')} (median ${median('wall').toFixed(0)}, by the test's clock)`);
  expect(median('painted') < kLoadBoundMs, `large: painted within ${kLoadBoundMs} ms`, runs);
}

async function main() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  let browser;
  try {
    browser = await chromium.launch({ executablePath: executable, headless: true, args });
  } catch (e) {
    console.log(`preview.browser: skipped: chromium cannot start: ${String(e.message || e).split('\n')[0]}`);
    process.exit(77);
  }
  const pages = [
    ['examples.html', examples, true],
    ['examples-check.html', null, true],
    ['damaged.html', damaged, true],
    ['problems-check.html', problemsCheck, true],
    ['large.html', large, false],
  ];
  const models = {};
  for (const [name, specific, fullPage] of pages) {
    const opened = await open(browser, name);
    if (specific) await specific(opened, browser);
    models[name] = await texts(opened.page, '.model .var');
    await opened.page.screenshot({ path: path.join(outDir, name.replace('.html', '.png')), fullPage });
    await common(name, opened);
    await opened.context.close();
  }
  // What a sync would write is what reached the handheld.
  expect(JSON.stringify(models['examples.html']) === JSON.stringify(models['examples-check.html']),
         'orvend-check shows the variables a sync writes, as orvend-inspect shows them');
  await browser.close();
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.log(`FAIL ${e.stack || e}`);
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
