// The party master page driven in the browser: the list with masked
// accounts, search and summary boxes, the party dialog with a hostile name,
// the verification queue with its Final Submit, the CSV import, and a
// Management user who may look but not verify. Each test runs its own server
// over its own data folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  ADMIN, apiCall, apiSave, clearToast, expectToast, loginToken, openBrowser, repoRoot, screenshot, setupCompany, enterSignedIn,
  startServer, storedToken
} from './helpers.mjs';

const fixtures = path.join(repoRoot, 'tests', 'fixtures', 'party');
const HOSTILE = `<img src=x onerror="window.__pwned=1">O'Brien "Quotes" & Co`;

// A server with the company set up and the admin signed in on the party page.
async function partyWorkspace(t) {
  const server = await startServer();
  t.after(() => server.stop());
  await setupCompany(server);
  const b = await openBrowser();
  t.after(() => b.close());
  const page = b.page;
  await enterSignedIn(page, server, ADMIN.username, ADMIN.password);
  const token = await storedToken(page);
  const call = async (route, body, method = 'POST') => {
    const r = await apiCall(server, route, { method, body, token });
    assert.equal(r.status, 200, `${route}: ${r.text}`);
    return r.json;
  };
  const open = async () => {
    await page.evaluate(() => refreshSilent());
    await page.click('[data-go="partymaster"]');
    await page.waitForSelector('.page-head h2');
  };
  return { server, b, page, token, call, open };
}

async function state(w) {
  return (await apiCall(w.server, '/api/state', { token: w.token })).json;
}

// Opens a dialog by its button and waits until the dialog has put the focus
// on its first field, so typing cannot race that move.
async function openDialog(page, button) {
  await page.click(button);
  await page.waitForFunction(() => {
    const layer = document.querySelector('.modal-layer:last-of-type');
    return layer && layer.contains(document.activeElement) && document.activeElement.tagName !== 'BODY';
  });
}

// The text of every cell of a table column, top to bottom.
async function column(page, index) {
  return page.$$eval(`.data-table tbody tr td:nth-child(${index})`, (tds) => tds.map((td) => td.textContent));
}

test('the list masks accounts and counts all parties while a search narrows the table', async (t) => {
  const w = await partyWorkspace(t);
  await w.call('/api/save/parties', { name: 'Ganga Traders', accountNumber: '1234 5678 9012 3456', ifsc: 'sbin0001234', bankName: 'SBI', branchName: 'Danapur', mobile: '9876543210', location: 'Danapur' });
  await w.call('/api/save/parties', { name: 'Kosi Carriers', accountNumber: '123', partyType: 'Transporter', village: 'Bihta' });
  await w.call('/api/save/parties', { name: 'Yamuna Suppliers', accountNumber: '556677', contactPerson: 'Ravi' });
  await w.call('/api/save/parties', { name: 'No Bank Party' });
  await w.call('/api/party-verify/3', {
    manualAccountHolderName: '', manualAccountNumber: '000000', manualIfsc: 'X', manualBankName: '', manualBranchName: '',
    manualMobile: '', manualLocation: '', notes: '', finalSubmit: false, confirmed: false
  });
  await w.open();
  const page = w.page;
  assert.equal(await page.textContent('.page-head h2'), 'Party Master & Bank Verification');
  assert.equal(await page.textContent('#pageTitle'), 'Party Master & Bank Details');
  assert.equal(await page.getAttribute('#pageSearch', 'placeholder'), 'Search name, mobile, account, IFSC, location…');

  // Sorted by name; accounts masked to their last four digits.
  assert.deepEqual((await column(page, 2)).map((s) => s.split('\n')[0]),
    ['Ganga Traders', 'Kosi Carriers', 'No Bank Party', 'Yamuna SuppliersRavi']);
  const accounts = await column(page, 4);
  assert.equal(accounts[0], '••••••••3456SBI - Danapur');
  assert.equal(accounts[1], '123');
  assert.equal(accounts[2], '—');
  assert.equal(accounts[3], '••6677');
  // The payment verdict with the party's own status under it.
  assert.deepEqual(await column(page, 7), ['Payment BlockedOn Hold', 'Payment BlockedOn Hold', 'Payment BlockedOn Hold',
    'Payment BlockedOn Hold']);
  const boxes = async () => page.$$eval('.stats .stat-box', (els) => els.map((e) =>
    e.querySelector('.stat-label').textContent + '=' + e.querySelector('.stat-value').textContent));
  const all = ['Total Parties=4', 'Final Verified=0', 'Payment Blocked=4', 'Mismatch Found=1'];
  assert.deepEqual(await boxes(), all);
  assert.equal(await page.textContent('.tab-count'), '4');
  await screenshot(page, 'party-master-list');

  await page.fill('#pageSearch', 'bihta');
  await page.waitForFunction(() => document.querySelectorAll('.data-table tbody tr').length === 1);
  assert.deepEqual((await column(page, 1)).map((s) => s.startsWith('PTY00002')), [true]);
  assert.deepEqual(await boxes(), all);
  assert.deepEqual(w.b.errors, []);
});

