// Saves in chromium with all four stores large, from the click to a usable
// page: a Tally bill on the GST page (30,000 records), a document in the
// vault (5,000), a purchase invoice (5,000 of each enterprise record), an
// employee over a main store of 20,000 staff, 50,000 payroll records and
// 100,000 marks, and attendance Save All of 2,000 changed marks. Each save
// runs four times in one run: as the page did before (the states read and
// drawn again before the toast) and as it does now (drawn from the reply,
// the states read behind it), twice each in turn. Printed for each: the save's reply,
// the toast (the page usable, the record listed), the last redraw once the
// states are in, and the longest the page was busy after the toast. The
// employee save also runs with the main state read again whole and with
// only its changed members, with the bytes and page time of that read.
// Figures only; nothing here passes or fails.
//
//   QMK_BINARY=build-bench/quillmark node bench/save_pages_bench.mjs
import fs from 'node:fs';
import path from 'node:path';
import { editEnterpriseStore, editStore, editVaultStore, openBrowser, setupCompany, startServer, tempDir } from '../tests/e2e/helpers.mjs';
import { GST_FY, employees, fillEnterpriseStore, fillGstStore, locations, payroll, vaultDocuments } from './page_stores.mjs';

const STAFF = 20000;
const MARK_DAYS = ['2025-05-19', '2025-05-20', '2025-05-21', '2025-05-22', '2025-05-23'];
const SAVE_ALL = 2000;

function mainStore(s) {
  s.workLocations = locations(200);
  s.employees = employees(STAFF, 200);
  // 50,000 payroll records: two and a half months of the staff.
  const months = ['2025-03', '2025-04', '2025-05'];
  s.payroll = months.flatMap((m, k) => payroll(k === 2 ? s.employees.slice(0, STAFF / 2) : s.employees, m));
  s.payroll.forEach((p, i) => { p.id = i + 1; });
  s.attendance = MARK_DAYS.flatMap((date) => s.employees.map((e) => ({ employeeId: e.id, date, status: 'Present',
    checkIn: '09:30', checkOut: '18:00', remarks: '', updatedAt: '' })));
  s.attendance.forEach((a, i) => { a.id = i + 1; });
  s.seq = { ...(s.seq || {}), employee: STAFF, 'work-location': 200, payroll: s.payroll.length, attendance: s.attendance.length };
}

const dataDir = tempDir('qmk-bench-saves-');
let server = await startServer({ dataDir });
await setupCompany(server);
await server.stop();
editStore(dataDir, mainStore);
editStore(dataDir, fillGstStore, 'quillmark_audit_data.json');
editVaultStore(dataDir, (s) => {
  s.documents = vaultDocuments(5000);
  s.seq = { ...s.seq, document: 5000 };
});
editEnterpriseStore(dataDir, fillEnterpriseStore);
server = await startServer({ dataDir, testMode: true });
console.log('store files: ' + ['quillmark_data.json', 'quillmark_audit_data.json', 'quillmark_vault_data.json',
  'quillmark_enterprise_data.json'].map((f) => `${f} ${(fs.statSync(path.join(dataDir, f)).size / 1e6).toFixed(1)} MB`).join(', '));

const b = await openBrowser({ width: 1366, height: 768 });
const { page } = b;
await page.goto(server.url + '/');
await page.waitForSelector('#sidebar', { timeout: 600000 });

