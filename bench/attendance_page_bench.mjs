// The attendance page with 20,000 employees in chromium: the drawing of the
// whole page (summary table and daily entry panel, each a step of rows at a
// time), once more with every entry row drawn as the panel did before, each
// "Show more" click on either table (rows added in place) beside the page
// redrawn for the same rows, and the number of requests Save All sends
// after 50 marks are changed. The staff
// and their marks of the day are put into the page's state in memory; the
// saves are answered in the page, so nothing is stored. Figures only;
// nothing here passes or fails.
//
//   QMK_BINARY=build-bench/quillmark node bench/attendance_page_bench.mjs
import { openBrowser, setupCompany, startServer, tempDir } from '../tests/e2e/helpers.mjs';
import { measure } from './page_timing.mjs';

const N = 20000;
const CHANGED = 50;
const DATE = '2025-05-20';

const employees = Array.from({ length: N }, (_, k) => ({
  id: k + 1, code: `EMP${String(k + 1).padStart(5, '0')}`, name: `Employee ${k + 1}`, designation: 'Operator',
  department: 'Mill', workLocationId: 1, status: 'Active'
}));
const attendance = employees.map((e) => ({
  id: e.id, employeeId: e.id, date: DATE, status: 'Present', checkIn: '09:00', checkOut: '18:00', remarks: '', updatedAt: ''
}));

const server = await startServer({ dataDir: tempDir('qmk-bench-attendance-'), testMode: true });
await setupCompany(server);
const b = await openBrowser({ width: 1366, height: 768 });
const page = b.page;
await page.goto(server.url + '/');
await page.waitForSelector('#sidebar', { timeout: 120000 });
await page.evaluate(([e, a]) => { window.benchEmployees = e; window.benchAttendance = a; }, [employees, attendance]);

const setup = `state.page = 'attendance'; state.data.employees = benchEmployees; state.data.attendance = benchAttendance;
  attendanceView.month = '2025-05'; attendanceView.date = '${DATE}'; rowLimits = Object.create(null);`;
const draw = `() => pageDrawer('attendance')()`;
await measure(page, `attendance page, ${N} employees`, `${setup} ROW_STEP = 200;`, draw, 1000);
await measure(page, '  every row drawn', `${setup} ROW_STEP = ${N * 2};`, draw, 1000);

// "Show more" ten times on each table, from the click to the laid-out page;
// beside it the whole page redrawn for the same rows, as a click did before.
for (const [table, selector] of [['daily entry', '[data-rows="attendanceEntry"]'], ['summary', '[data-rows="attendance"]']]) {
  await page.evaluate(`${setup} ROW_STEP = 200; renderPage();`);
  const r = await page.evaluate(async (sel) => {
    const clicks = [], redraws = [];
    for (let i = 0; i < 10; i++) {
      const button = document.querySelector('#content [data-act="moreRows"]' + sel);
      const t0 = performance.now();
      button.click();
      await Promise.resolve();
      await Promise.resolve();
      void document.getElementById('content').scrollHeight;
      clicks.push(performance.now() - t0);
    }
    const key = sel.match(/"(.*)"/)[1];
    const rows = rowLimits[key].rows;
    for (let i = 0; i < 3; i++) {
      const t0 = performance.now();
      renderPage();
      void document.getElementById('content').scrollHeight;
      redraws.push(performance.now() - t0);
    }
    const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
    return { median: median(clicks), max: Math.max(...clicks), rows, redraw: median(redraws) };
  }, selector);
  console.log(`Show more, ${table} table: ${r.median.toFixed(1)} ms a click (slowest ${r.max.toFixed(1)} ms; goal under 200 ms) ` +
    `to ${r.rows} rows; the page redrawn with those rows ${r.redraw.toFixed(1)} ms`);
}

// Save All after 50 changed marks, its requests counted and answered here.
let requests = 0;
await page.route('**/api/save/attendance/batch', (r) => {
  requests++;
  const saved = r.request().postDataJSON().marks.length;
  return r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, saved }) });
});
await page.evaluate(`${setup} ROW_STEP = 200; renderPage();`);
await page.evaluate((n) => {
  const selects = document.querySelectorAll('#attEntry .att-status');
  for (let i = 0; i < n; i++) {
    selects[i].value = 'Absent';
    selects[i].dispatchEvent(new Event('change', { bubbles: true }));
  }
}, CHANGED);
const t0 = Date.now();
await page.click('[data-act="attSaveAll"]');
await page.waitForFunction(() => /Attendance saved|No attendance/.test(document.getElementById('toast').textContent), null,
  { timeout: 600000 });
console.log(`Save All after ${CHANGED} changed marks of ${N}: ${requests} request(s) in ${Date.now() - t0} ms ` +
  `(answered in the page, no store writes)`);
await b.close();
await server.stop();
