// The GST three-way reconciliation workspace: selection, figures and panels,
// the vendor message, the entry forms with their automatic amounts and
// supplier look-up, drafts and the financial-year dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADMIN, ROLE_PASSWORD, apiSave, auditImport, auditSave, auditState, clickForToast, dialogFocused, expectToast, loginToken, openBrowser,
  screenshot, seededServer, enterSignedIn, signIn, signedInSession
} from './helpers.mjs';

const UNIT = { legalName: 'Sharma Traders Pvt Ltd', tradeName: 'Sharma Traders', gstin: '27AAACS1234K1Z5', state: 'Maharashtra' };
const VARUN = '27AAACV1111A1Z5';
const KAVERI = '29AABCK2222B1Z3';
const PRAKASH = '27AAHCP3333C1Z1';
const TWO_B_HEAD = 'Supplier GSTIN,Vendor Name,Invoice No,Invoice Date,Taxable Value,IGST,CGST,SGST,Cess,Invoice Value\n';

function bill(vendorGSTIN, vendorName, invoiceNo, invoiceDate, taxableValue, tax, month) {
  return { gstUnitId: 1, vendorGSTIN, vendorName, invoiceNo, invoiceDate, taxableValue, cgst: tax, sgst: tax,
    totalValue: taxableValue + 2 * tax, bookMonth: month, billMonth: month };
}

// Three registers of one unit in 2026-27: a bill matched in its month, one
// matched two months later, one missing from GSTR-2B; a manual bill not in
// Tally, a GSTR-2B line not in Tally, and a bill of the year before.
async function seedWorkedExample(server, token) {
  await auditSave(server, token, 'gst-units', UNIT);
  const { billMonth: _a, ...a } = bill(VARUN, 'Varun Steels', 'A-101', '2026-05-02', 1000, 90, '2026-05');
  const { billMonth: _b, ...b } = bill(KAVERI, 'Kaveri Cables', 'B-7', '2026-05-10', 2000, 180, '2026-05');
  const { billMonth: _c, ...c } = bill(VARUN, 'Varun Steels', 'A-102', '2026-05-20', 500, 45, '2026-05');
  const { billMonth: _e, ...e } = bill(VARUN, 'Varun Steels', 'A-090', '2026-02-11', 800, 72, '2026-02');
  for (const p of [a, b, c, e]) await auditSave(server, token, 'purchase-bills', p);
  const { bookMonth: _m, ...m1 } = bill(VARUN, 'Varun Steels', 'A-101', '2026-05-02', 1000, 90, '2026-05');
  const { bookMonth: _n, ...m2 } = bill(PRAKASH, 'Prakash Paper', 'X-9', '2026-06-03', 400, 36, '2026-06');
  for (const m of [m1, m2]) await auditSave(server, token, 'manual-bills', m);
  const lines = [
    ['2026-05', `${VARUN},Varun Steels,A-101,02/05/2026,1000,0,90,90,0,1180\n`],
    ['2026-06', `${PRAKASH},Prakash Paper,Z-55,11/06/2026,400,0,36,36,0,472\n`],
    ['2026-07', `${KAVERI},Kaveri Cables,B-7,10/05/2026,2000,0,180,180,0,2360\n`]
  ];
  for (const [month, line] of lines) {
    await auditImport(server, token, 'gstr2b', { name: 'portal.csv', content: TWO_B_HEAD + line, gstUnitId: 1, month });
  }
}