test('a hostile name is shown as text and the dialog keeps what it does not show', async (t) => {
  const w = await partyWorkspace(t);
  await w.call('/api/save/parties', { name: HOSTILE, status: 'blacklisted', partyType: 'Supplier (old list)', sourceRegisterId: 4, sourcePage: 7, accountNumber: '998877' });
  await w.open();
  const page = w.page;
  assert.equal((await column(page, 2))[0], HOSTILE);
  await page.click('button[data-act="partyView"]');
  await page.waitForSelector('.modal .party-view-head h3');
  assert.equal(await page.textContent('.modal .party-view-head h3'), HOSTILE);
  assert.match(await page.textContent('.modal .summary'), /998877/);  // the view shows the whole number
  await openDialog(page, '.modal button[data-act="partyEditFromView"]');
  await screenshot(page, 'party-edit-dialog');
  assert.equal(await page.inputValue('#pName'), HOSTILE);
  // A stored status and type the lists do not offer are offered and selected.
  assert.equal(await page.inputValue('#pStatus'), 'blacklisted');
  assert.equal(await page.inputValue('#pType'), 'Supplier (old list)');
  // An empty State stays empty: an edit changes only what the user touched.
  assert.equal(await page.inputValue('#pState'), '');
  await page.fill('#pContact', 'Mr. Ravi');
  await page.click('button[data-act="partySave"]');
  await expectToast(page, 'Party draft saved. Manual bank verification is required.');
  const p = (await state(w)).parties[0];
  assert.equal(p.name, HOSTILE);
  assert.equal(p.contactPerson, 'Mr. Ravi');
  assert.equal(p.status, 'blacklisted');
  assert.equal(p.partyType, 'Supplier (old list)');
  assert.equal(p.sourceRegisterId, 4);
  assert.equal(p.sourcePage, 7);
  assert.equal(p.state, '');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$('.modal-layer'), null);

  // A new party with a bank proof: the newest party of that name gets the file.
  await openDialog(page, 'button[data-act="partyAdd"]');
  assert.equal(await page.inputValue('#pStatus'), 'On Hold');
  assert.equal(await page.inputValue('#pState'), 'Bihar');
  await page.click('button[data-act="partySave"]');
  await expectToast(page, 'Party name is required', 'error');
  await page.fill('#pName', 'Ganga Traders');
  await page.fill('#pAccount', '1111 2222');
  await page.setInputFiles('#pProof', path.join(fixtures, 'register.pdf'));
  await page.click('button[data-act="partySave"]');
  await expectToast(page, 'Party draft saved. Manual bank verification is required.');
  const ganga = (await state(w)).parties.find((x) => x.name === 'Ganga Traders');
  assert.match(ganga.bankProof, /^\d+_register\.pdf$/);
  assert.deepEqual(w.b.errors, []);
});

