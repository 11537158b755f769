// The purchase invoice page: a bill uploaded, reviewed and found again by
// search; manual invoices; the reconciliation toast; refusals shown as the
// server words them; supplier names and read texts shown as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { browserDate, clearToast, expectToast, loginToken, repoRoot, screenshot, localDate, tempDir } from './helpers.mjs';
import {
  UNITS, dialogButton, dialogCount, dialogTitle, enterpriseServer, enterpriseState, goTo, openAs, rowButton, tableFoot,
  tableRows
} from './enterprise_support.mjs';

const BILL = path.join(repoRoot, 'tests/fixtures/enterprise/bill.pdf');
const PHOTO = path.join(repoRoot, 'tests/fixtures/enterprise/bill-photo.jpg');

test('a bill is uploaded, reviewed at once, flagged the second time and found by search', async (t) => {
  const server = await enterpriseServer(t, { units: UNITS });
  const { page } = await openAs(t, server);
  const uploads = [];
  page.on('request', (r) => { if (r.url().includes('/api/enterprise/purchase/upload')) uploads.push(r.url()); });
  await goTo(page, 'purchaseinvoices');

  await page.click('#content button:text-is("Upload Bill PDF")');
  assert.equal(await dialogTitle(page), 'Upload Purchase Bill PDF');
  // The default GST registration is preselected.
  assert.equal(await page.$eval('#entPuUnit', (s) => s.selectedOptions[0].textContent),
    'KA01 — Sharma Traders Bengaluru (29AAACS1234K1Z1)');
  await dialogButton(page, 'Read Invoice');
  await expectToast(page, 'Select invoice file', 'error');
  assert.deepEqual(uploads, []);

  await page.setInputFiles('#entPuFile', BILL);
  await clearToast(page);
  await dialogButton(page, 'Read Invoice');
  await expectToast(page, 'Invoice read. Verify extracted fields before final save', 'success');
  assert.equal(await dialogTitle(page), 'Review / Edit Purchase Invoice');
  assert.equal(await dialogCount(page), 1);
  assert.equal(await page.inputValue('#entPiNumber'), 'SGT/2024/0042');
  assert.equal(await page.inputValue('#entPiGSTIN'), '27AAPFU0939F1ZV');
  assert.equal(await page.inputValue('#entPiUnit'), '2');
  await screenshot(page, 'enterprise-purchase-review');
  await dialogButton(page, 'Cancel');

  // Closed unsaved, the bill stays listed with the status the reading gave it.
  const token = await loginToken(server);
  const first = (await enterpriseState(server, token)).purchaseInvoices[0];
  let rows = await tableRows(page);
  assert.equal(rows.length, 1);
  assert.match(rows[0][0], /^SGT\/2024\/0042\n05 Mar 2024 • KA01 — Sharma Traders Bengaluru$/);
  assert.equal(rows[0][5], `${first.ocrConfidence}%\n${first.reviewStatus}`);
  assert.equal(rows[0][6], 'Not Reconciled');

  await page.click('#content button:text-is("Upload Bill PDF")');
  await page.setInputFiles('#entPuFile', BILL);
  await dialogButton(page, 'Read Invoice');
  await page.waitForSelector('.modal-layer .notice.warn');
  assert.equal(await page.textContent('.modal-layer .notice.warn'),
    'Possible duplicate invoice detected. Existing invoice ID: 1. Verify before continuing.');
  await page.fill('#entPiNotes', 'Second copy of the March bill');
  await clearToast(page);
  await dialogButton(page, 'Save Verified Invoice');
  await expectToast(page, 'Purchase invoice saved', 'success');
  assert.equal(await dialogCount(page), 0);
  const saved = (await enterpriseState(server, token)).purchaseInvoices[0];
  assert.equal(saved.notes, 'Second copy of the March bill');
  assert.equal(saved.duplicateOf, 1);
  assert.ok(saved.attachment, 'the stored file stays with the reviewed invoice');

  // Every keystroke filters; part of a GSTIN in any case finds both.
  await page.fill('#entPurchaseSearch', '');
  await page.type('#entPurchaseSearch', 'aapfu09');
  assert.equal((await tableRows(page)).length, 2);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'entPurchaseSearch');
  await page.type('#entPurchaseSearch', 'x');
  assert.deepEqual(await tableRows(page), []);
  assert.equal(await tableFoot(page), 'Showing 0 record(s)');
  await page.fill('#entPurchaseSearch', 'possible dup');
  await page.dispatchEvent('#entPurchaseSearch', 'input');
  rows = await tableRows(page);
  assert.equal(rows.length, 1);
  await page.fill('#entPurchaseSearch', '');
  await page.dispatchEvent('#entPurchaseSearch', 'input');

  // No GSTR-2B lines: both bills are issues.
  await clearToast(page);
  await page.click('#content button:text-is("Run Reconciliation")');
  await expectToast(page, '0 matched; 2 issue(s) require review', 'success');
  rows = await tableRows(page);
  assert.deepEqual(rows.map((r) => r[6]), ['Not Found in GSTR-2B', 'Not Found in GSTR-2B']);
  await screenshot(page, 'enterprise-purchases');

  const download = page.waitForEvent('download');
  await page.click('#content button:text-is("Export")');
  assert.equal((await download).suggestedFilename(), `purchases_${browserDate()}.csv`);
});