test('the worked example: tiles, the three panels, the vendor message and another year', async (t) => {
  const { server, token, page, b } = await signedInSession(t, { seed: seedWorkedExample });
  await page.evaluate(() => go('gstreconcile'));
  await page.waitForSelector('.gst-selector');
  assert.equal(await page.inputValue('#gstSelFY'), '2026-27');

  const tiles = await page.$$eval('.audit-stats .stat-box', (bs) => bs.map((x) => [
    x.querySelector('.stat-label').textContent, x.querySelector('.stat-value').textContent, x.querySelector('.stat-note').textContent]));
  assert.deepEqual(tiles, [
    ['Manual Bills • 2026-27', '2', '1 not in Tally'],
    ['Tally Missing Physical Bill', '2', 'Document required'],
    ['Missing in GSTR-2B', '1', '₹90.00'],
    ['Matched in Later Month', '1', 'Automatically resolved'],
    ['2B Not in Tally', '1', 'Book entry review']
  ]);
  // The server counts every year; the page only the one selected.
  assert.equal((await auditState(server, token)).stats.missing2B, 2);

  const manual = await page.$$eval('.audit-panel', (ps) => ps.map((p) => p.querySelector('h3').textContent));
  assert.deepEqual(manual, ['1. Manual / Physical Bill Register', '2. Tally Purchase Register', '3. GSTR-2B Entries Not Found in Tally']);
  const purchases = await page.$$eval('#gstTally tbody tr', (rows) => rows.map((r) => [
    r.cells[2].innerText.split('\n')[0], r.cells[4].innerText, r.cells[5].innerText, r.cells[6].innerText,
    [...r.cells[8].querySelectorAll('button')].map((x) => x.textContent).join('|')]));
  assert.deepEqual(purchases, [
    ['A-102', 'Physical Bill Missing', 'Missing in GSTR-2B', '—', 'Vendor Message|Edit|Delete'],
    ['B-7', 'Physical Bill Missing', 'Matched in Later Month', '2026-07', 'Edit|Delete'],
    ['A-101', 'Matched with Manual Bill', 'Matched', '2026-05', 'Edit|Delete']
  ]);
  const notInTally = await page.$$eval('#gst2b tbody tr', (rows) => rows.map((r) => r.cells[2].innerText.split('\n')[0]));
  assert.deepEqual(notInTally, ['Z-55']);
  await screenshot(page, 'gst-reconcile-1366');

  await page.click('[data-act="audVendorMessage"]');
  await page.waitForSelector('#vendorMsg');
  assert.equal(await page.inputValue('#vendorMsg'), [
    'Dear Varun Steels,', '',
    'Our GSTR-2B reconciliation for May 2026 shows the following purchase invoices are not reflecting in GSTR-2B:',
    '1. Invoice A-102 dated 2026-05-20, taxable 500.00, GST 90.00, total 590.00', '',
    'Please upload/correct these invoices in your GST return and confirm.', '', 'Regards,', 'Sharma Traders Pvt Ltd'
  ].join('\n'));
  await page.click('.modal [data-close-modal]');

  await page.selectOption('#gstSelFY', '2025-26');
  await page.waitForFunction(() => document.querySelector('.page-head p').textContent.includes('Showing only 2025-26'));
  assert.deepEqual(await page.$$eval('#gstTally tbody tr', (rows) => rows.map((r) => r.cells[2].innerText.split('\n')[0])), ['A-090']);
  assert.equal(await page.evaluate(() => localStorage.getItem('qmk_gst_reconcile_fy')), '2025-26');
  assert.deepEqual(b.errors, []);
});

test('the selected unit falls back to the default, then to another active one', async (t) => {
  const { server, token, page } = await signedInSession(t, {
    seed: async (s, tk) => {
      await auditSave(s, tk, 'gst-units', { ...UNIT, code: 'HQ' });
      await auditSave(s, tk, 'gst-units', { legalName: 'Kaveri Branch', gstin: '29AAACS1234K1Z9', code: 'KB', defaultGST: true });
    }
  });
  await page.evaluate(() => go('gstreconcile'));
  assert.equal(await page.inputValue('#gstSelUnit'), '2');
  assert.match(await page.textContent('.gst-unit-sub'), /Default GST$/);
  await auditSave(server, token, 'gst-units', { id: 2, legalName: 'Kaveri Branch', gstin: '29AAACS1234K1Z9', code: 'KB', active: false });
  await page.evaluate(async () => { await refreshSilent(); renderPage(); });
  assert.equal(await page.inputValue('#gstSelUnit'), '1');
  assert.equal(await page.evaluate(() => localStorage.getItem('qmk_gst_reconcile_unit')), '1');
  assert.equal(await page.textContent('.gst-unit-name'), 'HQ — Sharma Traders');
});