// In the page: times one save from the click on `button`; `before` makes it
// take the earlier way (no drawing from the reply).
await page.evaluate(() => {
  const realPatched = patchedFrom;
  const realRender = renderPage;
  const realStates = fetchStates;
  const realApi = api;
  let inflight = 0, reading = 0, lastDraw = 0, replyAt = 0, whole = false, reread = null;
  // The main state's last read: from the request until its body is taken
  // in (parsed, and put into the page's copy), and the bytes that came.
  window.api = async function (path, o) {
    if (!(o && o.keep && path === '/api/state')) return realApi(path, o);
    const t = performance.now();
    const body = await realApi(path, whole ? Object.assign({}, o, { whole: true }) : o);
    const entries = performance.getEntriesByType('resource').filter((e) => /\/api\/state$/.test(e.name));
    reread = { ms: performance.now() - t, bytes: entries.length ? entries[entries.length - 1].encodedBodySize : 0 };
    return body;
  };
  // A read of the states lasts until they are parsed and taken in.
  window.fetchStates = async function () {
    reading++;
    try {
      return await realStates();
    } finally {
      reading--;
    }
  };
  const realFetch = window.fetch;
  window.fetch = async (url, o) => {
    inflight++;
    try {
      const res = await realFetch(url, o);
      if (o && o.method === 'POST' && /\/save\//.test(url) && !/gst-drafts/.test(url)) replyAt = performance.now();
      return res;
    } finally {
      inflight--;
    }
  };
  window.renderPage = function () {
    realRender();
    lastDraw = performance.now();
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  window.benchSave = async (button, toastText, listedSrc, before, asWhole) => {
    window.patchedFrom = before ? () => false : realPatched;
    whole = !!asWhole;
    reread = null;
    performance.clearResourceTimings();
    const listed = (0, eval)(listedSrc);
    await frame();
    const busy = [];
    const po = new PerformanceObserver((l) => { for (const e of l.getEntries()) busy.push(e); });
    po.observe({ type: 'longtask' });
    const box = document.getElementById('toast');
    box.textContent = '';
    const t0 = performance.now();
    replyAt = 0;
    document.querySelector(button).click();
    await new Promise((resolve) => {
      const seen = () => { if (box.textContent.includes(toastText)) { mo.disconnect(); resolve(); } };
      const mo = new MutationObserver(seen);
      mo.observe(box, { childList: true, characterData: true, subtree: true });
      seen();
    });
    const toastAt = performance.now();
    const shown = listed();
    // Settled once no read of the states is due or under way for a second.
    let quietSince = performance.now();
    while (performance.now() - quietSince < 1000) {
      await frame();
      if (inflight > 0 || reading > 0 || refreshTimer) quietSince = performance.now();
    }
    po.disconnect();
    const after = busy.filter((e) => e.startTime + e.duration > toastAt);
    const longest = after.reduce((m, e) => Math.max(m, e.startTime + e.duration - Math.max(e.startTime, toastAt)), 0);
    window.patchedFrom = realPatched;
    whole = false;
    return { reply: replyAt - t0, toast: toastAt - t0, settled: Math.max(lastDraw, toastAt) - t0, longest, shown,
      still: listed(), reread };
  };
});

// Each save runs four times, the earlier way and the present way in turn,
// each on a record made ready by prepares[i], after a pause in which the
// page is idle (its garbage collected). With `rereads` the four are all the
// present way, the main state read again whole (as before the page asked
// for what changed) and as it is now, in turn, each with that read's figures.
const runs = async (label, prepares, button, toastText, listed, rereads) => {
  for (const [i, before] of [[0, true], [1, false], [2, true], [3, false]]) {
    await new Promise((r) => setTimeout(r, 3000));
    await page.evaluate(prepares[i]);
    const r = await page.evaluate(([btn, text, src, was, whole]) => benchSave(btn, text, src, was, whole),
      [button, toastText, listed(i), before && !rereads, rereads && before]);
    const way = rereads ? (before ? 'whole ' : 'only changed') : (before ? 'before' : 'now   ');
    const read = rereads && r.reread
      ? `   main state read again: ${(r.reread.bytes / 1e6).toFixed(3)} MB, ${r.reread.ms.toFixed(0)} ms in the page` : '';
    console.log(`${label.padEnd(36)} ${way}  reply ${r.reply.toFixed(0).padStart(5)} ms   ` +
      `usable (toast) ${r.toast.toFixed(0).padStart(5)} ms = reply + ${(r.toast - r.reply).toFixed(0).padStart(4)} ms   ` +
      `states in and drawn ${r.settled.toFixed(0).padStart(5)} ms   busiest after the toast ${r.longest.toFixed(0).padStart(4)} ms   ` +
      `listed at the toast ${r.shown ? 'yes' : 'NO'}, after ${r.still ? 'yes' : 'NO'}` + read);
  }
};
const gstPrepare = [1, 2, 3, 4].map((i) => `(() => {
  setSelectedYear(${JSON.stringify(GST_FY)}); go('gstreconcile');
  openEntryForm('tally', 0, 1);
  const set = (id, v) => { const el = document.getElementById(id); el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); };
  set('tbGstin', '27AAACB0001A1Z1'); set('tbName', 'Bench Supplier'); set('tbInvoice', 'BENCH/${i}');
  set('tbDate', document.getElementById('tbMonth').value + '-10'); set('tbTaxable', '1000'); recalcEntry();
})()`);
await runs('GST page, Tally bill (30,000 records)', gstPrepare, '.modal-layer [data-act="audEntrySave"]:not([data-more])',
  'Tally purchase entry saved', (i) => `() => document.getElementById('gstTally').textContent.includes('BENCH/${i + 1}')`);

const vaultPrepare = [1, 2, 3, 4].map((i) => `(() => {
  state.page = 'vault'; vaultFilter = { q: '', category: '', status: '', period: '' }; go('vault'); vaultModal(0);
  document.getElementById('vdTitle').value = 'Bench deed ${i}';
})()`);
await runs('vault, new document (5,000)', vaultPrepare, '.modal-layer [data-act="vaultSave"]', 'Document saved successfully',
  (i) => `() => document.getElementById('content').textContent.includes('Bench deed ${i + 1}')`);

const purchasePrepare = [1, 2, 3, 4].map((i) => `(() => {
  entPurchaseQ = ''; go('purchaseinvoices'); purchaseInvoiceModal(0);
  const set = (id, v) => { document.getElementById(id).value = v; };
  set('entPiNumber', 'BENCH-${i}'); set('entPiSupplier', 'Bench Steels'); set('entPi_taxableAmount', '1000');
})()`);
await runs('purchase invoice (5,000 of each)', purchasePrepare, '.modal-layer [data-act="entPurchaseSave"]', 'Purchase invoice saved',
  (i) => `() => document.getElementById('content').textContent.includes('BENCH-${i + 1}')`);

const employeePrepare = [1, 2, 3, 4].map((i) => `(() => {
  pageSearch = ''; go('employees'); openEmployeeDialog(0);
  document.getElementById('empName').value = 'Bench Person ${i}';
  const loc = document.getElementById('empLocation');
  loc.value = loc.options[1].value;
})()`);
await runs(`employee (${STAFF.toLocaleString('en-US')} staff)`, employeePrepare, '.modal-layer [data-act="empSave"]',
  'Record saved successfully', (i) => `() => stateList('employees').some((e) => e.name === 'Bench Person ${i + 1}')`);
const rereadPrepare = [5, 6, 7, 8].map((i) => employeePrepare[0].replace('Bench Person 1', `Bench Person ${i}`));
await runs(`employee, the read behind it`, rereadPrepare, '.modal-layer [data-act="empSave"]',
  'Record saved successfully', (i) => `() => stateList('employees').some((e) => e.name === 'Bench Person ${i + 5}')`, true);

// Save All: the first 2,000 rows of the entry panel changed, to Absent
// and to Leave in turn.
const marksPrepare = ['Absent', 'Leave', 'Absent', 'Leave'].map((status) => `(() => {
  ROW_STEP = ${SAVE_ALL}; rowLimits = Object.create(null);
  attendanceView.month = '2025-05'; attendanceView.date = '${MARK_DAYS[1]}'; go('attendance');
  const selects = document.querySelectorAll('#attEntry .att-status');
  for (let i = 0; i < ${SAVE_ALL}; i++) {
    selects[i].value = '${status}';
    selects[i].dispatchEvent(new Event('change', { bubbles: true }));
  }
})()`);
await runs(`Save All, ${SAVE_ALL.toLocaleString('en-US')} marks of ${(STAFF * MARK_DAYS.length).toLocaleString('en-US')}`, marksPrepare,
  '[data-act="attSaveAll"]', `Attendance saved for ${SAVE_ALL} employee(s)`,
  (i) => `() => firstMarksOn('${MARK_DAYS[1]}').get(1).status === '${i % 2 ? 'Leave' : 'Absent'}'`);

await b.close();
await server.stop();
