// The audit import dialogs: the statement import of every kind with a real
// file, the remembered month, the failure that keeps the dialog open, and
// the letter and GST data pack dialogs with the packs of tests/fixtures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  auditSave, auditState, clearToast, clickForToast, dialogFocused, expectToast, fixture, screenshot, signedInSession, tempDir
} from './helpers.mjs';

const UNITS = [
  { legalName: 'Sharma Traders Pvt Ltd', tradeName: 'Sharma Traders', gstin: '27AAACS1234K1Z5', code: 'HQ', defaultGST: true },
  { legalName: 'Kaveri Branch', gstin: '29AAACS1234K1Z9', code: 'KB' }
];

async function seedUnits(server, token) {
  for (const u of UNITS) await auditSave(server, token, 'gst-units', u);
  await auditSave(server, token, 'bank-accounts', { gstUnitId: 1, bankName: 'State Bank of India', accountNo: '30012345678' });
}

async function openImport(page, kind) {
  await page.click(`[data-act="audImport"][data-kind="${kind}"]`);
  await dialogFocused(page);
}

const fieldLabels = (page) => page.$$eval('.modal .grid label', (ls) => ls.map((l) => l.textContent));

test('GST page imports: unit preselected, the remembered month, GSTR-2B month from the file name', async (t) => {
  const { server, token, page, b } = await signedInSession(t, { seed: seedUnits });
  await page.evaluate(() => go('gstreconcile'));
  await page.selectOption('#gstSelUnit', '2');

  await openImport(page, 'purchases');
  assert.equal(await page.textContent('.modal-head h3'), 'Import Tally Purchase Register');
  assert.deepEqual(await fieldLabels(page), ['GST Company', 'Month', 'Import File']);
  assert.equal(await page.inputValue('#impUnit'), '2');
  assert.equal(await page.inputValue('#impMonth'), await page.evaluate(() => currentMonth()));
  assert.equal(await page.getAttribute('#impFile', 'accept'), '.csv,.xlsx,.zip');
  assert.match(await page.textContent('.modal .notice'), /^CSV, Excel and ZIP are supported/);
  await clickForToast(page, '[data-act="audImportRun"]', 'Select a file', 'error');
  const template = page.waitForEvent('download');
  await page.click('[data-act="audTemplate"]');
  const got = await template;
  assert.equal(got.suggestedFilename(), 'purchases_template.csv');
  assert.match(fs.readFileSync(await got.path(), 'utf8'), /^\uFEFFSupplier GSTIN,Vendor Name,Invoice No,/);
  await page.fill('#impMonth', '2026-07');
  await page.setInputFiles('#impFile', fixture('audit', 'purchase_register.xlsx'));
  await screenshot(page, 'audit-import-dialog-1366');
  await clearToast(page);
  await page.click('[data-act="audImportRun"]');
  await page.waitForSelector('.modal-layer', { state: 'detached' });
  const after = await auditState(server, token);
  assert.ok(after.purchaseBills.length > 0);
  assert.ok(after.purchaseBills.every((x) => x.gstUnitId === 2 && x.bookMonth === '2026-07'));
  await expectToast(page, `${after.imports[0].rows} row(s) imported and reconciled`);

  // The month comes back for that unit and kind, inside the selected year only.
  await openImport(page, 'purchases');
  assert.equal(await page.inputValue('#impMonth'), '2026-07');
  await page.click('.modal [data-close-modal]');
  await page.selectOption('#gstSelFY', '2025-26');
  await openImport(page, 'purchases');
  assert.equal(await page.inputValue('#impMonth'), '2025-04');
  await page.click('.modal [data-close-modal]');
  await page.selectOption('#gstSelFY', '2026-27');

  await openImport(page, 'gstr2b');
  assert.deepEqual(await fieldLabels(page), ['GST Company', 'Month (auto from file name if blank)', 'Import File']);
  assert.equal(await page.inputValue('#impMonth'), '');
  const dir = tempDir('qmk-e2e-2b-');
  const named = path.join(dir, 'B2B_042026.xlsx');
  fs.copyFileSync(fixture('audit', 'gstr2b_portal.xlsx'), named);
  await page.setInputFiles('#impFile', named);
  await page.click('[data-act="audImportRun"]');
  await page.waitForSelector('.modal-layer', { state: 'detached' });
  const lines = (await auditState(server, token)).gstr2bEntries;
  assert.ok(lines.length > 0);
  assert.deepEqual([...new Set(lines.map((l) => `${l.gstUnitId} ${l.returnMonth}`))], ['2 2026-04']);

  const exported = page.waitForEvent('download');
  await page.click('[data-act="audExportFY"]');
  const today = await page.evaluate(() => today());
  assert.equal((await exported).suggestedFilename(), `gst-reconciliation_GST_2_FY_2026_27_${today}.csv`);

  await openImport(page, 'manual-purchases');
  assert.equal(await page.textContent('.modal-head h3'), 'Import Manual Bill Register');
  await page.setInputFiles('#impFile', fixture('audit', 'manual_bills.csv'));
  await page.click('[data-act="audImportRun"]');
  await page.waitForSelector('.modal-layer', { state: 'detached' });
  assert.ok((await auditState(server, token)).manualBills.length > 0);
  assert.deepEqual(b.errors, []);
});