// A server with one GST unit and a browser on its GST page.
async function workspace(t) {
  const session = await signedInSession(t, { seed: (s, tk) => auditSave(s, tk, 'gst-units', UNIT) });
  await session.page.evaluate(() => go('gstreconcile'));
  return session;
}

async function openNewManual(page) {
  await page.click('[data-act="audEntryNew"][data-kind="manual"]');
  await dialogFocused(page);
}

test('entry form: SGST follows CGST, round-off and total, and a typed GSTIN finds its supplier', async (t) => {
  const { page, b } = await signedInSession(t, {
    seed: async (s, tk) => {
      await auditSave(s, tk, 'gst-units', UNIT);
      await auditSave(s, tk, 'purchase-bills', { gstUnitId: 1, bookMonth: '2026-05', vendorGSTIN: VARUN, vendorName: 'Varun Steels', invoiceNo: 'A-1', taxableValue: 10 });
    }
  });
  await page.evaluate(() => go('gstreconcile'));
  await openNewManual(page);
  assert.equal(await page.textContent('#mbHint'), 'Type or select a saved supplier GSTIN.');
  await page.fill('#mbGstin', ' 27aaacv 1111a1z5');
  assert.equal(await page.inputValue('#mbGstin'), VARUN);
  assert.equal(await page.inputValue('#mbName'), 'Varun Steels');
  assert.equal(await page.textContent('#mbHint'), 'Saved supplier found: Varun Steels');
  await page.fill('#mbGstin', '27AAACV9999A1Z5');
  assert.equal(await page.textContent('#mbHint'), 'New supplier. The name will be saved after this bill is saved.');

  const cases = [
    // taxable, CGST → SGST, round-off, total
    ['1000.40', '', '', '-0.40', '1000.00'],
    ['1000.50', '', '', '0.50', '1001.00'],
    ['1000', '90.25', '90.25', '0.50', '1181.00'],
    ['999.99', '0.01', '0.01', '-0.01', '1000.00']
  ];
  for (const [taxable, cgst, sgst, round, total] of cases) {
    await page.fill('#mbCgst', cgst);
    await page.fill('#mbTaxable', taxable);
    assert.deepEqual([await page.inputValue('#mbSgst'), await page.inputValue('#mbRound'), await page.inputValue('#mbTotal')],
      [sgst || '0.00', round, total], `taxable ${taxable}, CGST ${cgst}`);
  }
  assert.deepEqual(await page.$$eval('#mbSgst, #mbRound, #mbTotal', (xs) => xs.map((x) => x.readOnly)), [true, true, true]);
  await page.uncheck('#mbAutoRound');
  assert.equal(await page.$eval('#mbRound', (x) => x.readOnly), false);
  await page.fill('#mbRound', '0.30');
  assert.equal(await page.inputValue('#mbTotal'), '1000.31');
  await page.fill('#mbInvoice', 'INV-1');
  await page.fill('#mbMonth', '2026-06');
  await screenshot(page, 'gst-entry-form-1366');
  await clickForToast(page, '[data-act="audEntrySave"]:not([data-more])', 'Manual bill saved');
  const saved = await page.evaluate(() => state.audit.manualBills[0]);
  assert.deepEqual([saved.sgst, saved.roundOff, saved.totalValue, saved.vendorGSTIN], [0.01, 0.3, 1000.31, '27AAACV9999A1Z5']);
  assert.deepEqual(b.errors, []);
});

