// The document pages: the filter shared by the master and the advanced
// search, categories with inactive ones left out of new choices, the expiry
// list by stored status, refusals for roles that may only look, and the
// upload, new version and open of real files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROLE_PASSWORD, apiCall, clearToast, expectToast, loginToken, repoRoot, screenshot, tempDir, localDate, wholeDaysUntil } from './helpers.mjs';
import {
  buttonTexts, dialogButton, dialogCount, dialogTitle, enterpriseServer, enterpriseState, goTo, openAs, rowButton,
  tableRows
} from './enterprise_support.mjs';

const MANAGER = { username: 'neha', fullName: 'Neha Kapoor', role: 'Management' };
const ACCOUNTS = { username: 'kiran', fullName: 'Kiran Das', role: 'Accounts' };
const LETTER_PDF = path.join(repoRoot, 'tests/fixtures/readers/letter.pdf');
const BILL_PDF = path.join(repoRoot, 'tests/fixtures/enterprise/bill.pdf');

const CATEGORIES = [
  { id: 1, name: 'Company Documents', code: 'COMPANY_DOCUMENTS', active: true },
  { id: 4, name: 'Licences', code: 'LICENCES', active: true },
  { id: 6, name: 'Agreements', code: 'AGREEMENTS', active: true },
  { id: 9, name: 'Old Records', code: 'OLD_RECORDS', active: false }
];

function version(n) {
  return { id: n, version: n, attachment: `doc_${n}.pdf`, originalName: `licence-v${n}.pdf`, fileType: 'pdf', fileSize: 10 };
}

// Stored statuses on purpose out of step with the dates: the pages show
// what the dates say today (the PAN copy, stored Active, is 10 days from
// its expiry).
const DOCUMENTS = [
  { id: 3, categoryId: 4, category: 'Licences', title: 'Factory Licence', documentNumber: 'FL-2291', documentType: 'Licence',
    expiryDate: localDate(-3), status: 'Expired', expiryStatus: 'Expired', extractedText: 'boiler inspection certificate',
    ocrConfidence: 82, ocrStatus: 'Text Extracted', versions: [version(1), version(2)] },
  { id: 2, categoryId: 6, category: '', title: 'Warehouse Rent Agreement', documentType: '', originalName: 'rent.pdf',
    expiryDate: localDate(10), status: 'Active', expiryStatus: 'Expiring Soon', ocrConfidence: 0, ocrStatus: 'Manual Review' },
  { id: 1, categoryId: 9, category: 'Old Records', title: 'PAN copy', expiryDate: localDate(10), status: 'Active', expiryStatus: 'Active',
    ocrConfidence: 0, versions: null }
];

function seedDocuments(s) {
  s.categories = CATEGORIES;
  s.documents = DOCUMENTS;
  s.seq = { ...(s.seq || {}), category: 9, document: 3 };
}

async function filterFields(page) {
  return page.evaluate(() => [val('entDocQ'), val('entDocCategory'), val('entDocStatus')]);
}

