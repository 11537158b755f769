// Page setups, printers (detected through a stand-in lpstat), print
// templates and the enterprise audit log, as an administrator and as a
// role that may open the pages but not change them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROLE_PASSWORD, apiCall, clearToast, expectToast, loginToken, screenshot, tempDir } from './helpers.mjs';
import {
  buttonTexts, dialogButton, dialogCount, dialogTitle, enterpriseServer, enterpriseState, goTo, openAs, rowButton,
  tableFoot, tableRows
} from './enterprise_support.mjs';

const ACCOUNTS = { username: 'kiran', fullName: 'Kiran Das', role: 'Accounts' };

// A folder holding an lpstat that prints these names, one a line.
function stubLpstat(names) {
  const dir = tempDir('qmk-e2e-lpstat-');
  const file = path.join(dir, 'lpstat');
  fs.writeFileSync(file, '#!/bin/sh\ncat <<\'EOF\'\n' + names.join('\n') + '\nEOF\n');
  fs.chmodSync(file, 0o755);
  return { PATH: `${dir}:${process.env.PATH}` };
}

test('page setups: the default has no Delete, a stored 0 margin opens and saves as 12', async (t) => {
  const server = await enterpriseServer(t, {
    enterprise: (s) => {
      s.pageSetups = [
        { id: 1, name: 'Company Default', module: 'All', pageSize: 'A4', orientation: 'Portrait', marginTopMM: 12, marginRightMM: 12,
          marginBottomMM: 12, marginLeftMM: 12, headerAlignment: 'Center', showLogo: true },
        { id: 2, name: 'Letter Head', module: 'Letter', pageSize: 'A5', orientation: 'Landscape', marginTopMM: 0, marginRightMM: 8,
          marginBottomMM: 10, marginLeftMM: 15, headerAlignment: 'Left', showCompanyName: true, footerCompany: true }
      ];
      s.seq = { ...(s.seq || {}), pagesetup: 2 };
    }
  });
  const token = await loginToken(server);
  const { page } = await openAs(t, server);
  await goTo(page, 'pagesetup');
  assert.deepEqual((await tableRows(page)).map((r) => r.slice(0, 5)), [
    ['Company Default', 'All', 'A4 Portrait', '12/12/12/12 mm', 'Center'],
    ['Letter Head', 'Letter', 'A5 Landscape', '0/8/10/15 mm', 'Left']
  ]);
  assert.deepEqual((await tableRows(page)).map((r) => r[5]), ['Edit', 'Edit\nDelete']);

  await rowButton(page, 'Letter Head', 'Edit');
  assert.equal(await dialogTitle(page), 'Edit Page Setup');
  assert.deepEqual(await page.evaluate(() => [val('entPsTop'), val('entPsRight'), checked('entPs_showLogo'),
    checked('entPs_showCompanyName'), checked('entPs_footerCompany')]), ['12', '8', false, true, true]);
  await clearToast(page);
  await dialogButton(page, 'Save Page Setup');
  await expectToast(page, 'Page setup saved', 'success');
  const saved = (await enterpriseState(server, token)).pageSetups.find((p) => p.id === 2);
  assert.deepEqual([saved.marginTopMM, saved.marginRightMM, saved.pageSize, saved.showLogo, saved.showCompanyName],
    [12, 8, 'A5', false, true]);

  await page.click('#content button:text-is("+ Add Page Setup")');
  assert.equal(await dialogTitle(page), 'Add Page Setup');
  assert.deepEqual(await page.evaluate(() => [val('entPsModule'), val('entPsSize'), val('entPsOrientation'), val('entPsLeft'),
    val('entPsAlign'), document.querySelectorAll('.modal-layer input[type=checkbox]:not(:checked)').length]),
  ['All', 'A4', 'Portrait', '12', 'Center', 0]);
  await page.selectOption('#entPsModule', 'Salary');
  await clearToast(page);
  await dialogButton(page, 'Save Page Setup');
  await expectToast(page, 'Page setup saved', 'success');
  assert.deepEqual((await tableRows(page)).map((r) => r[0]), ['Company Default', 'Letter Head', 'Salary Setup']);
  await screenshot(page, 'enterprise-page-setup');
});

