// The audit register pages: GST master, contractors, document files, the
// letter register, TDS, 26AS mapping, bank verification and staff leave.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADMIN, ROLE_PASSWORD, apiCall, apiSave, auditSave, auditState, clickForToast, dialogFocused, loginToken, openBrowser, screenshot,
  seededServer, enterSignedIn, signIn
} from './helpers.mjs';

// Texts that would run script if they reached the page as markup.
const HOSTILE = '<img src=x onerror="window.__pwned=1">Ganga & Sons';
const HOSTILE_SUBJECT = '"><script>window.__pwned=2</script>';

const USERS = [
  { username: 'mohan', fullName: 'Mohan Rao', role: 'Management' },
  { username: 'hema', fullName: 'Hema Iyer', role: 'HR' }
];

async function seedRegisters(server, token) {
  await apiSave(server, token, 'employees', { name: 'Ravi Kumar', designation: 'Clerk', status: 'Active' });
  await auditSave(server, token, 'gst-units', {
    legalName: 'Sharma Traders Pvt Ltd', tradeName: 'Sharma Traders', gstin: '27AAACS1234K1Z5', defaultGST: true,
    state: 'Maharashtra', stateCode: '27'
  });
  await auditSave(server, token, 'gst-units', { legalName: 'Old Branch', gstin: '29AAACS1234K1Z9' });
  await auditSave(server, token, 'contractors', { gstUnitId: 1, name: HOSTILE, workType: 'Civil' });
  await auditSave(server, token, 'contractors', { gstUnitId: 2, name: 'Branch Movers' });
  await auditSave(server, token, 'document-files', { gstUnitId: 1, contractorId: 1, fileName: 'Civil Works', head: 'Civil Works Correspondence' });
  await auditSave(server, token, 'document-files', { gstUnitId: 1, fileName: 'Bank Letters', head: 'Bank Correspondence' });
  await auditSave(server, token, 'letters', { gstUnitId: 1, documentFileId: 1, letterDate: '2026-05-04', subject: HOSTILE_SUBJECT });
  await auditSave(server, token, 'letters', { gstUnitId: 1, documentFileId: 2, letterDate: '2026-05-06', subject: 'Overdraft renewal' });
  await auditSave(server, token, 'tds-deductions', { gstUnitId: 1, month: '2026-05', deducteeName: 'Gupta Transport', section: '194C', tdsAmount: 1500 });
  await auditSave(server, token, 'tds-deposits', { gstUnitId: 1, month: '2026-05', section: '194C', amount: 1501, challanNo: '00123' });
  // The second unit goes: its contractor stays, shown under a placeholder.
  const r = await fetch(server.url + '/api/audit/delete/gst-units/2', { method: 'DELETE', headers: { Authorization: 'Bearer ' + token } });
  assert.equal(r.status, 200);
}

async function openPage(page, key) {
  await page.click(`#sideNav [data-go="${key}"]`);
  await page.waitForFunction((k) => state.page === k, key);
}

// A server with the role users and the registers, and a browser on its
// sign-in screen (signed in as the Super Admin unless signIn is false).
// before(page) runs ahead of the first load.
async function registerSession(t, { seed = seedRegisters, signInAdmin = true, before } = {}) {
  const server = await seededServer({ users: USERS });
  t.after(() => server.stop());
  const token = await loginToken(server);
  await seed(server, token);
  const b = await openBrowser();
  t.after(() => b.close());
  const { page } = b;
  page.on('dialog', (d) => d.accept());
  if (before) await before(page);
  if (signInAdmin) await enterSignedIn(page, server);
  else await page.goto(server.url + '/');
  return { server, token, b, page };
}

