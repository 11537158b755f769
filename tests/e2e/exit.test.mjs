// The employee exit page in the browser: the list, the exit dialog with its
// last working date, open cases, the letters and the employee's status.
// Every test has a server and data folder of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  apiSave, apiState, chooseEmployee, chooserOffers, clickForToast, dialogFocused, openDialog, repoRoot, screenshot, signedInSession
} from './helpers.mjs';

const PDF = path.join(repoRoot, 'tests/fixtures/readers/letter.pdf');

async function seed(server, token) {
  await apiSave(server, token, 'work-locations', { code: 'PUN', name: 'Pune Plant', active: true });
  for (const [name, designation] of [['Ravi Kulkarni', 'Accountant'], ['Meera Joshi', 'Store Keeper'], ['Anil Rao', '']]) {
    await apiSave(server, token, 'employees', { name, designation, workLocationId: 1, status: 'Active' });
  }
  // Meera has an open case, Anil only a cancelled one.
  await apiSave(server, token, 'employee-exits', {
    employeeId: 2, exitType: 'Resignation', resignationDate: '2025-02-01', noticePeriodDays: 30, lastWorkingDate: '2025-03-03',
    status: 'Notice Period', handoverTo: 'Sunil Patil', approvedBy: 'General Manager', notes: 'Handover of stores ledger'
  });
  await apiSave(server, token, 'employee-exits', {
    employeeId: 3, exitType: 'Resignation', lastWorkingDate: '2025-03-03', status: 'Cancelled'
  });
}

const rows = (page) => page.$$eval('#content .data-table tbody tr', (r) => r.map((tr) => [...tr.children].slice(0, 6).map((c) => c.innerText.trim())));

test('the last working date follows the resignation date and notice on the local calendar', async (t) => {
  const { page } = await signedInSession(t, { seed });
  await page.click('#sideNav [data-go="employeeexit"]');
  await openDialog(page, '[data-act="exitAdd"]');
  // Without a resignation date the field is left alone.
  await page.fill('#exitLastDay', '2025-01-15');
  await page.fill('#exitNotice', '45');
  assert.equal(await page.inputValue('#exitLastDay'), '2025-01-15');
  const cases = [
    ['2025-03-01', '30', '2025-03-31'],
    ['2025-03-01', '-5', '2025-03-01'],
    ['2025-03-01', '0', '2025-03-01'],
    ['2024-02-28', '1', '2024-02-29'],
    ['2025-12-31', '1', '2026-01-01'],
    ['2025-03-30', '2.5', '2025-04-01']
  ];
  for (const [resigned, notice, last] of cases) {
    await page.fill('#exitResignation', resigned);
    await page.fill('#exitNotice', notice);
    assert.equal(await page.inputValue('#exitLastDay'), last, `${resigned} + ${notice}`);
  }
  // A changed resignation date recomputes with the notice on show.
  await page.fill('#exitNotice', '10');
  await page.fill('#exitResignation', '2025-10-25');
  assert.equal(await page.inputValue('#exitLastDay'), '2025-11-04');
});

