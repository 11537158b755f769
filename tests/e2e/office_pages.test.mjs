// The office registers in the browser: documents, certificates with their
// renewals and files, and dispatches. Records are seeded through the API;
// every test has a server and data folder of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  apiCall, apiSave, apiState, clickForToast, expectToast, clearToast, openDialog, repoRoot, screenshot, sidebarEntries,
  enterSignedIn, signedInSession, localDate
} from './helpers.mjs';

const PDF = path.join(repoRoot, 'tests/fixtures/readers/letter.pdf');
const YEAR = new Date().getFullYear();

// Column texts of the page's table, row by row.
async function tableRows(page, col) {
  return page.$$eval(`#content .data-table tbody tr`, (rows, c) => rows.map((r) => r.children[c]?.innerText.trim() ?? ''), col);
}

async function dialogCount(page) {
  return page.locator('.modal-layer').count();
}

test('documents: opened by name only, saved through the dialog, printed, attached and deleted', async (t) => {
  const { server, token, page, b } = await signedInSession(t);
  const ids = async () => (await apiState(server, token)).documents;

  // No side-bar entry; go() opens it.
  assert.equal(await page.locator('#sideNav [data-go="documents"]').count(), 0);
  await page.evaluate(() => go('documents'));
  assert.equal(await page.textContent('#content h2'), 'Document & Letter Management');
  assert.equal(await page.getAttribute('#pageSearch', 'placeholder'), 'Search documents…');

  // The required fields are checked before anything is sent.
  await openDialog(page, '#content [data-act="docAdd"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Add New Document');
  assert.equal(await page.inputValue('#docDate'), await page.evaluate(() => today()));
  assert.deepEqual(await Promise.all(['#docCategory', '#docPriority', '#docStatus'].map((s) => page.inputValue(s))),
    ['Incoming', 'Normal', 'Pending']);
  await clickForToast(page, '[data-act="docSave"]', 'Subject and date are required', 'error');

  // A blank reference is numbered by the server; record text stays text.
  await page.fill('#docSubject', 'Reply to <b>GST</b> notice');
  await page.fill('#docFromTo', 'GST Office, Pune');
  await page.selectOption('#docPriority', 'Urgent');
  await page.fill('#docNotes', 'Dear Sir,\nPlease find our reply.');
  await clickForToast(page, '[data-act="docSave"]', 'Record saved successfully');
  assert.equal(await dialogCount(page), 0);
  assert.deepEqual(await tableRows(page, 0), [`LTR/${YEAR}/00001`]);
  assert.equal(await page.locator('#content .data-table b').count(), 0);
  assert.equal(await page.getAttribute('#content .cut', 'title'), 'Reply to <b>GST</b> notice');

  // Newest number first; search over the listed fields.
  await apiSave(server, token, 'documents', { subject: 'Bank letter', date: '2025-04-01', category: 'Bank', priority: 'Normal', status: 'Closed' });
  await page.evaluate(() => refreshData());
  assert.deepEqual(await tableRows(page, 0), [`LTR/${YEAR}/00002`, `LTR/${YEAR}/00001`]);
  await page.fill('#pageSearch', 'closed');
  assert.deepEqual(await tableRows(page, 3), ['Bank letter']);
  await page.fill('#pageSearch', '');

  // Edit keeps the record; the letter prints in a window of its own.
  await openDialog(page, '#content tr:has-text("GST Office") [data-act="docEdit"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Edit Document');
  assert.equal(await page.inputValue('#docNotes'), 'Dear Sir,\nPlease find our reply.');
  await page.selectOption('#docStatus', 'Replied');
  await clickForToast(page, '[data-act="docSave"]', 'Record saved successfully');
  const first = (await ids()).find((d) => d.fromTo === 'GST Office, Pune');
  assert.equal(first.status, 'Replied');
  assert.equal(first.refNumber, `LTR/${YEAR}/00001`);
  const [popup] = await Promise.all([page.waitForEvent('popup'),
    page.click('#content tr:has-text("GST Office") [data-act="docPrint"]')]);
  await popup.waitForFunction(() => document.body && document.body.innerText.includes('Please find our reply.'));
  assert.match(await popup.textContent('body'), /Reply to <b>GST<\/b> notice/);
  await popup.close();
  await screenshot(page, 'documents');

  // Deleting asks first, then the row goes.
  await clickForToast(page, '#content tr:has-text("Bank letter") [data-act="docDelete"]', 'Record deleted');
  assert.deepEqual(await tableRows(page, 0), [`LTR/${YEAR}/00001`]);
  assert.deepEqual(b.errors, []);
});

