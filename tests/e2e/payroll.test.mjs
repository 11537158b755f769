// The salary pages in the browser: the month's records and totals, the
// salary dialog with Calculate from Attendance, the salary import dialog and
// the prints. Every test has a server and data folder of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  apiSave, apiSaveAll, apiState, chooseEmployee, chooserOffers, clickForToast, expectToast, clearToast, openDialog, repoRoot,
  screenshot, signedInSession
} from './helpers.mjs';

const SHEET = path.join(repoRoot, 'tests/fixtures/salary/staff-may-2025.csv');

async function seed(server, token) {
  await apiSaveAll(server, token, 'work-locations', [{ code: 'PUN', name: 'Pune Plant', active: true }, { code: 'NSK', name: 'Nashik Depot', active: true }]);
  await apiSaveAll(server, token, 'employees', [
    { name: 'Ravi Kulkarni', code: 'E1', workLocationId: 1, status: 'Active', monthlySalary: 31000 },
    { name: 'Meera Joshi', code: 'E2', workLocationId: 2, status: 'Active', monthlySalary: 28000 },
    { name: 'Anil Rao', code: 'E3', workLocationId: 1, status: 'Inactive', monthlySalary: 24000 }
  ]);
  await apiSaveAll(server, token, 'payroll', [
    // An unpaid month: no payable days.
    { employeeId: 1, monthYear: '2025-05', totalDays: 31, payableDays: 0, basic: 30000, hra: 5000, pf: 1800, otherDeduction: 200, sentStatus: 'Sent' },
    { employeeId: 2, monthYear: '2025-05', totalDays: 31, payableDays: 31, basic: 28000, esi: 200 },
    // No such employee (left by older data): listed nowhere.
    { employeeId: 99, monthYear: '2025-05', basic: 1000 },
    { employeeId: 1, monthYear: '2025-04', totalDays: 30, payableDays: 30, basic: 31000 }
  ]);
  const marks = ['Present', 'Present', 'Half-day', 'Present', 'Absent', 'Half-day', 'Present'];
  await apiSaveAll(server, token, 'attendance', marks.map((status, i) => ({ employeeId: 2, date: `2025-05-0${i + 1}`, status })));
  await apiSave(server, token, 'attendance', { employeeId: 2, date: '2025-04-30', status: 'Present' });
}

const rowsOf = (page) => page.$$eval('#content .data-table tbody tr', (rows) => rows.map((r) => [...r.children].slice(0, 7).map((c) => c.innerText.trim())));
const cards = (page) => page.$$eval('#content .stat-box', (n) => n.map((x) => [...x.children].map((c) => c.textContent)));