// The signed-in user's (the Super Admin, user 1) draft of a manual bill.
const DRAFT_KEY = 'qmk_gst_draft:1:manual:1:2026-27';

// This user's drafts on the server once settled() holds (draft uploads run
// beside the page), waiting at most a minute.
async function serverDrafts(server, token, settled) {
  let drafts = [];
  for (let i = 0; i < 600; i++) {
    drafts = (await auditState(server, token)).gstEntryDrafts;
    if (settled(drafts)) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return drafts;
}

test('a draft lives through closing and reopening and goes once its bill is saved', async (t) => {
  const { server, token, page, b } = await workspace(t);

  // Left empty, a closed form keeps no draft.
  await openNewManual(page);
  assert.equal(await page.textContent('#mbDraftStatus'), 'Autosave is on');
  await page.click('.modal [data-close-modal]');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY), null);
  assert.equal(await page.$('.draft-banner'), null);

  await openNewManual(page);
  await page.fill('#mbInvoice', 'INV-9');
  await page.fill('#mbName', 'Prakash Paper');
  await page.waitForFunction(() => /^Draft saved locally • /.test(document.getElementById('mbDraftStatus').textContent));
  await page.fill('#mbTaxable', '250');
  await page.click('.modal-head [data-close-modal]');
  await page.waitForSelector('.draft-banner');
  assert.match(await page.textContent('.draft-banner'), /^Unsaved autosaved draft available\.Manual \/ Physical Bill INV-9/);
  assert.equal(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY)).taxableValue, '250');
  const onServer = async (settled) => (await serverDrafts(server, token, settled))
    .map((d) => [d.kind, d.gstUnitId, d.financialYear, d.payload.invoiceNo, d.payload.taxableValue]);
  // The draft typed before the amount may reach the server first.
  assert.deepEqual(await onServer((ds) => ds.some((d) => d.payload.taxableValue === '250')),
    [['manual', 1, '2026-27', 'INV-9', '250']]);

  await page.reload();
  await page.waitForSelector('#sidebar');
  await page.evaluate(() => go('gstreconcile'));
  await page.click('[data-act="audDraftResume"][data-kind="manual"]');
  await dialogFocused(page);
  assert.equal(await page.textContent('#mbDraftStatus'), 'Autosaved draft restored');
  assert.deepEqual([await page.inputValue('#mbInvoice'), await page.inputValue('#mbName'), await page.inputValue('#mbTaxable')],
    ['INV-9', 'Prakash Paper', '250']);
  await clickForToast(page, '[data-act="audEntrySave"]:not([data-more])', 'Manual bill saved');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY), null);
  assert.deepEqual(await onServer((ds) => !ds.length), []);
  assert.equal(await page.$('.draft-banner'), null);
  assert.equal((await auditState(server, token)).manualBills.length, 1);

  // Discard Draft removes it everywhere as well.
  await openNewManual(page);
  await page.fill('#mbInvoice', 'INV-10');
  await page.click('[data-act="audDraftNow"]');
  await expectToast(page, 'Draft saved locally');
  await clickForToast(page, '[data-act="audDraftDiscard"]', 'Draft discarded');
  assert.equal(await page.$('.modal-layer'), null);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY), null);
  assert.deepEqual(await onServer((ds) => !ds.length), []);
  assert.deepEqual(b.errors, []);
});