test('a file chosen in the document dialog goes to the record that was saved', async (t) => {
  const { server, token, page } = await signedInSession(t, {
    seed: async (s, tk) => {
      // Two records with the same subject and date: only the id tells them apart.
      for (const n of ['first', 'second']) {
        await apiSave(s, tk, 'documents', { subject: 'Lease deed', date: '2025-02-01', category: 'Legal', fromTo: n, priority: 'Normal', status: 'Pending' });
      }
    }
  });
  const docs = async () => (await apiState(server, token)).documents;
  await page.evaluate(() => go('documents'));

  // Editing the older one attaches there, not to the newer twin.
  await openDialog(page, '#content tr:has-text("first") [data-act="docEdit"]');
  await page.setInputFiles('#attachmentFile', PDF);
  await clickForToast(page, '[data-act="docSave"]', 'Record saved successfully');
  let list = await docs();
  assert.match(list.find((d) => d.fromTo === 'first').attachment, /^\d+_letter\.pdf$/);
  assert.equal(list.find((d) => d.fromTo === 'second').attachment, '');

  // A new record with the same subject and date gets its own file.
  await openDialog(page, '#content [data-act="docAdd"]');
  await page.fill('#docSubject', 'Lease deed');
  await page.fill('#docDate', '2025-02-01');
  await page.fill('#docFromTo', 'third');
  await page.setInputFiles('#attachmentFile', { name: 'deed copy.pdf', mimeType: 'application/pdf', buffer: fs.readFileSync(PDF) });
  await clickForToast(page, '[data-act="docSave"]', 'Record saved successfully');
  list = await docs();
  assert.match(list.find((d) => d.fromTo === 'third').attachment, /^\d+_deed copy\.pdf$/);
  assert.equal(list.find((d) => d.fromTo === 'second').attachment, '');

  // The row's File button and the dialog's link open the stored file.
  const [viewer] = await Promise.all([page.waitForEvent('popup'),
    page.click('#content tr:has-text("third") [data-act="openAttachment"]')]);
  assert.match(viewer.url(), /^blob:/);
  await viewer.close();
  await openDialog(page, '#content tr:has-text("first") [data-act="docEdit"]');
  assert.match(await page.textContent('.file-current'), /^Current: \d+_letter\.pdf$/);
});