// An Accounts user who enters parties' bank details; the admin verifies them.
async function enteredByClerk(w, parties) {
  await w.call('/api/save/users', { fullName: 'Ravi Clerk', username: 'ravi', password: 'Ledger2024', role: 'Accounts', active: true });
  const clerk = await loginToken(w.server, 'ravi', 'Ledger2024');
  for (const p of parties) await apiSave(w.server, clerk, 'parties', p);
}

test('the queue refuses a Final Submit without the tick, then allows payment', async (t) => {
  const w = await partyWorkspace(t);
  await enteredByClerk(w, [
    { name: 'Ganga Traders', accountHolderName: 'GANGA TRADERS', accountNumber: '123456789012', ifsc: 'SBIN0001234', bankName: 'State Bank of India', mobile: '9876543210' },
    { name: 'Kosi Carriers', accountHolderName: 'Kosi', accountNumber: '5566', ifsc: 'PUNB0123400' }]);
  await w.open();
  const page = w.page;
  await page.click('button[data-act="partyTab"][data-tab="verify"]');
  await page.waitForSelector('.notice.warn');
  assert.match(await page.textContent('.notice.warn'), /^Payment safety: CSV import never marks a party as verified\./);
  assert.deepEqual((await column(page, 2)), ['••••••••9012SBIN0001234', '5566PUNB0123400']);
  await openDialog(page, 'button[data-act="partyVerify"][data-id="1"]');
  assert.equal(await page.getAttribute('#vHolder', 'autocomplete'), 'off');
  await screenshot(page, 'party-verify-dialog');

  await page.click('button[data-act="partyCompare"]');
  await expectToast(page, 'Account Holder, Account Number and IFSC are required', 'error');
  await page.fill('#vHolder', 'ganga traders');
  await page.fill('#vAccount', '1234 5678 9012');
  await page.fill('#vIfsc', 'sbin0001234');
  await page.fill('#vNotes', 'Cancelled cheque');
  await page.click('button[data-act="partyFinalSubmit"]');
  await expectToast(page, 'Tick the independent verification confirmation before Final Submit', 'error');
  assert.equal((await state(w)).parties[0].verification, 'Manual Check Pending');
  await page.check('#vConfirm');
  await page.click('button[data-act="partyFinalSubmit"]');
  await expectToast(page, 'Final verification completed. Payment allowed.');
  const p = (await state(w)).parties[0];
  assert.equal(p.paymentAllowed, true);
  assert.equal(p.verifiedBy, ADMIN.fullName);
  // The queue now holds only the party still blocked, and the page stayed on it.
  assert.deepEqual((await column(page, 1)).map((s) => s.split('PTY')[0]), ['Kosi Carriers']);
  assert.equal(await page.textContent('.tab-count'), '1');

  await openDialog(page, 'button[data-act="partyVerify"][data-id="2"]');
  await page.fill('#vHolder', 'Kosi');
  await page.fill('#vAccount', '5567');
  await page.fill('#vIfsc', 'PUNB0123400');
  await page.click('button[data-act="partyCompare"]');
  await expectToast(page, 'Mismatch found. Payment remains blocked.');
  assert.match(await page.textContent('.data-table tbody'), /Mismatch in: Account number/);
  await openDialog(page, 'button[data-act="partyVerify"][data-id="2"]');
  await page.fill('#vHolder', 'Kosi');
  await page.fill('#vAccount', '5566');
  await page.fill('#vIfsc', 'PUNB0123400');
  await page.click('button[data-act="partyCompare"]');
  await expectToast(page, 'Details matched. Final Submit still pending.');
  assert.deepEqual(w.b.errors, []);
});