test('payroll: the month and location filter, totals, the salary dialog and prints', async (t) => {
  const { server, token, page, b } = await signedInSession(t, { time: '2025-05-20T10:00:00+05:30', seed });
  await page.click('#sideNav [data-go="payroll"]');
  assert.equal(await page.textContent('#content h2'), 'Salary Master & Salary Slips');
  assert.deepEqual(await rowsOf(page), [
    ['May 2025', 'Meera Joshi\nNashik Depot', '31 / 31', '₹28,000.00', '₹200.00', '₹27,800.00', 'Not Sent'],
    ['May 2025', 'Ravi Kulkarni\nPune Plant', '0 / 31', '₹35,000.00', '₹2,000.00', '₹33,000.00', 'Sent']
  ]);
  assert.deepEqual(await cards(page), [['Salary Records', '2', 'May 2025'], ['Gross Salary', '₹63,000.00', 'All Units'],
    ['Deductions', '₹2,200.00', 'PF, ESI, TDS & Others'], ['Net Salary', '₹60,800.00', 'Payable']]);
  await page.selectOption('#content select[data-change="payLocation"]', '1');
  assert.deepEqual((await rowsOf(page)).map((r) => r[1]), ['Ravi Kulkarni\nPune Plant']);
  assert.equal((await cards(page))[1][2], 'Pune Plant');
  await page.fill('#content input[type=month]', '2025-04');
  await page.dispatchEvent('#content input[type=month]', 'change');
  assert.deepEqual((await rowsOf(page)).map((r) => r[2]), ['30 / 30']);
  await page.fill('#pageSearch', 'not sent');
  assert.equal((await rowsOf(page)).length, 1);
  await page.fill('#pageSearch', 'sent');
  await page.fill('#content input[type=month]', '2025-05');
  await page.dispatchEvent('#content input[type=month]', 'change');
  assert.deepEqual((await rowsOf(page)).map((r) => r[6]), ['Sent']);
  await page.fill('#pageSearch', '');

  // The salary master prints the month and location on show.
  const asked = [];
  page.on('request', (r) => { if (r.url().includes('/api/print/')) asked.push(new URL(r.url()).pathname + new URL(r.url()).search); });
  const [master] = await Promise.all([page.waitForEvent('popup'), page.click('[data-act="payMaster"]')]);
  await master.waitForFunction(() => document.body && document.body.innerText.includes('SALARY MASTER'));
  assert.match(await master.textContent('body'), /Ravi Kulkarni/);
  assert.doesNotMatch(await master.textContent('body'), /Meera Joshi/);
  await master.close();
  const [slip] = await Promise.all([page.waitForEvent('popup'), page.click('#content [data-act="payPrint"]')]);
  await slip.waitForFunction(() => document.body && document.body.innerText.includes('NET PAYABLE'));
  await slip.close();
  assert.deepEqual(asked, ['/api/print/salary-master?month=2025-05&locationId=1', '/api/print/salary/1']);
  await screenshot(page, 'payroll');

  // A stored unpaid month shows and saves its 0 days.
  await openDialog(page, '#content tr:has-text("Ravi") [data-act="payEdit"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Edit Salary Record');
  assert.deepEqual(await Promise.all(['#payTotal', '#payPayable', '#pay_basic', '#payStatus'].map((s) => page.inputValue(s))), ['31', '0', '30000', 'Sent']);
  await page.fill('#pay_bonus', '1500');
  await clickForToast(page, '[data-act="paySave"]', 'Record saved successfully');
  let ravi = (await apiState(server, token)).payroll.find((p) => p.employeeId === 1 && p.monthYear === '2025-05');
  assert.deepEqual([ravi.payableDays, ravi.totalDays, ravi.bonus, ravi.netPay, ravi.source], [0, 31, 1500, 34500, 'Manual Entry']);
  // An emptied field means the usual 30.
  await openDialog(page, '#content tr:has-text("Ravi") [data-act="payEdit"]');
  await page.fill('#payPayable', '');
  await clickForToast(page, '[data-act="paySave"]', 'Record saved successfully');
  ravi = (await apiState(server, token)).payroll.find((p) => p.id === ravi.id);
  assert.equal(ravi.payableDays, 30);
  assert.deepEqual(b.errors, []);
});