test('the document filter applies on Search, is shared with the advanced search and Clear empties it', async (t) => {
  const server = await enterpriseServer(t, { enterprise: seedDocuments });
  const { page } = await openAs(t, server);
  await goTo(page, 'docmaster');
  let rows = await tableRows(page);
  assert.deepEqual(rows.map((r) => r.slice(0, 3).concat(r.slice(5, 8))), [
    ['Factory Licence\nLicence', 'Licences', 'FL-2291', 'Expired', '82%\nText Extracted', '2'],
    ['Warehouse Rent Agreement\nrent.pdf', 'Agreements', '—', 'Active', '0%\nManual Review', '1'],
    ['PAN copy', 'Old Records', '—', 'Expiring Soon', '0%', '1']
  ]);
  assert.deepEqual(await page.$$eval('#entDocCategory option', (o) => o.map((x) => x.textContent)),
    ['All Categories', 'Company Documents', 'Licences', 'Agreements']);

  // A word only in the read text, typed but not searched yet.
  await page.fill('#entDocQ', 'Boiler');
  assert.equal((await tableRows(page)).length, 3);
  await page.click('#content button:text-is("Search")');
  assert.deepEqual((await tableRows(page)).map((r) => r[2]), ['FL-2291']);

  await goTo(page, 'docsearch');
  assert.equal(await page.textContent('#content .page-head h2'), 'Advanced Document Search');
  assert.ok((await buttonTexts(page)).includes('Upload PDF'));
  assert.deepEqual(await filterFields(page), ['Boiler', '', '']);
  assert.deepEqual((await tableRows(page)).map((r) => r[2]), ['FL-2291']);
  await page.fill('#entDocQ', '');
  await page.selectOption('#entDocStatus', 'Active');
  await page.selectOption('#entDocCategory', '6');
  // Enter in the search field searches, as the button does.
  await page.press('#entDocQ', 'Enter');
  assert.deepEqual((await tableRows(page)).map((r) => r[0].split('\n')[0]), ['Warehouse Rent Agreement']);

  await goTo(page, 'docmaster');
  assert.deepEqual(await filterFields(page), ['', '6', 'Active']);
  await page.selectOption('#entDocCategory', '');
  await page.selectOption('#entDocStatus', 'Expired');
  await page.click('#content button:text-is("Search")');
  assert.deepEqual((await tableRows(page)).map((r) => r[2]), ['FL-2291']);
  await page.click('#content button:text-is("Clear")');
  assert.deepEqual(await filterFields(page), ['', '', '']);
  assert.equal((await tableRows(page)).length, 3);
  await screenshot(page, 'enterprise-documents');
});