test('manual invoices: the defaults, the server refusals, and a registration kept as stored', async (t) => {
  // Unit 1 is inactive; invoice 5 stays filed under it.
  const units = [{ ...UNITS[0], active: false }, UNITS[1]];
  const server = await enterpriseServer(t, {
    units,
    enterprise: (s) => {
      s.purchaseInvoices = [{ id: 5, gstUnitId: 1, supplierName: 'Old Supplier', invoiceNumber: 'OLD-1', reviewStatus: 'Verified',
        reconciliation: 'Not Reconciled', grandTotal: 500 }];
      s.seq = { ...(s.seq || {}), purchase: 5 };
    }
  });
  const token = await loginToken(server);
  const { page } = await openAs(t, server);
  await goTo(page, 'purchaseinvoices');

  await page.click('#content button:text-is("+ Manual Invoice")');
  assert.equal(await dialogTitle(page), 'Manual Purchase Invoice');
  const form = await page.evaluate(() => ({
    unit: val('entPiUnit'), units: Array.from(document.querySelectorAll('#entPiUnit option'), (o) => o.value),
    date: val('entPiDate'), entry: val('entPiPurchaseDate'), month: val('entPiBookMonth'), review: val('entPiReview'),
    confidence: val('entPiConfidence'), twoB: val('entPi2B'), grand: val('entPi_grandTotal')
  }));
  assert.deepEqual(form, {
    unit: '2', units: ['2'], date: browserDate(), entry: browserDate(), month: browserDate().slice(0, 7), review: 'Verified',
    confidence: '0', twoB: 'Not Reconciled', grand: '0'
  });
  await page.fill('#entPiSupplier', 'Kaveri Steels');
  await clearToast(page);
  await dialogButton(page, 'Save Verified Invoice');
  await expectToast(page, 'GST registration and invoice number are required', 'error');
  assert.equal(await dialogCount(page), 1, 'the dialog stays open after a refusal');
  await page.fill('#entPiNumber', 'KS-118');
  await page.fill('#entPiGSTIN', '29aabck7777q1z2');
  await page.fill('#entPi_taxableAmount', '1000');
  await page.fill('#entPi_cgst', '90');
  await page.fill('#entPi_sgst', '90');
  await clearToast(page);
  await dialogButton(page, 'Save Verified Invoice');
  await expectToast(page, 'Purchase invoice saved', 'success');
  let st = await enterpriseState(server, token);
  const made = st.purchaseInvoices.find((p) => p.invoiceNumber === 'KS-118');
  assert.deepEqual([made.gstUnitId, made.supplierGSTIN, made.totalTax, made.grandTotal, made.source, made.items],
    [2, '29AABCK7777Q1Z2', 180, 1180, 'Manual Entry', []]);

  // The inactive registration is offered for the invoice that holds it, and
  // a save without change keeps it there.
  await rowButton(page, 'OLD-1', 'Review');
  assert.equal(await page.inputValue('#entPiUnit'), '1');
  await clearToast(page);
  await dialogButton(page, 'Save Verified Invoice');
  await expectToast(page, 'Purchase invoice saved', 'success');
  st = await enterpriseState(server, token);
  assert.equal(st.purchaseInvoices.find((p) => p.id === 5).gstUnitId, 1);
});

test('with no GST registration the upload is refused by the server', async (t) => {
  const server = await enterpriseServer(t);
  const { page } = await openAs(t, server);
  await goTo(page, 'purchaseinvoices');
  await page.click('#content button:text-is("Upload Bill PDF")');
  assert.equal(await page.$$eval('#entPuUnit option', (o) => o.length), 0);
  await page.setInputFiles('#entPuFile', BILL);
  await dialogButton(page, 'Read Invoice');
  await expectToast(page, 'Select GST registration first', 'error');
  assert.equal(await dialogCount(page), 1);
});