test('a new salary record: defaults, the employee choice, Calculate from Attendance and its checks', async (t) => {
  const { server, token, page } = await signedInSession(t, { time: '2025-05-20T10:00:00+05:30', seed });
  await page.click('#sideNav [data-go="payroll"]');
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST' && r.url().endsWith('/api/save/payroll')) posts.push(r.postDataJSON()); });
  await openDialog(page, '[data-act="payAdd"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Manual Salary Entry');
  // May has 31 days; a new record starts at 30 payable days.
  assert.deepEqual(await Promise.all(['#payMonth', '#payTotal', '#payPayable', '#payStatus', '#pay_hra'].map((s) => page.inputValue(s))),
    ['2025-05', '31', '30', 'Not Sent', '0']);
  assert.equal(await page.inputValue('#payEmployee'), '0');
  assert.deepEqual(await chooserOffers(page, 'payEmployee', ''), ['E1 — Ravi Kulkarni', 'E2 — Meera Joshi']);
  await clickForToast(page, '[data-act="payCalc"]', 'Select employee and salary month', 'error');
  await chooseEmployee(page, 'payEmployee', 'E1');
  assert.equal(await page.inputValue('#pay_basic'), '31000');
  await clickForToast(page, '[data-act="payCalc"]', 'No attendance entries found for selected month', 'error');

  // 4 Present and 2 Half-day (and one Absent) in a 31-day month: 5 / 31.
  await page.fill('#pay_basic', '0');
  await chooseEmployee(page, 'payEmployee', 'E2');
  assert.equal(await page.inputValue('#pay_basic'), '28000');
  await clickForToast(page, '[data-act="payCalc"]', 'Payable days calculated: 5 / 31');
  assert.deepEqual(await Promise.all(['#payTotal', '#payPayable', '#pay_basic'].map((s) => page.inputValue(s))), ['31', '5', '4516.13']);
  // A basic already typed is not overwritten by the choice.
  await page.fill('#pay_basic', '4600');
  await chooseEmployee(page, 'payEmployee', 'E1');
  await chooseEmployee(page, 'payEmployee', 'E2');
  assert.equal(await page.inputValue('#pay_basic'), '4600');
  await page.fill('#pay_pf', '552');
  await clickForToast(page, '[data-act="paySave"]', 'Record saved successfully');
  const body = posts[0];
  assert.deepEqual(Object.keys(body), ['id', 'employeeId', 'monthYear', 'totalDays', 'payableDays', 'basic', 'hra', 'allowance',
    'bonus', 'overtime', 'incentive', 'arrears', 'pf', 'esi', 'tds', 'advance', 'loan', 'professionalTax', 'otherDeduction',
    'netPay', 'sentStatus', 'source', 'sourceFile', 'sourceSheet', 'generatedAt']);
  assert.deepEqual([body.id, body.employeeId, body.payableDays, body.basic, body.netPay, body.source], [0, 2, 5, 4600, 0, 'Manual Entry']);
  // Same employee and month: the stored record is replaced, not doubled.
  const may = (await apiState(server, token)).payroll.filter((p) => p.employeeId === 2 && p.monthYear === '2025-05');
  assert.deepEqual(may.map((p) => [p.id, p.basic, p.netPay]), [[2, 4600, 4048]]);
});

test('salary import: the location first, then the file, then the server\'s counts', async (t) => {
  const { server, token, page } = await signedInSession(t, { time: '2025-05-20T10:00:00+05:30', seed });
  await page.click('#sideNav [data-go="payroll"]');
  await openDialog(page, '[data-act="payImport"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Import Salary Excel / ZIP');
  assert.deepEqual(await Promise.all(['#impLocation', '#impMonth'].map((s) => page.inputValue(s))), ['0', '2025-05']);
  await page.setInputFiles('#impFile', SHEET);
  await clickForToast(page, '[data-act="payImportRun"]', 'Select work location / unit', 'error');
  await page.setInputFiles('#impFile', []);
  await page.selectOption('#impLocation', '2');
  await clickForToast(page, '[data-act="payImportRun"]', 'Select salary file', 'error');
  await page.setInputFiles('#impFile', SHEET);
  const before = await apiState(server, token);
  const reply = page.waitForResponse((r) => r.url().endsWith('/api/import/salary'));
  await clearToast(page);
  await page.click('[data-act="payImportRun"]');
  const result = (await (await reply).json()).result;
  await expectToast(page, `${result.payrollImported} salary records imported; ${result.employeesCreated} employees created`);
  assert.equal(await page.locator('.modal-layer').count(), 0);
  const after = await apiState(server, token);
  assert.ok(result.payrollImported > 0);
  assert.equal(after.employees.length - before.employees.length, result.employeesCreated);
  // New staff from the sheet are posted to the chosen unit.
  assert.ok(after.employees.slice(before.employees.length).every((e) => e.workLocationId === 2));

  // The import dialog starts on the page's filter.
  await page.selectOption('#content select[data-change="payLocation"]', '1');
  await openDialog(page, '[data-act="payImport"]');
  assert.equal(await page.inputValue('#impLocation'), '1');
  await page.click('.modal [data-close-modal]');

  // A workbook with sheets that give no record: the toast names them.
  await openDialog(page, '[data-act="payImport"]');
  await page.setInputFiles('#impFile', path.join(repoRoot, 'tests/fixtures/salary/two_row_header.xlsx'));
  await clearToast(page);
  const second = page.waitForResponse((r) => r.url().endsWith('/api/import/salary'));
  await page.click('[data-act="payImportRun"]');
  const counts = (await (await second).json()).result;
  assert.equal(counts.payrollImported, 4);
  await expectToast(page, `4 salary records imported; ${counts.employeesCreated} employees created. 2 warning(s): ` +
    'Sheet "C Loose": rows of amounts from row 2 gave no salary record (no header row with a name and an amount column above them); ' +
    'Sheet "D Shifted": the block under the header on row 1 gave no salary record (first row of amounts: row 2)', 'error');

  await clickForToast(page, '#content tr:has-text("Ravi") [data-act="payDelete"]', 'Record deleted');
  assert.equal((await apiState(server, token)).payroll.some((p) => p.employeeId === 1 && p.monthYear === '2025-05'), false);
});