test('drafts belong to their user: two users in turn on one browser', async (t) => {
  const { server, token, page, b } = await workspace(t);
  await apiSave(server, token, 'users',
    { fullName: 'Ravi Kumar', username: 'ravi', password: ROLE_PASSWORD, role: 'Accounts', active: true });
  const localDrafts = () => page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('qmk_gst_draft:')));

  await openNewManual(page);
  await page.fill('#mbInvoice', 'ASHA-1');
  await page.waitForFunction(() => /^Draft saved locally • /.test(document.getElementById('mbDraftStatus').textContent));
  await page.click('.modal-head [data-close-modal]');
  await page.waitForSelector('.draft-banner');
  assert.equal((await serverDrafts(server, token, (ds) => ds.length > 0)).length, 1);
  await page.click('[data-act="logout"]');
  await page.waitForSelector('#loginUser');
  assert.deepEqual(await localDrafts(), [], 'sign-out clears the browser copy');

  await signIn(page, 'ravi', ROLE_PASSWORD);
  await page.evaluate(() => go('gstreconcile'));
  await page.waitForSelector('[data-act="audEntryNew"][data-kind="manual"]');
  assert.equal(await page.$('.draft-banner'), null);
  await openNewManual(page);
  assert.equal(await page.textContent('#mbDraftStatus'), 'Autosave is on');
  assert.equal(await page.inputValue('#mbInvoice'), '');
  await page.click('.modal-head [data-close-modal]');
  await page.click('[data-act="logout"]');
  await page.waitForSelector('#loginUser');

  // Back as the first user, the server still offers her own draft.
  await signIn(page, ADMIN.username, ADMIN.password);
  await page.evaluate(() => go('gstreconcile'));
  await page.waitForSelector('.draft-banner');
  assert.match(await page.textContent('.draft-banner'), /ASHA-1/);
  assert.deepEqual(b.errors, []);
});

test('closing the form that Save & Add Another opened leaves no draft behind', async (t) => {
  const { page, b } = await workspace(t);
  await openNewManual(page);
  await page.fill('#mbInvoice', 'INV-31');
  await page.fill('#mbName', 'Prakash Paper');
  await page.fill('#mbTaxable', '250');
  await clickForToast(page, '[data-act="audEntrySave"][data-more="1"]', 'Manual bill saved');
  await page.waitForFunction(() => {
    const name = document.getElementById('mbName');
    return name && name.value === 'Prakash Paper' && document.getElementById('mbInvoice').value === '';
  });
  await page.click('.modal-head [data-close-modal]');
  await page.waitForSelector('.modal-layer', { state: 'detached' });
  assert.equal(await page.$('.draft-banner'), null);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY), null);
  assert.deepEqual(b.errors, []);
});

test('leaving the page mid-entry leaves the server a copy of the draft', async (t) => {
  const { server, token, page } = await workspace(t);
  await openNewManual(page);
  await page.fill('#mbInvoice', 'TYPED-LAST');
  // Well inside the 500 ms pause: only the page-hide save can send it.
  await page.goto('about:blank');
  const drafts = await serverDrafts(server, token, (ds) => ds.length > 0);
  assert.deepEqual(drafts.map((d) => d.payload.invoiceNo), ['TYPED-LAST']);
});

test('a reopened form takes the newer of the local and the server draft', async (t) => {
  const { server, token, page } = await signedInSession(t, { seed: (s, tk) => auditSave(s, tk, 'gst-units', UNIT) });
  const cases = [
    ['2026-01-01T10:00:00.000Z', '2026-01-02T10:00:00.000Z', 'LOCAL'],
    ['2026-01-03T10:00:00.000Z', '2026-01-02T10:00:00.000Z', 'SERVER']
  ];
  for (const [serverAt, localAt, want] of cases) {
    await auditSave(server, token, 'gst-drafts', { gstUnitId: 1, financialYear: '2026-27', kind: 'manual',
      payload: { invoiceNo: 'SERVER', savedAt: serverAt } });
    await page.evaluate(async ([k, at]) => {
      localStorage.setItem(k, JSON.stringify({ gstUnitId: 1, invoiceNo: 'LOCAL', savedAt: at }));
      await refreshSilent();
      go('gstreconcile');
    }, [DRAFT_KEY, localAt]);
    await openNewManual(page);
    assert.equal(await page.inputValue('#mbInvoice'), want, `server ${serverAt}, local ${localAt}`);
    await page.click('[data-act="audDraftDiscard"]');
    await page.waitForSelector('.modal-layer', { state: 'detached' });
    await serverDrafts(server, token, (ds) => !ds.length);
  }
});