test('categories, their selects and the expiry list by stored status', async (t) => {
  const server = await enterpriseServer(t, { users: [ACCOUNTS], enterprise: seedDocuments });
  const token = await loginToken(server);
  const { page } = await openAs(t, server);
  await goTo(page, 'doccategories');
  assert.deepEqual((await tableRows(page)).map((r) => r.slice(0, 4)), [
    ['Company Documents', 'COMPANY_DOCUMENTS', '0', 'Active'], ['Licences', 'LICENCES', '1', 'Active'],
    ['Agreements', 'AGREEMENTS', '1', 'Active'], ['Old Records', 'OLD_RECORDS', '1', 'Inactive']
  ]);
  await page.click('#content button:text-is("+ Add Category")');
  assert.equal(await dialogTitle(page), 'Add Category');
  assert.equal(await page.isChecked('#entCatActive'), true);
  await page.fill('#entCatName', 'Fire NOC');
  await clearToast(page);
  await dialogButton(page, 'Save Category');
  await expectToast(page, 'Category saved', 'success');
  const made = (await enterpriseState(server, token)).categories.find((c) => c.name === 'Fire NOC');
  assert.deepEqual([made.code, made.active], ['FIRE_NOC', true]);

  // The expiry page lists by today's status: the PAN copy, stored Active,
  // is there too.
  await goTo(page, 'docexpiry');
  const days = (n) => `${wholeDaysUntil(localDate(n))} day(s)`;
  assert.deepEqual((await tableRows(page)).map((r) => [r[0], r[1], r[3], r[4]]), [
    ['Factory Licence', 'FL-2291', days(-3), 'Expired'],
    ['Warehouse Rent Agreement', '—', days(10), 'Expiring Soon'],
    ['PAN copy', '—', days(10), 'Expiring Soon']
  ]);
  await rowButton(page, 'Warehouse Rent Agreement', 'Update / Renew');
  assert.equal(await dialogTitle(page), 'Edit Document Metadata');
  assert.equal(await page.textContent('.modal-layer .notice'),
    'OCR: 0% — Manual Review. The file and all previous versions remain unchanged.');
  assert.ok(!(await page.$$eval('#entDmCategory option', (o) => o.map((x) => x.value))).includes('9'));
  await dialogButton(page, 'Cancel');

  // A document filed under the inactive category keeps it in its dialog.
  await goTo(page, 'docmaster');
  await rowButton(page, 'PAN copy', 'Edit');
  assert.equal(await page.inputValue('#entDmCategory'), '9');
  await dialogButton(page, 'Cancel');
  await page.click('#content button:text-is("+ Upload PDF")');
  assert.deepEqual(await page.$$eval('#entDuCategory option', (o) => o.map((x) => x.textContent)),
    ['Company Documents', 'Licences', 'Agreements', 'Fire NOC']);
  assert.equal(await page.inputValue('#entDuModule'), 'Company');
  await clearToast(page);
  await dialogButton(page, 'Upload & OCR Review');
  await expectToast(page, 'Select a document file', 'error');

  // Accounts may save a category but not delete one, and has no add button.
  const acc = await openAs(t, server, ACCOUNTS.username, ROLE_PASSWORD);
  await goTo(acc.page, 'doccategories');
  assert.ok(!(await buttonTexts(acc.page)).includes('+ Add Category'));
  await rowButton(acc.page, 'Fire NOC', 'Edit');
  await acc.page.uncheck('#entCatActive');
  await clearToast(acc.page);
  await dialogButton(acc.page, 'Save Category');
  await expectToast(acc.page, 'Category saved', 'success');
  // Delete is not offered, and asked all the same the server refuses.
  assert.ok(!(await buttonTexts(acc.page)).includes('Delete'));
  const refused = await apiCall(server, `/api/enterprise/delete/category/${made.id}`, {
    method: 'DELETE', token: await loginToken(server, ACCOUNTS.username, ROLE_PASSWORD)
  });
  assert.deepEqual([refused.status, refused.json.error], [403, 'Your role does not allow this action']);
  assert.equal((await tableRows(acc.page)).find((r) => r[0] === 'Fire NOC')[3], 'Inactive');

  // A document whose category has been deleted keeps it through an edit.
  const gone = await apiCall(server, '/api/enterprise/delete/category/6', { method: 'DELETE', token });
  assert.equal(gone.status, 200, gone.text);
  await page.reload();
  await goTo(page, 'docmaster');
  await rowButton(page, 'Warehouse Rent Agreement', 'Edit');
  assert.equal(await page.inputValue('#entDmCategory'), '6');
  await page.fill('#entDmTitle', 'Warehouse Rent Agreement 2027');
  await clearToast(page);
  await dialogButton(page, 'Save Metadata');
  await expectToast(page, 'Document metadata saved', 'success');
  const edited = (await enterpriseState(server, token)).documents.find((d) => d.id === 2);
  assert.deepEqual([edited.title, edited.categoryId], ['Warehouse Rent Agreement 2027', 6]);
});

test('a Management user is offered only what it may do and the server refuses the changes', async (t) => {
  const server = await enterpriseServer(t, { users: [MANAGER], enterprise: seedDocuments });
  const { page } = await openAs(t, server, MANAGER.username, ROLE_PASSWORD);
  for (const key of ['docmaster', 'docsearch', 'docexpiry']) {
    await goTo(page, key);
    const buttons = await buttonTexts(page);
    for (const b of ['Scan Document', '+ Upload PDF', 'New Version', 'Edit', 'Delete', 'Update / Renew']) {
      assert.ok(!buttons.includes(b), `${key}: ${b}`);
    }
    if (key !== 'docexpiry') for (const b of ['Export', 'Open', 'Print']) assert.ok(buttons.includes(b), `${key}: ${b}`);
  }
  // Asked all the same, the server refuses with the one sentence.
  const token = await loginToken(server, MANAGER.username, ROLE_PASSWORD);
  const refusals = [
    await apiCall(server, '/api/enterprise/delete/document/1', { method: 'DELETE', token }),
    await apiCall(server, '/api/enterprise/save/document', { method: 'POST', token, body: { id: 1, title: 'Factory Licence renewed' } })
  ];
  for (const r of refusals) assert.deepEqual([r.status, r.json.error], [403, 'Your role does not allow this action']);
  assert.equal((await enterpriseState(server, token)).documents.length, 3);
});