test('a photographed bill on a computer without Tesseract is kept, and the page says why nothing was read', async (t) => {
  const server = await enterpriseServer(t, { units: UNITS, env: { PATH: tempDir('qmk-e2e-no-programs-') } });
  const { page } = await openAs(t, server);
  await goTo(page, 'purchaseinvoices');
  await page.click('#content button:text-is("Upload Bill PDF")');
  await page.setInputFiles('#entPuFile', PHOTO);
  await dialogButton(page, 'Read Invoice');
  const why = 'Text could not be read from this image because Tesseract OCR is not installed on this computer. ' +
    'Install Tesseract OCR (the tesseract-ocr package) and upload the file again, or enter the details by hand.';
  await expectToast(page, why, 'error');
  assert.equal(await dialogTitle(page), 'Review / Edit Purchase Invoice');
  assert.equal(await page.textContent('.modal-layer .notice.warn'), why);
  await screenshot(page, 'enterprise-purchase-no-ocr');
  const bill = (await enterpriseState(server, await loginToken(server))).purchaseInvoices[0];
  assert.equal(bill.originalName, 'bill-photo.jpg');
  assert.equal(bill.extractedText, '');
  assert.equal(bill.warning, undefined);
});

test('a hostile supplier name and a long read text are shown as text', async (t) => {
  const hostile = '<img src=x onerror="window.__hit=1">\'); window.__hit=2; //';
  const text = 'A'.repeat(9990) + 'ॐ'.repeat(10) + 'TAIL'.repeat(500);
  const server = await enterpriseServer(t, {
    units: UNITS,
    enterprise: (s) => {
      s.purchaseInvoices = [{ id: 1, gstUnitId: 9, supplierName: hostile, supplierGSTIN: '', invoiceNumber: '', extractedText: text,
        ocrConfidence: 40, reviewStatus: 'Manual Review Required', reconciliation: '' }];
      s.seq = { ...(s.seq || {}), purchase: 1 };
    }
  });
  const { page, b } = await openAs(t, server);
  await goTo(page, 'purchaseinvoices');
  const rows = await tableRows(page);
  assert.deepEqual(rows[0].slice(0, 2), ['Review Required\n— • GST #9', `${hostile}\nGSTIN not detected`]);
  assert.equal(await page.$$eval('#content img', (i) => i.length), 0);
  await rowButton(page, 'GST #9', 'Review');
  assert.equal(await page.inputValue('#entPiSupplier'), hostile);
  const shown = await page.$eval('.modal-layer .ocr-text', (d) => d.textContent);
  assert.equal([...shown].length, 10000);
  assert.ok(shown.endsWith('ॐ'.repeat(10)));
  assert.equal(await page.evaluate(() => window.__hit), undefined);
  assert.deepEqual(b.errors, []);
});

test('Save Verified Invoice verifies a bill under review; a status picked by hand stands', async (t) => {
  const server = await enterpriseServer(t, {
    units: UNITS,
    enterprise: (s) => {
      s.purchaseInvoices = [1, 2].map((id) => ({ id, gstUnitId: 1, supplierName: 'Supplier ' + id, invoiceNumber: 'RV-' + id,
        reviewStatus: 'Review Extracted Data', reconciliation: 'Not Reconciled' }));
      s.seq = { ...(s.seq || {}), purchase: 2 };
    }
  });
  const token = await loginToken(server);
  const { page, b } = await openAs(t, server);
  await goTo(page, 'purchaseinvoices');
  await rowButton(page, 'RV-1', 'Review');
  await clearToast(page);
  await dialogButton(page, 'Save Verified Invoice');
  await expectToast(page, 'Purchase invoice saved', 'success');
  await rowButton(page, 'RV-2', 'Review');
  await page.selectOption('#entPiReview', 'Possible Duplicate');
  await clearToast(page);
  await dialogButton(page, 'Save Verified Invoice');
  await expectToast(page, 'Purchase invoice saved', 'success');
  const st = await enterpriseState(server, token);
  assert.deepEqual(st.purchaseInvoices.map((p) => [p.invoiceNumber, p.reviewStatus]).sort(),
    [['RV-1', 'Verified'], ['RV-2', 'Possible Duplicate']]);
  assert.deepEqual(b.errors, []);
});