test('the financial-year dialog proposes the year after the highest active one', async (t) => {
  const { server, token, page, b } = await signedInSession(t, { seed: (s, tk) => auditSave(s, tk, 'gst-units', UNIT) });
  const years = (await auditState(server, token)).financialYears;
  const last = years.find((y) => y.name === '2028-29');
  await auditSave(server, token, 'financial-years', { id: last.id, name: '2028-29', active: false });
  await page.evaluate(async () => { await refreshSilent(); go('gstreconcile'); });
  await page.click('[data-act="audAddFY"]');
  await dialogFocused(page);
  assert.equal(await page.textContent('.modal-head h3'), 'Add Financial Year');
  assert.equal(await page.inputValue('#fyName'), '2028-29');
  await clickForToast(page, '[data-act="audFYSave"]', 'This financial year already exists', 'error');
  await page.fill('#fyName', '2029-30');
  await page.selectOption('#fyDefault', 'Yes');
  await clickForToast(page, '[data-act="audFYSave"]', 'Financial year added');
  assert.equal(await page.inputValue('#gstSelFY'), '2029-30');
  assert.match(await page.textContent('#gstSelFY option:checked'), /^2029-30 — Default$/);
  assert.equal(await page.evaluate(() => localStorage.getItem('qmk_gst_reconcile_fy')), '2029-30');
  assert.deepEqual(b.errors, []);
});

test('vendor names, draft chips and profile warnings from outside stay text', async (t) => {
  const hostile = '<img src=x onerror="window.__pwned=1">';
  const { page, b } = await signedInSession(t, {
    seed: async (s, tk) => {
      await auditSave(s, tk, 'gst-units', UNIT);
      await auditSave(s, tk, 'purchase-bills', { gstUnitId: 1, bookMonth: '2026-05', vendorGSTIN: VARUN, vendorName: hostile + 'Varun', invoiceNo: hostile, taxableValue: 100, cgst: 9, sgst: 9 });
    }
  });
  await page.evaluate((h) => {
    localStorage.setItem('qmk_gst_draft:1:tally:1:2026-27', JSON.stringify({ gstUnitId: 1, invoiceNo: h, savedAt: new Date().toISOString() }));
    state.audit.gstUnits[0].profileWarning = h + 'Legacy GSTIN in vouchers';
    go('gstreconcile');
  }, hostile);
  assert.ok((await page.textContent('.draft-chip')).includes(hostile));
  assert.ok((await page.textContent('.notice.warn')).includes(hostile + 'Legacy GSTIN in vouchers'));
  assert.ok((await page.textContent('#gstTally tbody')).includes(hostile + 'Varun'));
  await page.click('[data-act="audVendorMessage"]');
  await page.waitForSelector('#vendorMsg');
  assert.ok((await page.inputValue('#vendorMsg')).startsWith(`Dear ${hostile}Varun,`));
  await page.click('.modal [data-close-modal]');
  await page.click('[data-act="audEntryNew"][data-kind="manual"]');
  await page.waitForSelector('#mbNameList', { state: 'attached' });
  assert.deepEqual(await page.$$eval('#mbNameList option', (os) => os.map((o) => o.value)), [hostile + 'Varun']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(b.errors, []);
});

test('the autosave switch: off removes the draft and is remembered, on saves again', async (t) => {
  const { server, token, page } = await workspace(t);
  await openNewManual(page);
  await page.fill('#mbInvoice', 'INV-20');
  await page.waitForFunction(() => /^Draft saved locally/.test(document.getElementById('mbDraftStatus').textContent));
  await page.uncheck('#mbAutosave');
  assert.equal(await page.textContent('#mbDraftStatus'), 'Autosave is off');
  assert.equal(await page.evaluate((k) => [localStorage.getItem(k), localStorage.getItem('qmk_gst_draft_autosave')], DRAFT_KEY)
    .then((x) => x.join()), ',false');
  await page.fill('#mbNotes', 'typed while off');
  // An edit with autosave on marks the form "Saving draft…" at once and
  // saves it half a second later; with it off nothing is marked.
  assert.equal(await page.textContent('#mbDraftStatus'), 'Autosave is off');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY), null);
  await page.click('.modal-head [data-close-modal]');
  assert.equal(await page.$('.draft-banner'), null);
  assert.deepEqual(await serverDrafts(server, token, (ds) => !ds.length), []);

  await openNewManual(page);
  assert.equal(await page.isChecked('#mbAutosave'), false);
  assert.equal(await page.textContent('#mbDraftStatus'), 'Autosave is off');
  await page.fill('#mbInvoice', 'INV-21');
  await page.check('#mbAutosave');
  await page.waitForFunction(() => /^Draft saved locally/.test(document.getElementById('mbDraftStatus').textContent));
  assert.equal(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY)).invoiceNo, 'INV-21');
});