test('exits: list order, the dialog, letters, a closed case and an open case chosen again', async (t) => {
  const { server, token, page, b } = await signedInSession(t, { seed });
  const exits = async () => (await apiState(server, token)).employeeExits;
  await page.click('#sideNav [data-go="employeeexit"]');
  assert.equal(await page.textContent('#content h2'), 'Employee Exit & Experience Letters');

  // A new case: defaults, the checks, no letter buttons until it is stored.
  await openDialog(page, '[data-act="exitAdd"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Start Employee Exit');
  assert.deepEqual(await Promise.all(['#exitEmployee', '#exitType', '#exitStatus', '#exitNotice', '#exitClearance', '#exitSettlement',
    '#exitAssets', '#exitConduct', '#exitRehire', '#exitInterview'].map((s) => page.inputValue(s))),
  ['0', 'Resignation', 'Initiated', '30', 'Pending', 'Pending', 'Pending', 'Satisfactory', 'Eligible', 'Pending']);
  assert.equal(await page.locator('.modal [data-act="exitExperience"]').count(), 0);
  assert.deepEqual(await chooserOffers(page, 'exitEmployee', ''),
    ['EMP0001 — Ravi Kulkarni (Active)', 'EMP0002 — Meera Joshi (Active)', 'EMP0003 — Anil Rao (Active)']);
  await clickForToast(page, '[data-act="exitSave"]', 'Select employee', 'error');
  await chooseEmployee(page, 'exitEmployee', 'EMP0001');
  await clickForToast(page, '[data-act="exitSave"]', 'Last working date is required', 'error');
  await page.fill('#exitResignation', '2025-04-30');
  await page.fill('#exitReason', 'Moving to <Mumbai>');
  await page.setInputFiles('#attachmentFile', PDF);
  await clickForToast(page, '[data-act="exitSave"]', 'Employee exit record saved');
  const ravi = (await exits()).find((x) => x.employeeId === 1);
  assert.deepEqual([ravi.lastWorkingDate, ravi.noticePeriodDays, ravi.experienceLetterNo, ravi.exitReason],
    ['2025-05-30', 30, 'EXP/2025/00003', 'Moving to <Mumbai>']);
  assert.match(ravi.resignationAttachment, /^\d+_letter\.pdf$/);

  // Latest last working day first; equal days by the higher number.
  assert.deepEqual((await rows(page)).map((r) => r[0]), ['Ravi Kulkarni\nEMP0001 • Accountant', 'Anil Rao\nEMP0003', 'Meera Joshi\nEMP0002 • Store Keeper']);
  assert.deepEqual((await rows(page))[0].slice(1), ['Resignation', '30 Apr 2025\nLast day: 30 May 2025', 'Pending\nF&F: Pending',
    'Initiated', 'EXP/2025/00003\nREL/2025/00003']);
  await page.fill('#pageSearch', 'cancel');
  assert.deepEqual((await rows(page)).map((r) => r[0]), ['Anil Rao\nEMP0003']);
  await page.fill('#pageSearch', '');
  await screenshot(page, 'employeeexit');

  // The letters of a stored case, from the row and from the dialog.
  for (const [act, title] of [['exitExperience', 'EXPERIENCE CERTIFICATE'], ['exitRelieving', 'RELIEVING LETTER']]) {
    const [w] = await Promise.all([page.waitForEvent('popup'), page.click(`#content tr:has-text("Ravi") [data-act="${act}"]`)]);
    await w.waitForFunction((x) => document.body && document.body.innerText.includes(x), title);
    assert.match(await w.textContent('body'), /Ravi Kulkarni/);
    await w.close();
  }
  await openDialog(page, '#content tr:has-text("Ravi") [data-act="exitEdit"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Edit Employee Exit');
  assert.equal(await page.textContent('.file-current'), 'Current: Open attachment');
  const [letter] = await Promise.all([page.waitForEvent('popup'), page.click('.modal [data-act="exitRelieving"]')]);
  await letter.waitForFunction(() => document.body && document.body.innerText.includes('REL/2025/00003'));
  await letter.close();

  // Closing the case as a retirement retires the employee.
  await page.selectOption('#exitType', 'Retirement');
  await page.selectOption('#exitStatus', 'Closed');
  await clickForToast(page, '[data-act="exitSave"]', 'Employee exit record saved');
  let st = await apiState(server, token);
  assert.equal(st.employees.find((e) => e.id === 1).status, 'Retired');
  assert.equal(st.employeeExits.find((x) => x.id === ravi.id).experienceLetterNo, 'EXP/2025/00003');
  assert.equal(await page.textContent('#content tr:has-text("Ravi") td:nth-child(5)'), 'Closed');

  // Starting an exit for an employee with an open case loads that case, so
  // its handover and notes are not wiped; a chosen file stays and goes there.
  await openDialog(page, '[data-act="exitAdd"]');
  await page.setInputFiles('#attachmentFile', PDF);
  await chooseEmployee(page, 'exitEmployee', 'EMP0002');
  await dialogFocused(page);
  assert.equal(await page.textContent('.modal-head h3'), 'Edit Employee Exit');
  assert.equal(await page.locator('#exitOpenCase').count(), 1);
  assert.deepEqual(await Promise.all(['#exitEmployee', '#exitStatus', '#exitHandover', '#exitApprover', '#exitNotes', '#exitLastDay'].map((s) => page.inputValue(s))),
    ['2', 'Notice Period', 'Sunil Patil', 'General Manager', 'Handover of stores ledger', '2025-03-03']);
  assert.equal(await page.$eval('#attachmentFile', (i) => i.files.length), 1);
  // Another employee without an open case gets a new case again.
  await chooseEmployee(page, 'exitEmployee', 'EMP0003');
  await dialogFocused(page);
  assert.equal(await page.textContent('.modal-head h3'), 'Start Employee Exit');
  assert.equal(await page.locator('#exitOpenCase').count(), 0);
  assert.deepEqual(await Promise.all(['#exitEmployee', '#exitHandover'].map((s) => page.inputValue(s))), ['3', '']);
  await chooseEmployee(page, 'exitEmployee', 'EMP0002');
  await dialogFocused(page);
  await page.selectOption('#exitClearance', 'Partially Cleared');
  await clickForToast(page, '[data-act="exitSave"]', 'Employee exit record saved');
  st = await apiState(server, token);
  const meera = st.employeeExits.filter((x) => x.employeeId === 2);
  assert.equal(meera.length, 1);
  assert.deepEqual([meera[0].clearanceStatus, meera[0].handoverTo, meera[0].notes], ['Partially Cleared', 'Sunil Patil', 'Handover of stores ledger']);
  assert.match(meera[0].resignationAttachment, /^\d+_letter\.pdf$/);
  assert.equal(st.employees.find((e) => e.id === 2).status, 'Active');

  // A case whose employee is gone shows "Unknown".
  await page.evaluate(() => { state.data.employeeExits.push({ id: 50, employeeId: 77, lastWorkingDate: '2024-01-01', status: 'Closed' }); renderPage(); });
  assert.equal((await rows(page)).pop()[0], 'Unknown');
  await page.evaluate(() => refreshData());

  await clickForToast(page, '#content tr:has-text("Anil Rao") [data-act="exitDelete"]', 'Record deleted');
  assert.equal((await exits()).some((x) => x.employeeId === 3), false);
  assert.deepEqual(b.errors, []);
});