test('register pages show records as text, follow the file filter and colour the TDS difference', async (t) => {
  const { server, token, page, b } = await registerSession(t);

  await openPage(page, 'contractors');
  const cells = await page.$$eval('#content tbody tr', (rows) => rows.map((r) => [...r.cells].slice(0, 3).map((c) => c.innerText.trim())));
  assert.deepEqual(cells, [
    ['CON0001', 'Sharma Traders', `${HOSTILE}\nCivil`],
    ['CON0002', 'GST Unit #2', 'Branch Movers']
  ]);

  await openPage(page, 'documentfiles');
  assert.equal(await page.$$eval('#content tbody tr', (rows) => rows.map((r) => r.cells[5].textContent).join()), '1,1');
  await page.click('#content tbody tr:first-child [data-act="audFileOpen"]');
  await page.waitForFunction(() => state.page === 'letters');
  const filtered = await page.$$eval('#content tbody tr', (rows) => rows.map((r) => r.cells[3].innerText));
  assert.equal(filtered.length, 1);
  assert.ok(filtered[0].includes(HOSTILE_SUBJECT));
  await page.click('[data-act="audLetterClear"]');
  assert.equal(await page.$$eval('#content tbody tr', (rows) => rows.length), 2);
  assert.equal(await page.$('[data-act="audLetterClear"]'), null);

  // Deposits 1 above the deductions are green; 1.01 above, red.
  for (const [amount, cls, shown] of [[1501, 'green', '₹1.00'], [1501.01, 'red', '₹1.01']]) {
    await auditSave(server, token, 'tds-deposits', { id: 1, gstUnitId: 1, month: '2026-05', section: '194C', amount, challanNo: '00123' });
    await page.evaluate(async () => { await refreshSilent(); go('tds'); });
    const tile = await page.$eval('.audit-stats .stat-box:nth-child(3)', (el) => [el.className, el.querySelector('.stat-value').textContent]);
    assert.deepEqual(tile, [`stat-box ${cls}`, shown], `deposit ${amount}`);
  }
  // The Issues tile and the dashboard count alike: each unit, month and
  // section out of step, one with deductions and no deposit too.
  await auditSave(server, token, 'tds-deductions', { gstUnitId: 1, month: '2026-06', deducteeName: 'Gupta Transport', section: '194C', tdsAmount: 800 });
  await page.evaluate(async () => { await refreshSilent(); go('tds'); });
  const figure = (label) => page.$eval('#content', (el, l) => [...el.querySelectorAll('.stat-box')]
    .find((b) => b.querySelector('.stat-label').textContent === l).querySelector('.stat-value').textContent, label);
  assert.equal(await figure('Issues'), '2');
  await page.evaluate(() => go('dashboard'));
  assert.equal(await figure('TDS Issues'), '2');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(b.errors, []);
});

test('Management is refused a TDS delete and HR keeps staff leave', async (t) => {
  const { server, token, page, b } = await registerSession(t, { signInAdmin: false });

  await signIn(page, 'mohan', ROLE_PASSWORD);
  await openPage(page, 'tds');
  const buttons = await page.$$eval('#content button', (bs) => bs.map((x) => x.textContent));
  for (const hidden of ['Import Deductions', 'Import Deposits', '+ Manual Entry', '+ Add Challan']) {
    assert.ok(!buttons.includes(hidden), hidden);
  }
  assert.ok(buttons.includes('Export TDS'));
  // No row offers a change; asked all the same, the server refuses.
  assert.equal(await page.$$eval('[data-act="audDedDelete"], [data-act="audDedEdit"]', (x) => x.length), 0);
  const id = (await auditState(server, token)).tdsDeductions[0].id;
  const refused = await apiCall(server, `/api/audit/delete/tds-deductions/${id}`, {
    method: 'DELETE', token: await loginToken(server, 'mohan', ROLE_PASSWORD)
  });
  assert.deepEqual([refused.status, refused.json.error], [403, 'Your role does not allow this action']);
  assert.equal((await auditState(server, token)).tdsDeductions.length, 1);
  await page.evaluate(() => logout());

  await signIn(page, 'hema', ROLE_PASSWORD);
  await openPage(page, 'leaves');
  await page.click('[data-act="audLeaveAdd"]');
  await dialogFocused(page);
  assert.equal(await page.textContent('.modal-head h3'), 'Add Leave Record');
  await page.selectOption('#lvType', 'Sick Leave');
  await page.fill('#lvFrom', '2026-05-01');
  await page.fill('#lvTo', '2026-05-03');
  await page.fill('#lvDays', '0');
  await page.fill('#lvReason', 'Fever');
  await clickForToast(page, '[data-act="audLeaveSave"]', 'Record saved successfully');
  const row = await page.$eval('#content tbody tr', (r) => [...r.cells].slice(0, 6).map((c) => c.innerText.trim()));
  assert.deepEqual(row.slice(0, 2), ['Ravi Kumar', 'Sick Leave']);
  assert.equal(row[3], '3');
  assert.equal(row[5], 'Pending');
  assert.deepEqual(b.errors, []);
});