test('a failed upload after the record is saved closes the dialog, so a retry cannot store it twice', async (t) => {
  const { server, token, page } = await signedInSession(t);
  await page.route('**/api/attachment?*', (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"Disk is full"}' }));
  await page.evaluate(() => go('certificates'));
  await openDialog(page, '#content [data-act="certAdd"]');
  await page.fill('#certName', 'Trade Licence');
  await page.fill('#certExpiry', '2030-03-31');
  await page.setInputFiles('#attachmentFile', PDF);
  await clickForToast(page, '[data-act="certSave"]', 'Disk is full', 'error');
  assert.equal(await dialogCount(page), 0);
  const certs = (await apiState(server, token)).certificates;
  assert.deepEqual(certs.map((c) => [c.name, c.attachment]), [['Trade Licence', '']]);
  assert.deepEqual(await tableRows(page, 0), ['Trade Licence']);
});

test('certificates: expiry order and badges, renewal with its history, the vault and pack buttons', async (t) => {
  const seeds = [
    ['Fire NOC', ''], ['Pollution Consent', localDate(200)], ['FSSAI Licence', localDate(-10)], ['Factory Licence', localDate(10)]
  ];
  const { server, token, page, b } = await signedInSession(t, {
    seed: async (s, tk) => {
      for (const [name, expiryDate] of seeds) {
        await apiSave(s, tk, 'certificates', { name, number: name === 'FSSAI Licence' ? '1152-0001' : '', type: 'Government', expiryDate });
      }
    }
  });
  await page.click('#sideNav [data-go="certificates"]');
  assert.deepEqual(await tableRows(page, 0), ['FSSAI Licence\n1152-0001', 'Factory Licence', 'Pollution Consent', 'Fire NOC']);
  const badges = await page.$$eval('#content tbody tr td:nth-child(5) .badge', (n) => n.map((x) => [x.textContent, x.className]));
  assert.deepEqual(badges, [['Expired', 'badge red'], ['Expiring Soon', 'badge amber'], ['Active', 'badge green'],
    ['Expiry Not Set', 'badge navy']]);
  // Records that come without a status get the same words from the browser.
  await page.evaluate(() => { state.data.certificates.forEach((c) => { c.status = ''; }); renderPage(); });
  assert.deepEqual(await page.$$eval('#content tbody tr td:nth-child(5)', (n) => n.map((x) => x.textContent)),
    ['Expired', 'Expiring Soon', 'Active', 'Expiry Not Set']);
  await page.evaluate(() => refreshData());
  await screenshot(page, 'certificates');

  // Renewal: the notice names the certificate, the history lists the change.
  const factory = (await apiState(server, token)).certificates.find((c) => c.name === 'Factory Licence');
  await openDialog(page, '#content tr:has-text("Factory Licence") [data-act="certRenew"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Renew Certificate');
  assert.match(await page.textContent('.modal .notice'), /^Factory LicenceCurrent expiry: \d{2} \w{3} \d{4}$/);
  assert.equal(await page.inputValue('#renewOn'), await page.evaluate(() => today()));
  await clickForToast(page, '[data-act="certRenewSave"]', 'New expiry is required', 'error');
  await page.fill('#renewExpiry', '2031-01-31');
  await page.fill('#renewRemarks', 'Renewed for <5> years');
  await clickForToast(page, '[data-act="certRenewSave"]', 'Certificate renewed successfully');
  assert.equal(await dialogCount(page), 0);
  assert.equal(await page.textContent('#content tr:has-text("Factory Licence") td:nth-child(7)'), '1');
  await openDialog(page, '#content tr:has-text("Factory Licence") [data-act="certEdit"]');
  const history = await page.$$eval('.mini-table tbody td', (n) => n.map((x) => x.textContent));
  assert.equal(history.length, 4);
  assert.deepEqual(history.slice(3), ['Renewed for <5> years']);
  assert.equal(history[2], '31 Jan 2031');
  // Saving the edited certificate keeps its history.
  await page.fill('#certResponsible', 'Plant manager');
  await clickForToast(page, '[data-act="certSave"]', 'Record saved successfully');
  const renewed = (await apiState(server, token)).certificates.find((c) => c.id === factory.id);
  assert.deepEqual(renewed.renewals.map((r) => [r.oldExpiry, r.newExpiry]), [[factory.expiryDate, '2031-01-31']]);
  assert.equal(renewed.responsible, 'Plant manager');

  // A missing name is refused in the browser.
  await openDialog(page, '#content [data-act="certAdd"]');
  assert.equal(await page.inputValue('#certType'), 'Government');
  await clickForToast(page, '[data-act="certSave"]', 'Certificate name is required', 'error');
  await page.click('.modal [data-close-modal]');

  // The vault and pack buttons show what the server answers.
  const sync = await apiCall(server, '/api/certificates/sync-vault', { method: 'POST', token });
  await clearToast(page);
  await page.click('[data-act="certSync"]');
  if (sync.status === 200) await expectToast(page, `0 certificate(s) added, ${sync.json.duplicates} already existed`);
  else await expectToast(page, sync.json?.error || sync.text.trim(), 'error');
  const fd = new FormData();
  fd.append('file', new Blob([Buffer.from('PK\x05\x06' + '\0'.repeat(18), 'latin1')]), 'pack.zip');
  const pack = await fetch(server.url + '/api/certificates/import-pack', { method: 'POST', headers: { Authorization: 'Bearer ' + token }, body: fd });
  const packText = (await pack.text()).trim();
  await clearToast(page);
  await page.setInputFiles('#certPackFile', { name: 'pack.zip', mimeType: 'application/zip', buffer: Buffer.from('PK\x05\x06' + '\0'.repeat(18), 'latin1') });
  if (!pack.ok) await expectToast(page, (() => { try { return JSON.parse(packText).error; } catch { return packText; } })(), 'error');
  assert.equal(await page.inputValue('#certPackFile'), '');

  await clickForToast(page, '#content tr:has-text("Fire NOC") [data-act="certDelete"]', 'Record deleted');
  assert.equal(await page.locator('#content tr:has-text("Fire NOC")').count(), 0);
  assert.deepEqual(b.errors, []);
});

test('dispatches: numbering, newest first, edit, delete and the CSV file name', async (t) => {
  const { server, token, page, b } = await signedInSession(t);
  await page.click('#sideNav [data-go="dispatches"]');
  await openDialog(page, '#content [data-act="dispatchAdd"]');
  assert.deepEqual(await Promise.all(['#dspDate', '#dspUnit', '#dspStatus', '#dspQty'].map((s) => page.inputValue(s))),
    [await page.evaluate(() => today()), 'Nos', 'Pending', '0']);
  // The browser checks nothing: the server's refusal is the message.
  await clickForToast(page, '[data-act="dispatchSave"]', 'Item name is required', 'error');
  await page.fill('#dspItem', 'Basmati rice');
  await page.fill('#dspQty', '120.5');
  await page.selectOption('#dspUnit', 'Bag');
  await page.fill('#dspParty', 'Agro Mart');
  await page.fill('#dspTransport', 'VRL Logistics');
  await page.fill('#dspTracking', 'LR-7781');
  await clickForToast(page, '[data-act="dispatchSave"]', 'Record saved successfully');
  await apiSave(server, token, 'dispatches', { itemName: 'Wheat flour', quantity: 40, unit: 'Kg', dispatchNo: 'MANUAL-9' });
  await page.evaluate(() => refreshData());
  assert.deepEqual(await tableRows(page, 0), ['MANUAL-9', `DSP/${YEAR}/00001`]);
  assert.deepEqual(await page.$$eval('#content tbody tr:last-child td', (n) => n.slice(2, 7).map((x) => x.innerText.trim())),
    ['Agro Mart', 'Basmati rice', '120.5 Bag', '—', 'VRL Logistics\nLR-7781']);

  await openDialog(page, `#content tr:has-text("Basmati rice") [data-act="dispatchEdit"]`);
  assert.equal(await page.inputValue('#dspNo'), `DSP/${YEAR}/00001`);
  await page.selectOption('#dspStatus', 'Delivered');
  await page.fill('#dspDelivered', '2025-06-03');
  await clickForToast(page, '[data-act="dispatchSave"]', 'Record saved successfully');
  const saved = (await apiState(server, token)).dispatches.find((d) => d.itemName === 'Basmati rice');
  assert.deepEqual([saved.status, saved.deliveredOn, saved.quantity, saved.dispatchNo], ['Delivered', '2025-06-03', 120.5, `DSP/${YEAR}/00001`]);
  await screenshot(page, 'dispatches');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#content [data-act="exportCSV"]')]);
  assert.equal(download.suggestedFilename(), `dispatches_${await page.evaluate(() => today())}.csv`);
  const csv = fs.readFileSync(await download.path(), 'utf8');
  assert.match(csv, /^\uFEFFDispatch No,Date,Party,Item,/);
  assert.ok(csv.includes('Basmati rice'));

  await clickForToast(page, '#content tr:has-text("Wheat flour") [data-act="dispatchDelete"]', 'Record deleted');
  assert.deepEqual(await tableRows(page, 0), [`DSP/${YEAR}/00001`]);
  assert.deepEqual(b.errors, []);
});

test('what the office roles see of these pages', async (t) => {
  const { server, token, b } = await signedInSession(t);
  const password = 'Office2024';
  for (const [username, role] of [['store', 'Store / Dispatch'], ['accounts', 'Accounts']]) {
    await apiSave(server, token, 'users', { id: 0, fullName: role + ' desk', username, password, role, active: true });
  }
  const mine = ['documents', 'certificates', 'dispatches', 'worklocations', 'employees', 'attendance', 'payroll', 'employeeexit'];
  const cases = [['store', ['dispatches']], ['accounts', ['certificates', 'employeeexit']]];
  for (const [username, pages] of cases) {
    const page = await b.context.newPage();
    page.on('dialog', (d) => d.accept());
    await enterSignedIn(page, server, username, password);
    const shown = (await sidebarEntries(page)).map((e) => e[1]).filter((k) => mine.includes(k));
    assert.deepEqual(shown, pages, username);
    await page.evaluate(() => go('documents'));
    await expectToast(page, 'Your role cannot access this module', 'error');
    await page.close();
  }
  // The dispatch desk keeps its register.
  const page = await b.context.newPage();
  await enterSignedIn(page, server, 'store', password);
  await page.click('#sideNav [data-go="dispatches"]');
  await openDialog(page, '#content [data-act="dispatchAdd"]');
  await page.fill('#dspItem', 'Cartons');
  await clickForToast(page, '[data-act="dispatchSave"]', 'Record saved successfully');
  assert.deepEqual(await tableRows(page, 3), ['Cartons']);
});