// A folder holding a scanimage that "scans" a fixture page into the file it is given.
function stubScanner() {
  const dir = tempDir('qmk-e2e-scan-');
  const page = path.join(repoRoot, 'tests/fixtures/enterprise/scan-rgb.jpg');
  const file = path.join(dir, 'scanimage');
  fs.writeFileSync(file, `#!/bin/sh\nwhile [ $# -gt 0 ]; do\n  if [ "$1" = --output-file ]; then cp '${page}' "$2"; fi\n  shift\ndone\n`);
  fs.chmodSync(file, 0o755);
  return { PATH: `${dir}:${process.env.PATH}` };
}

test('a document is uploaded, given a new version, opened and a page scanned', async (t) => {
  const server = await enterpriseServer(t, { env: stubScanner() });
  const token = await loginToken(server);
  const { page, b } = await openAs(t, server);
  await goTo(page, 'docmaster');
  await page.click('#content button:text-is("+ Upload PDF")');
  await page.selectOption('#entDuCategory', { label: 'Licences' });
  await page.fill('#entDuTitle', 'Trade Licence');
  await page.fill('#entDuNumber', 'PMC/TL/4471');
  await page.fill('#entDuExpiry', localDate(400));
  await page.fill('#entDuTags', 'pune plant');
  await page.setInputFiles('#entDuFile', LETTER_PDF);
  await clearToast(page);
  await dialogButton(page, 'Upload & OCR Review');
  await expectToast(page, 'Document uploaded and indexed', 'success');
  let doc = (await enterpriseState(server, token)).documents[0];
  assert.deepEqual([doc.title, doc.categoryId, doc.category, doc.documentNumber, doc.tags, doc.relatedModule],
    ['Trade Licence', 4, 'Licences', 'PMC/TL/4471', 'pune plant', 'Company']);
  assert.equal((await tableRows(page))[0][7], '1');

  await rowButton(page, 'Trade Licence', 'New Version');
  assert.equal(await dialogTitle(page), 'Upload New Document Version');
  await clearToast(page);
  await dialogButton(page, 'Create New Version');
  await expectToast(page, 'Select replacement file', 'error');
  await page.setInputFiles('#entDrFile', BILL_PDF);
  await page.fill('#entDrReason', 'Renewed copy');
  await clearToast(page);
  await dialogButton(page, 'Create New Version');
  await expectToast(page, 'New document version stored', 'success');
  doc = (await enterpriseState(server, token)).documents[0];
  assert.equal(doc.versions.length, 2);
  assert.equal((await tableRows(page))[0][7], '2');

  // Open fetches the newest file.
  const opened = page.waitForResponse((r) => r.url().endsWith(`/api/enterprise/document/file/${doc.id}`));
  await rowButton(page, 'Trade Licence', 'Open');
  const res = await opened;
  assert.equal(res.status(), 200);
  // The interface reads the bytes itself; the reply's length tells the two files apart.
  assert.equal(Number(res.headers()['content-length']), fs.statSync(BILL_PDF).size);

  // A scan makes no record and leaves the list as it was.
  await clearToast(page);
  await page.click('#content button:text-is("Scan Document")');
  await expectToast(page, 'One page scanned. Use the upload form to attach it, or scan additional pages from the scanner workflow.',
    'success');
  assert.equal((await enterpriseState(server, token)).documents.length, 1);
  assert.deepEqual(b.errors, []);
  await screenshot(page, 'enterprise-document-versions');
});
