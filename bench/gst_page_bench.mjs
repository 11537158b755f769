// The GST reconciliation page in chromium over one unit and year holding
// 10,000 Tally bills, 10,000 manual bills, 10,000 GSTR-2B lines and 2,000
// suppliers: the page's whole drawing (figures, three panels, markup, parse
// and layout), opening a new entry form (its supplier index is built once),
// and typing a GSTIN into it key by key. Figures only; nothing here passes
// or fails.
//
//   QMK_BINARY=build-bench/quillmark node bench/gst_page_bench.mjs
import fs from 'node:fs';
import path from 'node:path';
import { openBrowser, setupCompany, startServer, tempDir } from '../tests/e2e/helpers.mjs';
import { GST_FY as FY, fillGstStore } from './page_stores.mjs';

const dataDir = tempDir('qmk-bench-gst-');
let server = await startServer({ dataDir });
await setupCompany(server);
await server.stop();
const file = path.join(dataDir, 'quillmark_audit_data.json');
const audit = JSON.parse(fs.readFileSync(file, 'utf8'));
fillGstStore(audit);
fs.writeFileSync(file, JSON.stringify(audit));
server = await startServer({ dataDir, testMode: true });
const b = await openBrowser({ width: 1366, height: 768 });
const { page } = b;
await page.goto(server.url + '/');
await page.waitForSelector('#sidebar', { timeout: 120000 });

const draw = await page.evaluate((fy) => {
  setSelectedYear(fy);
  state.page = 'gstreconcile';
  const content = document.getElementById('content');
  const markup = [], whole = [];
  let size = 0;
  for (let i = 0; i < 5; i++) {
    const t0 = performance.now();
    const html = gstReconcilePage();
    const t1 = performance.now();
    renderPage();
    void content.scrollHeight;
    const t2 = performance.now();
    markup.push(t1 - t0);
    whole.push(t2 - t1);
    size = html.length;
  }
  const m = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
  return { markup: m(markup), whole: m(whole), size, rows: content.querySelectorAll('tbody tr').length };
}, FY);
console.log(`GST page, 30,000 records in ${FY}     markup ${draw.markup.toFixed(1).padStart(7)} ms   ` +
  `draw + parse + layout ${draw.whole.toFixed(1).padStart(8)} ms (limit 1000 ms)   ${draw.rows} rows, ${(draw.size / 1e6).toFixed(1)} MB`);

const form = await page.evaluate(() => {
  const open = [], keys = [];
  for (let i = 0; i < 5; i++) {
    const t0 = performance.now();
    openEntryForm('tally', 0, 1);
    open.push(performance.now() - t0);
    const input = document.getElementById('tbGstin');
    const text = '27AAACB0001A1Z1';
    // Timed over the whole GSTIN: one key is below the timer's resolution.
    const t1 = performance.now();
    for (let k = 1; k <= text.length; k++) {
      input.value = text.slice(0, k);
      entryGstinTyped(input);
    }
    keys.push((performance.now() - t1) / text.length);
    endDraftSession();
    clearModals();
  }
  const m = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
  return { open: m(open), key: m(keys), worst: Math.max(...keys) };
});
console.log(`entry form open (supplier index)        ${form.open.toFixed(1).padStart(7)} ms`);
console.log(`GSTIN keystroke look-up                 ${form.key.toFixed(3).padStart(7)} ms a key (median of 5 forms), ${form.worst.toFixed(3)} ms slowest form`);
await b.close();
await server.stop();