test('TDS, 26AS and bank imports: their fields, accepted files and the server refusal', async (t) => {
  const { server, token, page, b } = await signedInSession(t, { seed: seedUnits });
  // [page, kind, title, fields, accept, file, list]
  const cases = [
    ['tds', 'tds-deductions', 'Import TDS Deducted Details', ['GST Company', 'Month', 'Import File'], '.csv,.xlsx,.zip',
      'tds_deductions.csv', 'tdsDeductions'],
    ['tds', 'tds-deposits', 'Import TDS Deposit / Challan', ['GST Company', 'Month', 'Import File'], '.csv,.xlsx,.zip,.pdf',
      'tds_challan.pdf', 'tdsDeposits'],
    ['tdsreceivable', 'tds-receivables', 'Import Form 26AS / TDS Data', ['GST Company', 'Import File'], '.csv,.xlsx,.zip,.txt,.pdf',
      'tds_26as.csv', 'tdsReceivables'],
    ['bankaudit', 'bank', 'Import Bank Statement', ['Bank Account', 'Month (auto from file name if blank)', 'Import File'], '.csv,.xlsx,.zip,.pdf',
      'bank.csv', 'bankTransactions']
  ];
  for (const [pageKey, kind, title, fields, accept, file, list] of cases) {
    await page.evaluate((k) => go(k), pageKey);
    await openImport(page, kind);
    assert.equal(await page.textContent('.modal-head h3'), title);
    assert.deepEqual(await fieldLabels(page), fields, kind);
    assert.equal(await page.getAttribute('#impFile', 'accept'), accept, kind);
    await page.setInputFiles('#impFile', fixture('audit', file));
    if (kind === 'bank') {
      // No month is put in for the statement: its own month decides.
      assert.equal(await page.inputValue('#impMonth'), '');
      assert.match(await page.textContent('.modal .notice'), /PDF/);
      // No account chosen: the server's message, the dialog still open.
      await clickForToast(page, '[data-act="audImportRun"]', 'Select bank account and month', 'error');
      assert.ok(await page.$('.modal-layer'));
      await page.selectOption('#impBank', '1');
      await page.fill('#impMonth', '2024-04');
    }
    await clearToast(page);
    await page.click('[data-act="audImportRun"]');
    await page.waitForSelector('.modal-layer', { state: 'detached' });
    const now = await auditState(server, token);
    assert.ok(now[list].length > 0, kind);
    await expectToast(page, `${now.imports[0].rows} row(s) imported and reconciled`);
  }
  const a = await auditState(server, token);
  assert.deepEqual([...new Set(a.bankTransactions.map((x) => x.bankAccountId))], [1]);
  assert.deepEqual(a.imports.map((x) => [x.kind, x.gstUnitId, x.month]).reverse(), [
    ['tds-deductions', 1, await page.evaluate(() => currentMonth())],
    ['tds-deposits', 1, await page.evaluate(() => currentMonth())],
    ['tds-receivables', 1, ''],
    ['bank', 0, '2024-04']
  ]);
  assert.deepEqual(b.errors, []);
});

