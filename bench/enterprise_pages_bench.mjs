// The enterprise pages over a large enterprise store, in chromium: 5,000
// purchase invoices, 5,000 documents (each with a page of read text), 5,000
// letters and 5,000 audit events. Each list page's drawing and each
// search keystroke's redraw: the drawing function's own work (the markup
// built from the state), printed beside the whole drawing with the
// browser's parse and layout. Figures only; nothing here passes or fails.
//
//   QMK_BINARY=build-bench/quillmark node bench/enterprise_pages_bench.mjs
import { apiCall, editEnterpriseStore, loginToken, openBrowser, setupCompany, startServer, tempDir } from '../tests/e2e/helpers.mjs';
import { fillEnterpriseStore } from './page_stores.mjs';

const dataDir = tempDir('qmk-bench-enterprise-');
let server = await startServer({ dataDir });
await setupCompany(server);
const token = await loginToken(server);
for (const [code, gstin] of [['MH01', '27AAACS1234K1Z5'], ['KA01', '29AAACS1234K1Z1']]) {
  await apiCall(server, '/api/audit/save/gst-units', { method: 'POST', token,
    body: { code, legalName: 'Sharma Traders Pvt Ltd', gstin, active: true } });
}
await server.stop();
editEnterpriseStore(dataDir, fillEnterpriseStore);
server = await startServer({ dataDir, testMode: true });
const b = await openBrowser({ width: 1366, height: 768 });
const { page } = b;
await page.goto(server.url + '/');
await page.waitForSelector('#sidebar', { timeout: 120000 });

const RUNS = 5;

// Median of several drawings of a page: the whole of renderPage with the
// layout it forces, and of that the drawing function's markup alone.
async function drawPage(label, key, prepare) {
  const r = await page.evaluate(([k, prep, runs]) => {
    (0, eval)(prep || '');
    state.page = k;
    const draw = pageDrawer(k);
    const whole = [], markup = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      renderPage();
      void document.getElementById('content').scrollHeight;
      const t1 = performance.now();
      draw();
      markup.push(performance.now() - t1);
      whole.push(t1 - t0);
    }
    const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
    return { ms: median(whole), markup: median(markup), rows: document.querySelectorAll('#content tbody tr').length };
  }, [key, prepare, RUNS]);
  console.log(`${label.padEnd(40)} markup ${r.markup.toFixed(1).padStart(6)} ms (limit 300 ms)   ` +
    `with parse + layout ${r.ms.toFixed(1).padStart(7)} ms   ${r.rows} rows`);
}

// Median of keystrokes in a search box: each sets the text and redraws.
async function keystroke(label, key, box, texts) {
  const r = await page.evaluate(async ([k, id, words]) => {
    go(k);
    const times = [], markup = [];
    let rows = 0;
    for (const w of words) {
      const input = document.getElementById(id);
      input.value = w;
      const t0 = performance.now();
      input.dispatchEvent(new Event('input', { bubbles: true }));
      // The page's actions run after the event, as a promise step.
      await Promise.resolve();
      await Promise.resolve();
      void document.getElementById('content').scrollHeight;
      const t1 = performance.now();
      pageDrawer(k)();
      markup.push(performance.now() - t1);
      times.push(t1 - t0);
      rows = document.querySelectorAll('#content tbody tr').length;
    }
    const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
    return { ms: median(times), markup: median(markup), max: Math.max(...markup), rows };
  }, [key, box, texts]);
  console.log(`${label.padEnd(40)} markup ${r.markup.toFixed(1).padStart(6)} ms median, ${r.max.toFixed(1)} ms slowest ` +
    `(limit 300 ms)   with parse + layout ${r.ms.toFixed(1)} ms median   ${r.rows} rows at the end`);
}

await drawPage('purchase invoices, 5,000', 'purchaseinvoices', "entPurchaseQ = '';");
await keystroke('purchase search, per keystroke', 'purchaseinvoices', 'entPurchaseSearch', ['k', 'ka', 'kav', 'kave', 'kaveri', 'kaveri ', 'kaveri 1']);
await drawPage('document file master, 5,000', 'docmaster', "entDocFilter = { q: '', category: '', status: '' };");
await drawPage('document master, searched "serial 4"', 'docmaster', "entDocFilter = { q: 'serial 4', category: '', status: '' };");
await drawPage('advanced document search, 5,000', 'docsearch', "entDocFilter = { q: '', category: '', status: '' };");
await drawPage('document expiry', 'docexpiry');
await drawPage('document categories', 'doccategories');
await drawPage('inward letters, 2,500 of 5,000', 'inwardletters');
await drawPage('outward letters, 2,500 of 5,000', 'outwardletters');
await drawPage('letter search, 5,000', 'lettersearch', "entLetterQ = '';");
await keystroke('letter search, per keystroke', 'lettersearch', 'entLetterSearch', ['s', 'su', 'sub', 'subj', 'subject of letter 4', 'in/2025/0']);
await drawPage('enterprise audit log, 1,000 of 5,000', 'auditlog');

await b.close();
await server.stop();