// Records as the imports leave them: batch links, the PAN and source read
// from 26AS, a Tally bill from the register with a pack verdict.
async function seedImported(server, token) {
  await auditSave(server, token, 'gst-units', { legalName: 'Sharma Traders Pvt Ltd', gstin: '27AAACS1234K1Z5' });
  await auditSave(server, token, 'tds-receivables', {
    gstUnitId: 1, deductorName: 'ACME LTD', tan: 'MUMA12345B', pan: 'AAACA1111A', tdsAmount: 500, source: 'Form 26AS', sourceBatchId: 4
  });
  await auditSave(server, token, 'tds-deductions', { gstUnitId: 1, month: '2026-05', deducteeName: 'Gupta Transport', tdsAmount: 300, sourceBatchId: 5 });
  await auditSave(server, token, 'tds-deposits', { gstUnitId: 1, month: '2026-05', amount: 300, sourceBatchId: 6 });
  await auditSave(server, token, 'purchase-bills', {
    gstUnitId: 1, bookMonth: '2026-05', invoiceNo: 'T-1', taxableValue: 100, entrySource: 'Tally Register Import',
    analysisStatus: 'Matched', analysisPortalInvoice: 'T-1'
  });
}

test('edits send back what their dialogs do not show', async (t) => {
  const { server, token, page, b } = await registerSession(t, { seed: seedImported });

  const edits = [
    ['tdsreceivable', 'audRecvEdit', '#trBill', 'INV/9', 'audRecvSave', 'Record saved successfully'],
    ['tds', 'audDedEdit', '#tdNotes', 'checked', 'audDedSave', 'Record saved successfully'],
    ['tds', 'audDepEdit', '#tpNotes', 'checked', 'audDepSave', 'TDS deposit saved and matched']
  ];
  for (const [pageKey, edit, field, value, save, message] of edits) {
    await page.evaluate((k) => go(k), pageKey);
    await page.click(`[data-act="${edit}"]`);
    await dialogFocused(page);
    await page.fill(field, value);
    await clickForToast(page, `[data-act="${save}"]`, message);
  }
  await page.evaluate(() => { setSelectedYear('2026-27'); go('gstreconcile'); });
  await page.click('[data-act="audTallyEdit"]');
  await dialogFocused(page);
  await page.fill('#tbNotes', 'checked');
  await clickForToast(page, '[data-act="audEntrySave"]', 'Tally purchase entry saved');

  const a = await auditState(server, token);
  const r = a.tdsReceivables[0];
  assert.deepEqual([r.pan, r.source, r.sourceBatchId, r.relatedBillNo, r.mappingStatus], ['AAACA1111A', 'Form 26AS', 4, 'INV/9', 'Mapped']);
  assert.equal(a.tdsDeductions[0].sourceBatchId, 5);
  assert.equal(a.tdsDeposits[0].sourceBatchId, 6);
  const p = a.purchaseBills[0];
  assert.deepEqual([p.entrySource, p.analysisStatus, p.analysisPortalInvoice, p.notes], ['Tally Register Import', 'Matched', 'T-1', 'checked']);
  assert.deepEqual(b.errors, []);
});