test('a long register draws its first rows and more on request', async (t) => {
  const { page } = await signedInSession(t, { seed: (s, tk) => auditSave(s, tk, 'gst-units', UNIT) });
  const counts = () => page.$$eval('#gstTally tbody tr', (rows) => rows.length);
  await page.evaluate(() => {
    state.audit.purchaseBills = Array.from({ length: 450 }, (_, i) => ({ id: i + 1, gstUnitId: 1, bookMonth: '2026-05',
      invoiceNo: 'P-' + (i + 1), totalValue: 100, matchStatus: 'Missing in GSTR-2B', cgst: 9, sgst: 9 }));
    go('gstreconcile');
  });
  assert.equal(await counts(), 200);
  assert.equal(await page.textContent('#gstTally .more-rows span'), '200 of 450 shown');
  // The figures count every bill, drawn or not.
  assert.equal(await page.textContent('.audit-stats .stat-box:nth-child(3) .stat-value'), '450');
  await page.click('#gstTally [data-act="moreRows"]');
  assert.equal(await counts(), 400);
  await page.click('#gstTally [data-act="moreRows"]');
  assert.equal(await counts(), 450);
  assert.equal(await page.$('#gstTally .more-rows'), null);
  await page.selectOption('#gstSelFY', '2025-26');
  await page.selectOption('#gstSelFY', '2026-27');
  assert.equal(await counts(), 200);
});

test('in Hindi the workspace, its form and its hints are Hindi while values stay as typed', async (t) => {
  const server = await seededServer({ change: (store) => { store.company.language = 'Hindi'; } });
  t.after(() => server.stop());
  const token = await loginToken(server);
  await auditSave(server, token, 'gst-units', UNIT);
  const b = await openBrowser();
  t.after(() => b.close());
  const { page } = b;
  await enterSignedIn(page, server, ADMIN.username, ADMIN.password);
  await page.evaluate(() => go('gstreconcile'));
  assert.equal(await page.textContent('.page-head h2'), 'GST त्रि-स्तरीय मिलान');
  assert.equal(await page.textContent('.audit-stats .stat-label'), 'मैनुअल बिल • 2026-27');
  assert.equal(await page.textContent('.audit-stats .stat-box:nth-child(3) .stat-note'), '₹0.00');
  await openNewManual(page);
  assert.equal(await page.textContent('.modal-head h3'), 'मैनुअल / भौतिक बिल जोड़ें');
  await page.fill('#mbGstin', '27AAACV9999A1Z5');
  assert.equal(await page.textContent('#mbHint'), 'नया सप्लायर। यह बिल सेव होने पर नाम सेव होगा।');
  await page.fill('#mbInvoice', 'Pending');
  assert.equal(await page.inputValue('#mbInvoice'), 'Pending');
  assert.deepEqual(b.errors, []);
});