test('the person who entered the bank details may not Final Submit them; a second person may', async (t) => {
  const w = await partyWorkspace(t);
  // The admin enters the account; the clerk is the second person.
  await w.call('/api/save/parties', { name: 'Ganga Traders', accountHolderName: 'GANGA TRADERS', accountNumber: '123456789012', ifsc: 'SBIN0001234' });
  await w.call('/api/save/users', { fullName: 'Ravi Clerk', username: 'ravi', password: 'Ledger2024', role: 'Accounts', active: true });
  await w.open();
  const verifyAs = async (page) => {
    await page.click('button[data-act="partyTab"][data-tab="verify"]');
    await openDialog(page, 'button[data-act="partyVerify"][data-id="1"]');
    await page.fill('#vHolder', 'Ganga Traders');
    await page.fill('#vAccount', '123456789012');
    await page.fill('#vIfsc', 'SBIN0001234');
    await page.check('#vConfirm');
    await page.click('button[data-act="partyFinalSubmit"]');
  };
  await verifyAs(w.page);
  await expectToast(w.page, 'You entered or last changed these bank details, so a second person must verify them and make the Final Submit.', 'error');
  let p = (await state(w)).parties[0];
  assert.equal(p.paymentAllowed, false);
  assert.equal(p.bankEnteredBy, ADMIN.fullName);

  const c = await openBrowser();
  t.after(() => c.close());
  await enterSignedIn(c.page, w.server, 'ravi', 'Ledger2024');
  await c.page.click('[data-go="partymaster"]');
  await c.page.waitForSelector('.page-head h2');
  await verifyAs(c.page);
  await expectToast(c.page, 'Final verification completed. Payment allowed.');
  p = (await state(w)).parties[0];
  assert.equal(p.paymentAllowed, true);
  assert.equal(p.verifiedBy, 'Ravi Clerk');
  assert.match(p.verificationResult, new RegExp(`Bank details entered by ${ADMIN.fullName}; verified by Ravi Clerk\\.$`));
  assert.deepEqual(w.b.errors, []);
  assert.deepEqual(c.errors, []);
});

test('the verification dialog starts blank and hides what it checks; a blacklisted party stays blocked', async (t) => {
  const w = await partyWorkspace(t);
  const bank = { accountHolderName: 'GANGA TRADERS', accountNumber: '123456789012', ifsc: 'SBIN0001234', bankName: 'State Bank of India', branchName: 'Danapur', mobile: '9876543210' };
  await w.call('/api/save/parties', { name: 'Ganga Traders', ...bank });
  await w.call('/api/save/parties', { name: 'Alder Stores', ...bank, accountNumber: '998877665544', status: 'Blacklisted' });
  // A stored re-entry from an earlier comparison must not come back.
  await w.call('/api/party-verify/1', { manualAccountHolderName: 'GANGA TRADERS', manualAccountNumber: '123456789012', manualIfsc: 'SBIN0001234' });
  await w.open();
  const page = w.page;
  await page.click('button[data-act="partyTab"][data-tab="verify"]');
  await openDialog(page, 'button[data-act="partyVerify"][data-id="1"]');
  for (const id of ['#vHolder', '#vAccount', '#vIfsc', '#vBank', '#vBranch', '#vMobile', '#vLocation'])
    assert.equal(await page.inputValue(id), '', id);
  const dialog = await page.textContent('.modal-layer:last-of-type');
  for (const hidden of ['GANGA TRADERS', '123456789012', '56789012', 'SBIN0001234', 'State Bank of India', 'Danapur', '9876543210'])
    assert.ok(!dialog.includes(hidden), `the dialog shows ${hidden}`);
  assert.ok(dialog.includes('••••9012'));
  await page.click('[data-close-modal]');

  await openDialog(page, 'button[data-act="partyVerify"][data-id="2"]');
  assert.match(await page.textContent('.party-blacklisted'), /Blacklisted party/);
  assert.equal(await page.isDisabled('button[data-act="partyFinalSubmit"]'), true);
  await page.fill('#vHolder', 'Ganga Traders');
  await page.fill('#vAccount', '9988 7766 5544');
  await page.fill('#vIfsc', 'sbin0001234');
  await page.check('#vConfirm');
  await page.click('button[data-act="partyCompare"]');
  await expectToast(page, 'Details matched. Final Submit still pending.');
  // The server holds the rule whatever the page sends.
  const r = await apiCall(w.server, '/api/party-verify/2', { method: 'POST', token: w.token, body: { manualAccountHolderName: 'GANGA TRADERS', manualAccountNumber: '998877665544', manualIfsc: 'SBIN0001234', finalSubmit: true, confirmed: true } });
  assert.equal(r.status, 400);
  assert.equal(r.json.error, 'A blacklisted party cannot be cleared for payment');
  const alder = (await state(w)).parties[1];
  assert.equal(alder.paymentAllowed, false);
  assert.equal(alder.status, 'Blacklisted');
  assert.deepEqual(w.b.errors, []);
});