test('the salary dialog finds an employee by code or any part of the name, in either script, by keys alone', async (t) => {
  const N = 80;
  const { page, b } = await signedInSession(t, {
    seed: async (s, tk) => {
      await apiSave(s, tk, 'work-locations', { code: 'PUN', name: 'Pune Plant', active: true });
      await apiSave(s, tk, 'employees', { name: 'x', code: 'x', workLocationId: 1, status: 'Active' });
    },
    // Namesakes in two scripts among many staff, as copies of the one the server made.
    change: (store) => {
      const [e] = store.employees;
      const named = [['E1', 'Ram कुमार', 21000], ['E2', 'Ram शर्मा', 22000], ['E10', 'Sita Devi', 23000], ['E20', 'सीता राम', 24000]];
      store.employees = named.map(([code, name, monthlySalary], k) => ({ ...e, id: k + 1, code, name, monthlySalary }))
        .concat(Array.from({ length: N }, (_, k) => ({ ...e, id: k + 5, code: `W${k + 1}`, name: `Worker ${k + 1}`, monthlySalary: 9000 })));
      store.seq.employee = N + 4;
    }
  });
  await page.click('#sideNav [data-go="payroll"]');
  await openDialog(page, '[data-act="payAdd"]');
  const cases = [
    ['कुमार', ['E1 — Ram कुमार']],
    ['ram', ['E1 — Ram कुमार', 'E2 — Ram शर्मा']],
    ['राम', ['E20 — सीता राम']],
    ['  SITA   devi ', ['E10 — Sita Devi']],
    // A code that matches whole comes before the codes it is part of.
    ['e10', ['E10 — Sita Devi']],
    ['E2', ['E2 — Ram शर्मा', 'E20 — सीता राम']],
    ['nobody', ['No employee found']]
  ];
  for (const [text, offered] of cases) assert.deepEqual(await chooserOffers(page, 'payEmployee', text), offered, text);
  // Many found: the first ones, and a line saying how many there are.
  const many = await chooserOffers(page, 'payEmployee', 'worker');
  assert.equal(many.length, 51);
  assert.equal(many[50], `50 of ${N} shown: type more of the code or name`);

  // By keys: down to the second found, Enter chooses it and fills its salary;
  // Esc closes an open list and leaves the dialog open.
  await page.fill('#payEmployeeSearch', 'ram');
  await page.press('#payEmployeeSearch', 'ArrowDown');
  await page.press('#payEmployeeSearch', 'Enter');
  assert.equal(await page.inputValue('#payEmployee'), '2');
  assert.equal(await page.inputValue('#payEmployeeSearch'), 'E2 — Ram शर्मा');
  assert.equal(await page.inputValue('#pay_basic'), '22000');
  assert.equal(await page.isHidden('#payEmployeeList'), true);
  await page.fill('#payEmployeeSearch', 'sita');
  await page.press('#payEmployeeSearch', 'Escape');
  assert.equal(await page.isHidden('#payEmployeeList'), true);
  assert.equal(await page.locator('.modal').count(), 1);
  // What is left half-typed chooses no one: leaving the field shows the choice again.
  await page.press('#payEmployeeSearch', 'Tab');
  assert.equal(await page.inputValue('#payEmployeeSearch'), 'E2 — Ram शर्मा');
  assert.equal(await page.inputValue('#payEmployee'), '2');
  // By mouse as well.
  await page.fill('#payEmployeeSearch', 'E20');
  await page.click('#payEmployeeList [role="option"]');
  assert.equal(await page.inputValue('#payEmployee'), '4');
  assert.deepEqual(b.errors, []);
});