test('every audit page at 1366x768 and 1920x1080: drawn without errors and without sideways overflow', async (t) => {
  const server = await seededServer({ users: USERS });
  t.after(() => server.stop());
  const token = await loginToken(server);
  await seedRegisters(server, token);
  await auditSave(server, token, 'bank-accounts', { gstUnitId: 1, bankName: 'State Bank of India', accountName: 'Sharma Traders', accountNo: '30012345678', ifsc: 'SBIN0001234' });
  await auditSave(server, token, 'bank-transactions', { bankAccountId: 1, txnDate: '2026-05-02', description: 'NEFT-ACME LTD', debit: 12500, balance: 145300.5 });
  await auditSave(server, token, 'tds-receivables', { gstUnitId: 1, deductorName: 'ACME LTD', tan: 'MUMA12345B', tdsAmount: 2000, baseAmount: 200000, financialYear: '2026-27', quarter: 'Q1' });
  await auditSave(server, token, 'purchase-bills', { gstUnitId: 1, bookMonth: '2026-05', vendorGSTIN: '27AAACV1111A1Z5', vendorName: 'Varun Steels', invoiceNo: 'A-102', taxableValue: 123456.5, cgst: 11111.09, sgst: 11111.09 });
  await auditSave(server, token, 'manual-bills', { gstUnitId: 1, billMonth: '2026-05', vendorName: 'Prakash Paper', invoiceNo: 'X-9', taxableValue: 400 });
  await auditSave(server, token, 'leaves', { employeeId: 1, fromDate: '2026-05-01', toDate: '2026-05-02', reason: 'Family function' });
  for (const [width, height] of [[1366, 768], [1920, 1080]]) {
    const b = await openBrowser({ width, height });
    const { page } = b;
    await enterSignedIn(page, server, ADMIN.username, ADMIN.password);
    for (const key of ['gstcompanies', 'contractors', 'documentfiles', 'letters', 'tds', 'tdsreceivable', 'bankaudit', 'leaves', 'gstreconcile']) {
      await page.evaluate((k) => go(k), key);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${key} at ${width}: ${overflow}px wider than the window`);
      // Nor does a register hide its last columns behind a sideways scroll.
      const hidden = await page.$$eval('.table-scroll', (xs) => xs.map((x) => x.scrollWidth - x.clientWidth).filter((d) => d > 0));
      assert.deepEqual(hidden, [], `${key} at ${width}: registers wider than their card`);
      await screenshot(page, `audit-${key}-${width}`);
    }
    assert.equal(await page.evaluate(() => auditMoney(123456.5)), '₹1,23,456.50');
    assert.deepEqual(b.errors, []);
    await b.close();
  }
});

test('a new letter and a new deposit upload their files after the save, to the records just made', async (t) => {
  // The upload route answers as the server does; what matters is where the page sends the files.
  const uploads = [];
  const { server, token, page, b } = await registerSession(t, {
    before: (p) => p.route('**/api/audit/attachment?*', async (route) => {
      const u = new URL(route.request().url());
      uploads.push([u.searchParams.get('module'), u.searchParams.get('id'), u.searchParams.get('kind'),
        /filename="([^"]*)"/.exec(route.request().postData() || '')?.[1]]);
      await route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true,"filename":"1_x.pdf"}' });
    })
  });
  await openPage(page, 'letters');
  await page.click('[data-act="audLetterAdd"]');
  await dialogFocused(page);
  await page.selectOption('#ltFile', '2');
  await page.fill('#ltSubject', 'GST refund follow-up');
  await page.setInputFiles('#ltMainFile', { name: 'letter "main".pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n') });
  await page.setInputFiles('#ltRecvFile', { name: 'ack.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n') });
  await clickForToast(page, '[data-act="audLetterSave"]', 'Letter record saved');
  const letters = (await auditState(server, token)).letters;
  assert.deepEqual(letters.map((l) => l.id), [1, 2, 3]);
  assert.match(letters[2].letterNo, /^LTR\/\d{4}\/00003$/);

  await openPage(page, 'tds');
  await page.click('[data-act="audDepAdd"]');
  await dialogFocused(page);
  await page.fill('#tpAmount', '250');
  await page.setInputFiles('#tpFile', { name: 'challan.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n') });
  await clickForToast(page, '[data-act="audDepSave"]', 'TDS deposit saved and matched');
  assert.deepEqual(uploads, [
    ['letters', '3', 'main', 'letter %22main%22.pdf'],
    ['letters', '3', 'receiving', 'ack.pdf'],
    ['tds-deposits', '2', 'receipt', 'challan.pdf']
  ]);
  // An edit without a chosen file uploads nothing.
  await page.click('[data-act="audDepEdit"][data-id="2"]');
  await dialogFocused(page);
  await clickForToast(page, '[data-act="audDepSave"]', 'TDS deposit saved and matched');
  assert.equal(uploads.length, 3);
  assert.deepEqual(b.errors, []);
});