test('the letter pack and GST data pack dialogs: their files, the replies, the warning after the toast', async (t) => {
  const { page, b } = await signedInSession(t, { seed: seedUnits });
  const alerts = [];
  page.removeAllListeners('dialog');
  page.on('dialog', (d) => { alerts.push([d.type(), d.message()]); d.accept(); });
  const replyOf = (route) => page.waitForResponse((r) => r.url().endsWith(route)).then((r) => r.json());

  await page.evaluate(() => go('letters'));
  await page.click('[data-act="audLetterPack"]');
  await dialogFocused(page);
  assert.equal(await page.textContent('.modal-head h3'), 'Restore / Merge Letter Data');
  assert.equal(await page.getAttribute('#lpFile', 'accept'), '.zip');
  await clickForToast(page, '[data-act="audLetterPackRun"]', 'Select the letter data pack ZIP', 'error');
  await page.setInputFiles('#lpFile', fixture('audit', 'packs', 'letter_pack.zip'));
  let reply = replyOf('/api/audit/import-letter-pack');
  await page.click('[data-act="audLetterPackRun"]');
  const letters = await reply;
  assert.ok(letters.imported > 0);
  await expectToast(page, `${letters.imported} letter(s) imported; ${letters.skipped} duplicate(s) skipped`);
  assert.equal(await page.$('.modal-layer'), null);
  assert.equal(await page.$$eval('#content tbody tr', (rows) => rows.length), letters.imported);
  // A stored letter opens through the attachment download, with the session.
  const opened = page.waitForResponse((r) => r.url().includes('/api/attachment/'));
  await page.click('[data-act="audLetterFile"][data-kind="main"]');
  const res = await opened;
  assert.equal(res.status(), 200);
  assert.match(res.request().headers().authorization, /^Bearer /);

  await page.evaluate(() => go('gstreconcile'));
  await page.click('[data-act="audGstPack"]');
  await dialogFocused(page);
  assert.equal(await page.getAttribute('#gpFile', 'accept'), '.zip');
  await clickForToast(page, '[data-act="audGstPackRun"]', 'Select GST Data Pack ZIP', 'error');
  await page.setInputFiles('#gpFile', fixture('audit', 'packs', 'gst_pack.zip'));
  // A GSTIN that is in neither place: the server's refusal, the dialog still open.
  await page.fill('#gpGstin', '29AAAAA0000A1Z0');
  await clickForToast(page, '[data-act="audGstPackRun"]',
    'Confirmed GSTIN does not match the certificate or legacy GSTIN in this pack', 'error');
  assert.ok(await page.$('.modal-layer'));
  await page.fill('#gpGstin', '  27abcde1234f1z5 ');
  await page.evaluate(() => {
    const plain = window.alert.bind(window);
    window.seenAtAlert = [];
    window.alert = (m) => { window.seenAtAlert.push(document.getElementById('toast').textContent); plain(m); };
  });
  reply = replyOf('/api/audit/import-gst-pack');
  await clearToast(page);
  await page.click('[data-act="audGstPackRun"]');
  const pack = await reply;
  const toastText = `${pack.purchaseImported || 0} Tally bills, ${pack.gstr2bImported || 0} GSTR-2B entries imported. ` +
    `Missing ITC bills: ${pack.stats.missing2B}`;
  await expectToast(page, toastText);
  // The alert is answered (and recorded above) before the page runs on.
  await page.waitForFunction(() => window.seenAtAlert.length > 0);
  assert.deepEqual(alerts, [['alert', 'Vouchers print the old GSTIN']]);
  // The warning came after the toast, with the toast on show.
  assert.deepEqual(await page.evaluate(() => window.seenAtAlert), [toastText]);
  assert.equal(pack.confirmedGSTIN, '27abcde1234f1z5');

  const warned = await page.evaluate(() => state.audit.gstUnits.find((u) => u.profileWarning));
  await page.selectOption('#gstSelUnit', String(warned.id));
  assert.equal(await page.textContent('.notice.warn'), `${warned.code} GST Profile Review: Vouchers print the old GSTIN`);
  assert.deepEqual(b.errors, []);
});