test('a CSV import reports its counts and opens the queue', async (t) => {
  const w = await partyWorkspace(t);
  await w.open();
  const page = w.page;
  await page.click('button[data-act="partyImport"]');
  await page.waitForSelector('#partyCsvFile');
  await page.click('button[data-act="partyImportRun"]');
  await expectToast(page, 'Select CSV file', 'error');
  await page.setInputFiles('#partyCsvFile', path.join(fixtures, 'parties.csv'));
  await page.click('button[data-act="partyImportRun"]');
  await expectToast(page, '3 party record(s) imported as payment-blocked drafts; 1 skipped (no name); 1 error(s). ' +
    'Row 5: account number already exists for Ganga Traders', 'error');
  assert.equal(await page.getAttribute('.tab.active', 'data-tab'), 'verify');
  assert.equal((await page.$$('.data-table tbody tr')).length, 3);
  assert.equal((await state(w)).parties.length, 3);
  await screenshot(page, 'party-queue-after-import');
  assert.deepEqual(w.b.errors, []);
});

test('the register panel opens a register PDF and deletes it, unlinking its parties', async (t) => {
  const w = await partyWorkspace(t);
  const form = new FormData();
  form.append('file', new Blob([fs.readFileSync(path.join(fixtures, 'register.pdf'))], { type: 'application/pdf' }), "Kosi's <register>.pdf");
  form.append('pageCount', '3');
  const up = await fetch(w.server.url + '/api/party-source/upload', {
    method: 'POST', body: form, headers: { Authorization: 'Bearer ' + w.token }
  });
  assert.equal(up.status, 200, await up.text());
  await w.call('/api/save/parties', { name: 'Ganga Traders', sourceRegisterId: 1, sourcePage: 2, sourceReference: 'p.2' });
  await w.open();
  const page = w.page;
  const panel = '.party-registers';
  assert.equal(await page.textContent(`${panel} h3`), 'Previously Uploaded Party Register PDFs');
  assert.match(await page.textContent(`${panel} tbody`), /^Kosi's <register>Kosi's <register>\.pdf3Manual Review Required/);
  const popup = page.context().waitForEvent('page');
  await page.click(`${panel} button[data-act="partyOpenPdf"]`);
  await (await popup).close();

  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await page.click(`${panel} button[data-act="partyDeletePdf"]`);
  await expectToast(page, 'PDF deleted; 1 party link(s) removed');
  assert.equal(asked, 'Delete PDF "Kosi\'s <register>"?\n\nParty records will remain. Only PDF and source-page links will be removed.');
  assert.equal(await page.$(panel), null);
  const p = (await state(w)).parties[0];
  assert.equal(p.sourceReference, 'p.2 | Source PDF removed');
  assert.equal(p.sourceRegisterId, 0);
  assert.deepEqual(w.b.errors, []);
});