test('printers: detection through lpstat, a name with an apostrophe, the default mark', async (t) => {
  const names = ["Ravi's LaserJet", 'Stores "Zebra" <80mm>'];
  const server = await enterpriseServer(t, { env: stubLpstat(names) });
  const token = await loginToken(server);
  const { page, b } = await openAs(t, server);
  await goTo(page, 'printers');
  await page.click('#content button:text-is("Detect Windows Printers")');
  await page.waitForSelector('.modal-layer .detected-printer');
  assert.equal(await dialogTitle(page), 'Detected Windows Printers');
  assert.equal(await page.textContent('.modal-layer .notice'), 'Select a printer name and add it to Printer Master.');
  assert.deepEqual(await page.$$eval('.modal-layer .detected-printer', (bs) => bs.map((x) => x.textContent)), names);
  await screenshot(page, 'enterprise-printers-detected');

  await page.click(`.modal-layer .detected-printer:text-is("${names[0]}")`);
  assert.equal(await dialogTitle(page), 'Add Printer');
  assert.equal(await dialogCount(page), 1);
  assert.deepEqual(await page.evaluate(() => [val('entPrName'), val('entPrType'), val('entPrConnection'), val('entPrPaper'),
    val('entPrCopies'), checked('entPrActive'), checked('entPrDefault')]),
  [names[0], 'Windows Printer', 'Windows', 'A4', '1', true, false]);
  await page.check('#entPrDefault');
  await clearToast(page);
  await dialogButton(page, 'Save Printer');
  await expectToast(page, 'Printer saved', 'success');
  const rows = await tableRows(page);
  assert.deepEqual(rows[0].slice(0, 7), [`${names[0]}\nDefault Printer`, 'Windows Printer', 'Windows', 'Windows managed', 'A4', '1', 'Active']);
  const stored = (await enterpriseState(server, token)).printers[0];
  assert.deepEqual([stored.name, stored.default, stored.defaultCopies], [names[0], true, 1]);
  assert.deepEqual(b.errors, []);
});

test('printer detection without lpstat shows the failure as the notice', async (t) => {
  const empty = tempDir('qmk-e2e-nopath-');
  const server = await enterpriseServer(t, { env: { PATH: empty } });
  const { page } = await openAs(t, server);
  await goTo(page, 'printers');
  await page.click('#content button:text-is("Detect Windows Printers")');
  await page.waitForSelector('.modal-layer .notice');
  const notice = await page.textContent('.modal-layer .notice');
  assert.notEqual(notice, 'Select a printer name and add it to Printer Master.');
  assert.ok(notice.length > 0);
  assert.equal(await page.textContent('.modal-layer .modal-body p'), 'No printers detected.');
});

test('print templates: the new one opens on Letters, an unlisted module is kept, names resolve', async (t) => {
  const server = await enterpriseServer(t, {
    users: [ACCOUNTS],
    enterprise: (s) => {
      s.printers = [{ id: 3, name: 'Front Desk', type: 'USB Printer', connectionType: 'USB', paperSize: 'A4', defaultCopies: 1, active: true },
        { id: 4, name: 'Old Dot Matrix', type: 'USB Printer', connectionType: 'USB', paperSize: 'A4', defaultCopies: 1, active: false }];
      s.printTemplates = [{ id: 1, module: 'Gate Pass', templateName: 'Gate pass slip', pageSetupId: 1, printerId: 4, copies: 2,
        qrCode: true, barcode: true, active: true },
      { id: 2, module: 'Receipt', templateName: 'Receipt', pageSetupId: 77, printerId: 99, copies: 1, active: false }];
      s.seq = { ...(s.seq || {}), printer: 4, printtemplate: 2 };
    }
  });
  const token = await loginToken(server);
  const admin = await openAs(t, server);
  let page = admin.page;
  await goTo(page, 'printtemplates');
  assert.deepEqual((await tableRows(page)).map((r) => r.slice(0, 7)), [
    ['Gate Pass', 'Gate pass slip', 'Company Default', 'Old Dot Matrix', '2', 'QR Barcode', 'Active'],
    ['Receipt', 'Receipt', 'Default', 'Windows Default', '1', '', 'Inactive']
  ]);

  await page.click('#content button:text-is("+ Add Print Template")');
  assert.equal(await dialogTitle(page), 'Add Print Template');
  assert.deepEqual(await page.evaluate(() => [val('entPtModule'), val('entPtSetup'), val('entPtPrinter'), val('entPtCopies'),
    Array.from(document.querySelectorAll('#entPtPrinter option'), (o) => o.textContent)]),
  ['Letters', '1', '0', '1', ['Use Windows Default', 'Front Desk']]);
  await dialogButton(page, 'Cancel');

  await rowButton(page, 'Gate pass slip', 'Edit');
  assert.deepEqual(await page.evaluate(() => [val('entPtModule'), val('entPtPrinter')]), ['Gate Pass', '4']);
  await clearToast(page);
  await dialogButton(page, 'Save Template');
  await expectToast(page, 'Print template saved', 'success');
  const kept = (await enterpriseState(server, token)).printTemplates.find((x) => x.id === 1);
  assert.deepEqual([kept.module, kept.printerId, kept.pageSetupId, kept.qrCode, kept.copies], ['Gate Pass', 4, 1, true, 2]);

  // Accounts opens the pages and is offered no change; asked all the same,
  // the server refuses.
  const acc = await openAs(t, server, ACCOUNTS.username, ROLE_PASSWORD);
  page = acc.page;
  for (const key of ['printtemplates', 'printers']) {
    await goTo(page, key);
    assert.deepEqual(await buttonTexts(page), [], key);
  }
  const accToken = await loginToken(server, ACCOUNTS.username, ROLE_PASSWORD);
  const refusals = [
    await apiCall(server, '/api/enterprise/save/printtemplate', { method: 'POST', token: accToken, body: { ...kept, templateName: 'Changed' } }),
    await apiCall(server, '/api/enterprise/delete/printtemplate/1', { method: 'DELETE', token: accToken })
  ];
  for (const r of refusals) assert.deepEqual([r.status, r.json.error], [403, 'Your role does not allow this action']);
});

