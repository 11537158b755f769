// The employee chooser of the salary and exit dialogs with 20,000 staff in
// chromium: the dialog's opening, and each search from the keystroke to the
// laid-out list, for codes, parts of names in both scripts and a text that
// finds no one. The staff are put into the page's state in memory. Figures
// only; nothing here passes or fails.
//
//   QMK_BINARY=build-bench/quillmark node bench/employee_chooser_bench.mjs
import { openBrowser, setupCompany, startServer, tempDir } from '../tests/e2e/helpers.mjs';

const N = 20000;
const SURNAMES = ['Kumar', 'कुमार', 'Sharma', 'शर्मा', 'Devi', 'देवी', 'Yadav', 'यादव'];
const employees = Array.from({ length: N }, (_, k) => ({
  id: k + 1, code: `EMP${String(k + 1).padStart(5, '0')}`, name: `Employee ${k + 1} ${SURNAMES[k % SURNAMES.length]}`,
  designation: 'Operator', department: 'Mill', workLocationId: 1, status: k % 10 === 9 ? 'Inactive' : 'Active',
  monthlySalary: 12000
}));

const server = await startServer({ dataDir: tempDir('qmk-bench-chooser-'), testMode: true });
await setupCompany(server);
const b = await openBrowser({ width: 1366, height: 768 });
const page = b.page;
await page.goto(server.url + '/');
await page.waitForSelector('#sidebar', { timeout: 120000 });
await page.evaluate((e) => { window.benchEmployees = e; state.data.employees = e; }, employees);

for (const [dialog, open, field] of [['salary', 'openSalaryDialog(0)', 'payEmployee'], ['exit', 'openExitDialog(0, true)', 'exitEmployee']]) {
  const r = await page.evaluate(async ([openSrc, id]) => {
    const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
    const opens = [];
    for (let i = 0; i < 5; i++) {
      closeModal();
      const t0 = performance.now();
      (0, eval)(openSrc);
      void document.body.scrollHeight;
      opens.push(performance.now() - t0);
    }
    const input = document.getElementById(id + 'Search');
    const searches = [];
    for (const text of ['e', 'EMP1', 'EMP19999', 'employee 1999', 'कुमार', 'शर्मा', 'yadav', 'no such person']) {
      const times = [];
      let found = 0;
      for (let i = 0; i < 5; i++) {
        input.value = text;
        const t0 = performance.now();
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await Promise.resolve();
        await Promise.resolve();
        void document.body.scrollHeight;
        times.push(performance.now() - t0);
        found = document.querySelectorAll('#' + id + 'List [role="option"]').length;
      }
      searches.push([text, median(times), found]);
    }
    closeModal();
    return { open: median(opens), searches };
  }, [open, field]);
  console.log(`${dialog} dialog with ${N} staff: opens in ${r.open.toFixed(1)} ms`);
  for (const [text, ms, found] of r.searches)
    console.log(`  search ${JSON.stringify(text).padEnd(18)} ${ms.toFixed(1).padStart(6)} ms (goal under 200 ms), ${found} shown`);
}
await b.close();
await server.stop();