test('the register upload, data pack import and bank sheet print; each row shows its status', async (t) => {
  const w = await partyWorkspace(t);
  await w.call('/api/save/parties', { name: 'Ganga Traders', status: 'Blacklisted', accountNumber: '123456789012' });
  await w.open();
  const page = w.page;
  assert.deepEqual(await page.$$eval('.data-table tbody .party-status .badge', (n) => n.map((x) => [x.textContent, x.className])),
    [['Blacklisted', 'badge red']]);

  // Register upload: the file with its title, pages and notes.
  await openDialog(page, 'button[data-act="partyRegister"]');
  await page.click('button[data-act="partyRegisterRun"]');
  await expectToast(page, 'Select a register file', 'error');
  await page.setInputFiles('#partyRegisterFile', path.join(fixtures, 'register.pdf'));
  await page.fill('#partyRegisterTitle', 'Kosi register');
  await page.fill('#partyRegisterPages', '3');
  await page.fill('#partyRegisterNotes', 'Village office copy');
  await page.click('button[data-act="partyRegisterRun"]');
  await expectToast(page, 'Scanned register uploaded');
  assert.match(await page.textContent('.party-registers tbody'), /^Kosi registerregister\.pdf3/);
  const source = (await state(w)).partySources[0];
  assert.deepEqual([source.title, source.pageCount, source.notes], ['Kosi register', 3, 'Village office copy']);

  // Data pack: a refusal keeps the dialog open with the server's word.
  await openDialog(page, 'button[data-act="partyPack"]');
  await page.setInputFiles('#partyPackFile', path.join(fixtures, 'register.pdf'));
  await page.click('button[data-act="partyPackRun"]');
  await expectToast(page, 'Invalid ZIP file', 'error');
  assert.notEqual(await page.$('.modal-layer'), null);
  await page.setInputFiles('#partyPackFile', path.join(fixtures, 'pack.zip'));
  await clearToast(page);
  await page.click('button[data-act="partyPackRun"]');
  await page.waitForFunction(() => !document.querySelector('.modal-layer') && document.getElementById('toast').classList.contains('show'));
  const told = await page.textContent('#toast');
  const after = await state(w);
  assert.match(told, /^\d+ party record\(s\) and \d+ register\(s\) imported; \d+ duplicate\(s\) skipped; \d+ error\(s\)$/);
  const counts = told.match(/\d+/g).map(Number);
  assert.deepEqual(counts.slice(0, 2), [after.parties.length - 1, after.partySources.length - 1]);
  assert.ok(counts[0] > 0 && counts[1] > 0, told);

  // The bank details sheet prints from the party's view.
  await page.click('.data-table tbody tr:has-text("Blacklisted") button[data-act="partyView"]');
  const popup = page.context().waitForEvent('page', { timeout: 5000 });
  await page.click('.modal button[data-act="partyPrint"]');
  const sheet = await popup;
  await sheet.waitForLoadState();
  assert.match(await sheet.textContent('body'), /Ganga Traders/);
  await sheet.close();
  assert.deepEqual(w.b.errors, []);
});

test('a Management user sees the parties but is refused the bank verification', async (t) => {
  const w = await partyWorkspace(t);
  await w.call('/api/save/parties', { name: 'Ganga Traders', accountHolderName: 'Ganga', accountNumber: '123456789012', ifsc: 'SBIN0001234' });
  await w.call('/api/save/users', { fullName: 'Meera Manager', username: 'meera', password: 'Ledger2024', role: 'Management', active: true });
  const m = await openBrowser();
  t.after(() => m.close());
  const page = m.page;
  await enterSignedIn(page, w.server, 'meera', 'Ledger2024');
  await page.click('[data-go="partymaster"]');
  await page.waitForSelector('.page-head h2');
  assert.equal(await page.getAttribute('#pageSearch', 'placeholder'), 'Search parties…');
  assert.deepEqual(await page.$$eval('.toolbar button', (bs) => bs.map((b) => b.textContent)), ['Export CSV']);
  assert.deepEqual(await page.$$eval('.data-table tbody button', (bs) => bs.map((b) => b.textContent)), ['View']);
  await page.click('button[data-act="partyTab"][data-tab="verify"]');
  await openDialog(page, 'button[data-act="partyVerify"]');
  await page.fill('#vHolder', 'Ganga');
  await page.fill('#vAccount', '123456789012');
  await page.fill('#vIfsc', 'SBIN0001234');
  await page.click('button[data-act="partyCompare"]');
  await expectToast(page, 'Your role does not allow this action', 'error');
  assert.notEqual(await page.$('.modal-layer'), null);  // the dialog stays for another try
  assert.equal((await state(w)).parties[0].verification, 'Manual Check Pending');
  assert.deepEqual(m.errors, []);
});