test('the audit log lists the first 1000 of 4500 events, 200 drawn, a hostile User-Agent as text', async (t) => {
  const agent = '<b onmouseover="window.__hit=1">Mozilla/5.0 (X11; Linux x86_64) "quoted" \'single\' & more text</b>';
  const events = Array.from({ length: 4500 }, (_, i) => ({
    id: 4500 - i, user: 'Asha Menon', action: i % 2 ? 'Save' : 'Delete', module: 'Purchase Invoice', recordId: i % 3 ? 4500 - i : 0,
    oldValue: '', newValue: '', computerInfo: i === 0 ? '127.0.0.1:5050 | ' + agent : '127.0.0.1:5050',
    createdAt: '2025-06-10T14:05:09+05:30'
  }));
  const server = await enterpriseServer(t, {
    enterprise: (s) => { s.auditEvents = events; s.seq = { ...(s.seq || {}), audit: 4500 }; }
  });
  const { page, b } = await openAs(t, server);
  await goTo(page, 'auditlog');
  const rows = await tableRows(page);
  assert.equal(rows.length, 200);
  assert.equal(await tableFoot(page), 'Showing 1000 record(s)');
  assert.deepEqual(rows[0].slice(0, 5), ['10 Jun 2025\n14:05:09', 'Asha Menon', 'Delete', 'Purchase Invoice', '—']);
  assert.equal(rows[1][4], '4499');
  const cell = await page.$eval('#content tbody tr:first-child td:last-child span', (s) => [s.textContent, s.title]);
  assert.deepEqual(cell, [('127.0.0.1:5050 | ' + agent).slice(0, 45), '127.0.0.1:5050 | ' + agent]);
  assert.equal(await page.$$eval('#content tbody b', (x) => x.length), 0);
  assert.deepEqual(b.errors, []);
  await screenshot(page, 'enterprise-audit-log');
});

test('in Hindi the pages pass through the translation and the values stay as stored', async (t) => {
  const server = await enterpriseServer(t, {
    change: (s) => { s.company.language = 'Hindi'; },
    enterprise: (s) => {
      s.printers = [{ id: 1, name: 'Pending', type: 'USB Printer', connectionType: 'USB', paperSize: 'A4', defaultCopies: 1, active: true }];
      s.seq = { ...(s.seq || {}), printer: 1 };
    }
  });
  const token = await loginToken(server);
  const { page } = await openAs(t, server);
  await goTo(page, 'printers');
  assert.equal(await tableFoot(page), 'कुल 1 रिकॉर्ड दिख रहे हैं');
  assert.ok((await buttonTexts(page)).includes('+ प्रिंटर जोड़ें'));
  // A record text that is a dictionary entry shows translated in the list,
  // and its dialog field keeps the stored text.
  assert.equal((await tableRows(page))[0][0], 'लंबित');
  await page.click('#content button[data-act="entPrinterEdit"]');
  assert.equal(await page.inputValue('#entPrName'), 'Pending');
  await clearToast(page);
  await page.click('.modal-layer button[data-act="entPrinterSave"]');
  await expectToast(page, 'प्रिंटर सेव हुआ', 'success');
  assert.equal((await enterpriseState(server, token)).printers[0].name, 'Pending');
});
