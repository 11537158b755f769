// The dashboard, the Issue Centre and the reports page, drawn from a store
// with dated records and from module states served by the test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  ADMIN, ROLE_PASSWORD, apiCall, expectToast, fakeModuleStates, localDate, loginToken, openBrowser, seededServer, enterSignedIn,
  wholeDaysUntil
} from './helpers.mjs';

// Ten in the morning, 15 April 2026, in India: 04:30 UTC. Days are counted
// as the wall calendar counts them, from today's local date.
const NOW = new Date('2026-04-15T10:00:00+05:30');

const certificates = [
  { id: 1, name: 'Fire NOC', expiryDate: '2026-04-15' },          // today: amber, 0 days
  { id: 2, name: 'Factory Licence', expiryDate: '2026-04-14' },   // yesterday: red, 1 day ago
  { id: 3, name: 'Trade Licence', expiryDate: '2026-05-16' },     // 31 days: Active, none
  { id: 4, name: 'Shop Act', expiryDate: '' },                    // no date: none
  { id: 5, name: 'Pollution Consent', expiryDate: '2026-05-15' }, // 30 days: amber
  { id: 6, name: 'Boiler Permit', expiryDate: '15/05/2026' },     // unreadable: none
  // Record text is shown as text, never as markup.
  { id: 7, name: '<img src=x onerror="window.pwned=1">', expiryDate: '2026-05-01' }
];
const documents = [
  { id: 1, refNumber: 'LTR/2026/00001', subject: 'Lease renewal', status: 'Pending', followUpDate: '2026-04-22' }, // 7 days
  { id: 2, refNumber: 'LTR/2026/00002', subject: 'Water board', status: 'Pending', followUpDate: '2026-04-23' },   // 8 days
  { id: 3, refNumber: 'LTR/2026/00003', subject: 'Bank mandate', status: 'Replied', followUpDate: '2026-04-16' },
  { id: 4, refNumber: 'LTR/2026/00004', subject: 'GST notice reply', status: 'Pending', followUpDate: '2026-04-10' }, // overdue
  { id: 5, refNumber: 'LTR/2026/00005', subject: 'Lower case', status: 'pending', followUpDate: '2026-04-16' },
  { id: 6, refNumber: 'LTR/2026/00006', subject: 'No date', status: 'Pending', followUpDate: '' }
];
const dispatches = [
  { id: 1, dispatchNo: 'DSP/2026/00001', partyName: 'Mehta Steel', destination: 'Nashik', status: 'Dispatched', expectedDelivery: '2026-04-13' },
  { id: 2, dispatchNo: 'DSP/2026/00002', partyName: 'Rao & Sons', destination: 'Satara', status: 'Delivered', expectedDelivery: '2026-04-13' },
  { id: 3, dispatchNo: 'DSP/2026/00003', partyName: '', destination: 'Nagpur', status: 'Pending', expectedDelivery: '2026-04-18' }, // 3 days
  { id: 4, dispatchNo: 'DSP/2026/00004', partyName: 'Far Away', destination: 'Goa', status: 'Pending', expectedDelivery: '2026-04-19' },   // 4 days
  // Due the same day as the expired certificate: record order keeps the certificate first.
  { id: 5, dispatchNo: 'DSP/2026/00005', partyName: 'Same Day Traders', destination: 'Pune', status: 'In Transit', expectedDelivery: '2026-04-14' }
];
const employeeExits = [
  { id: 1, employeeId: 1, status: 'Open' },
  { id: 2, employeeId: 2, status: 'Closed' },
  { id: 3, employeeId: 3, status: 'Cancelled' },
  { id: 4, employeeId: 4, status: 'Clearance Pending' }
];

function moduleStates() {
  return {
    audit: {
      gstUnits: [{ id: 1 }, { id: 2 }],
      stats: { missing2B: 3, missingTax: 12345.5, notInBooks: 0, tdsIssues: 1, tdsDifference: 250, bankPending: 4, leavePending: 2 }
    },
    vault: {
      stats: { total: 41, openAlerts: 2, expiring: 5 },
      alerts: [
        { status: 'Open', severity: 'Critical', title: 'Fire NOC scan missing', detail: 'Upload the renewed certificate.', documentId: 9 },
        { status: 'Resolved', severity: 'Critical', title: 'Old alert', detail: 'Done.', documentId: 3 },
        { status: 'Open', severity: 'Warning', title: 'EPFO challan for March not filed', detail: 'Monthly rule due on the 15th.', documentId: 0 }
      ]
    },
    enterprise: { stats: { purchaseInvoices: 12, gstIssues: 0, documents: 30, manualReview: 4, letters: 17, expired: 2, expiring: 3 } }
  };
}

// [dot, title, detail, page it opens], in the order of the list.
const EXPECTED = [
  ['red', 'Letter follow-up: LTR/2026/00004', 'GST notice reply — due 10 Apr 2026', 'documents'],
  ['red', 'Dispatch pending: DSP/2026/00001', 'Mehta Steel — expected 13 Apr 2026', 'dispatches'],
  ['red', 'Certificate expired: Factory Licence', 'Expired 1 day(s) ago — 14 Apr 2026', 'certificates'],
  ['red', 'Dispatch pending: DSP/2026/00005', 'Same Day Traders — expected 14 Apr 2026', 'dispatches'],
  ['amber', 'Renewal due: Fire NOC', '0 day(s) remaining — 15 Apr 2026', 'certificates'],
  ['amber', 'Dispatch pending: DSP/2026/00003', 'Nagpur — expected 18 Apr 2026', 'dispatches'],
  ['amber', 'Letter follow-up: LTR/2026/00001', 'Lease renewal — due 22 Apr 2026', 'documents'],
  ['amber', 'Renewal due: <img src=x onerror="window.pwned=1">', '16 day(s) remaining — 01 May 2026', 'certificates'],
  ['amber', 'Renewal due: Pollution Consent', '30 day(s) remaining — 15 May 2026', 'certificates'],
  ['red', '3 purchase bill(s) missing in GSTR-2B', 'Potential GST input pending: ₹12,345.50', 'gstreconcile'],
  ['red', '1 TDS deposit matching issue(s)', 'Difference under review: ₹250.00', 'tds'],
  ['amber', '4 bank transaction(s) pending verification', 'Party, ledger and voucher mapping required.', 'bankaudit'],
  ['amber', '2 leave request(s) pending', 'Approval or rejection required.', 'leaves'],
  ['red', 'Fire NOC scan missing', 'Upload the renewed certificate.', 'vault'],
  ['amber', 'EPFO challan for March not filed', 'Monthly rule due on the 15th.', 'automation'],
  ['amber', '2 employee exit case(s) pending', 'Complete clearance, full-and-final settlement and issue exit letters.', 'employeeexit']
];

async function alertRows(page, scope) {
  return page.$$eval(`${scope} .alert-row`, (rows) => rows.map((r) => [
    r.querySelector('.alert-dot').classList.contains('red') ? 'red' : 'amber',
    r.querySelector('.alert-title').textContent,
    r.querySelector('.alert-detail').textContent,
    r.querySelector('button').dataset.go
  ]));
}

async function statBoxes(page, scope) {
  return page.$$eval(`${scope} .stat-box`, (boxes) => boxes.map((b) => [
    b.querySelector('.stat-label').textContent, b.querySelector('.stat-value').textContent,
    b.querySelector('.stat-note').textContent, b.className.replace('stat-box', '').trim()
  ]));
}

const STORE_USER = { username: 'storekeeper', fullName: 'Store Keeper', role: 'Store / Dispatch' };

async function fixtureServer() {
  return seededServer({
    users: [STORE_USER],
    change: (store) => Object.assign(store, { certificates, documents, dispatches, employeeExits })
  });
}

async function openAt(server, states, user = ADMIN) {
  const b = await openBrowser();
  await b.page.clock.install({ time: NOW });
  await fakeModuleStates(b.page, states);
  await enterSignedIn(b.page, server, user.username, user.password);
  return b;
}

test('alerts: order, colours and texts, the bell, the Issue Centre and Recheck All', async (t) => {
  const server = await fixtureServer();
  const states = moduleStates();
  const b = await openAt(server, states);
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;

  assert.equal(await page.textContent('#bellCount'), String(EXPECTED.length));
  // The dashboard lists the first twelve.
  assert.deepEqual(await alertRows(page, '#priorityIssues'), EXPECTED.slice(0, 12));
  assert.deepEqual(await page.$$eval('#priorityIssues .alert-row button', (b) => [...new Set(b.map((x) => x.textContent))]), ['Open']);
  assert.deepEqual(await statBoxes(page, '#content'), [
    ['Vault Documents', '41', 'Certificates, bills and records', ''],
    ['Vault Alerts', '2', 'Expiry and missing files', 'red'],
    // The tracker's certificates due, not the vault's figure of 5.
    ['Expiring Certificates', '4', 'Within alert window', 'amber'],
    ['GST Missing in 2B', '3', '₹12,345.50', 'red'],
    ['TDS Issues', '1', '₹250.00', 'red'],
    ['Bank Pending', '4', 'Verification required', 'amber'],
    ['Purchase Invoice OCR', '12', '0 GST issue(s)', 'green'],
    ['Versioned Documents', '30', '4 manual review', 'amber'],
    ['Correspondence', '17', 'Inward + outward', 'blue'],
    ['Document Expiry', '5', '2 expired', 'red']
  ]);

  await page.click('#priorityIssues [data-go="notifications"]');
  assert.equal(await page.textContent('#content h2'), 'Issue Centre');
  assert.deepEqual(await alertRows(page, '#issueList'), EXPECTED);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.deepEqual(await page.$$eval('#issueList .alert-row button', (b) => [...new Set(b.map((x) => x.textContent))]), ['Fix / Review']);

  // Recheck All reads the states again.
  states.audit.stats = {};
  states.vault = undefined;
  await page.click('text=↻ Recheck All');
  await expectToast(page, 'Data refreshed');
  const left = EXPECTED.filter((a) => !['gstreconcile', 'tds', 'bankaudit', 'leaves', 'vault', 'automation'].includes(a[3]));
  assert.deepEqual(await alertRows(page, '#issueList'), left);
  assert.equal(await page.textContent('#bellCount'), String(left.length));

  // An alert opens its page; the page's own access rule still applies.
  await page.click('#issueList .alert-row:has-text("Dispatch pending: DSP/2026/00001") button');
  assert.equal(await page.textContent('#pageTitle'), 'Shipping & Dispatch');
  assert.deepEqual(b.errors, []);
});

test("one date, one day count: the vault's alert, the tracker's alert, its status and the tile", async (t) => {
  const date = localDate(12);
  const server = await seededServer({
    change: (store) => { store.certificates = [{ id: 1, name: 'Fire NOC', expiryDate: date, status: 'Active' }]; },
    vault: (store) => {
      store.documents = [{ id: 1, category: 'Certificates & Licences', title: 'Fire NOC scan', expiryDate: date, status: 'Stored' }];
    }
  });
  const days = wholeDaysUntil(date);
  const token = await loginToken(server);
  assert.equal((await apiCall(server, '/api/vault/run-automation', { method: 'POST', token })).status, 200);
  // The real clock on both sides, as in use.
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await enterSignedIn(page, server, ADMIN.username, ADMIN.password);
  if (wholeDaysUntil(date) !== days) return t.skip('the count turned while the test ran');
  const tile = await page.$$eval('#content .stat-box', (boxes) => boxes.map((x) => [
    x.querySelector('.stat-label').textContent, x.querySelector('.stat-value').textContent]));
  assert.deepEqual(tile.find((x) => x[0] === 'Expiring Certificates'), ['Expiring Certificates', '1']);
  await page.click('#topbar .bell');
  const details = await page.$$eval('#issueList .alert-detail', (n) => n.map((x) => x.textContent));
  // The default monthly rules add their own alerts; the two dated ones count alike.
  const counted = details.map((d) => /(-?\d+) day\(s\) remaining/.exec(d)).filter(Boolean).map((m) => Number(m[1]));
  assert.deepEqual(counted, [days, days], details.join(' | '));
  await page.click('#sideNav [data-go="certificates"]');
  assert.equal(await page.textContent('#content tbody tr td:nth-child(5)'), 'Expiring Soon');
  assert.deepEqual(b.errors, []);
});

test('no open issue: an empty store and zero figures', async (t) => {
  const server = await seededServer();
  const b = await openAt(server, { audit: { stats: { missing2B: 0, missingTax: 0 } }, vault: { stats: {}, alerts: null } });
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  assert.equal(await page.textContent('#bellCount'), '0');
  assert.equal(await page.textContent('#priorityIssues .empty-text'), 'No pending issue.');
  // Figures of a module this build lacks (here the enterprise) count as 0.
  assert.deepEqual((await statBoxes(page, '#content')).map((x) => x[1]), ['0', '0', '0', '0', '0', '0', '0', '0', '0', '0']);
  await page.click('#topbar .bell');
  assert.equal(await page.textContent('#issueList .empty-text'), 'No pending issue.');
  assert.deepEqual(b.errors, []);
});

const REPORTS = {
  audit: ['letters', 'gst-reconciliation', 'tds', 'tds-receivable', 'bank', 'leaves'],
  office: ['documents', 'certificates', 'employees', 'attendance', 'payroll', 'dispatches']
};

test('reports: twelve downloads with every module off; Store / Dispatch gets those its pages show', async (t) => {
  const switches = ['enableDocuments', 'enableCertificates', 'enableGSTAudit', 'enableTDS', 'enableBank', 'enableEmployees',
    'enableAttendance', 'enableLeave', 'enablePayroll', 'enableDispatch'];
  const server = await seededServer({
    users: [STORE_USER],
    change: (store) => {
      Object.assign(store, { certificates, documents, dispatches, employeeExits });
      for (const k of switches) store.settings[k] = false;
      store.employees = [{ id: 1, name: 'A', status: 'Active' }, { id: 2, name: 'B', status: 'Resigned' }, { id: 3, name: 'C', status: 'Active' }];
      store.payroll = [{ id: 1, employeeId: 1, month: '2026-03', netPay: 25000.5 }, { id: 2, employeeId: 3, month: '2026-03', netPay: 18000 }];
    }
  });
  const states = moduleStates();
  const b = await openAt(server, states);
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;

  // The audit export routes, not built yet, are answered by the test with a
  // CSV naming the route and whether a token came with it; the office
  // exports are the server's own.
  const asked = [];
  await page.route(/\/api\/audit\/export\//, (route) => {
    const url = new URL(route.request().url());
    const auth = route.request().headers().authorization || '';
    asked.push(url.pathname + url.search);
    if (url.pathname.endsWith('/bank')) {
      return route.fulfill({ status: 403, contentType: 'application/json', body: '{"error":"Bank sheet is not ready"}' });
    }
    return route.fulfill({ status: 200, contentType: 'text/csv', body: '\ufeffRoute,Auth\n' + url.pathname + ',' + (auth.startsWith('Bearer ') ? 'yes' : 'no') + '\n' });
  });

  await page.click('#sideNav [data-go="reports"]');
  assert.deepEqual(await statBoxes(page, '#content'), [
    ['GST Companies', '2', 'Registrations', ''],
    ['Active Employees', '2', 'Employee master', ''],
    ['Bank Pending', '4', 'Verification', ''],
    ['Net Payroll', '₹43,000.50', 'All records', '']
  ]);
  const buttons = await page.$$eval('#content [data-kind]', (bs) => bs.map((x) => [x.dataset.act, x.dataset.kind, x.textContent]));
  assert.deepEqual(buttons, [
    ...REPORTS.audit.map((k) => ['auditReport', k, 'Download CSV']),
    ...REPORTS.office.map((k) => ['officeReport', k, 'Download CSV'])
  ]);

  const OFFICE_HEADS = {
    documents: 'Reference No,Date,Category', certificates: 'Certificate,Number,Type', employees: 'Code,Name,Designation',
    attendance: 'Date,Employee ID,Status', payroll: 'Month,Employee ID,Payable Days', dispatches: 'Dispatch No,Date,Party'
  };
  for (const [act, kinds] of [['auditReport', REPORTS.audit], ['officeReport', REPORTS.office]]) {
    // Chromium stops a page's downloads without a click of their own after ten.
    await page.reload();
    await page.click('#sideNav [data-go="reports"]');
    for (const kind of kinds) {
      if (kind === 'bank') continue;
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.click(`#content [data-act="${act}"][data-kind="${kind}"]`)
      ]);
      assert.equal(download.suggestedFilename(), `${kind}_2026-04-15.csv`);
      const text = fs.readFileSync(await download.path()).toString('utf8');
      if (act === 'auditReport') assert.equal(text, '\ufeffRoute,Auth\n/api/audit/export/' + kind + ',yes\n');
      else assert.ok(text.startsWith('\ufeff' + OFFICE_HEADS[kind]), `${kind}: ${text.slice(0, 40)}`);
    }
  }
  // Audit downloads ask without unit or year.
  assert.ok(asked.every((a) => !a.includes('?')), asked.join(' '));

  await page.click('#content [data-act="auditReport"][data-kind="bank"]');
  await expectToast(page, 'Bank sheet is not ready', 'error');

  assert.deepEqual(b.errors, []);

  // Store / Dispatch is offered only the dispatch register, the server
  // refuses it the rest, and the bell and the Issue Centre hold only the
  // alerts of its own pages.
  const store = await openAt(server, states, { username: STORE_USER.username, password: ROLE_PASSWORD });
  t.after(() => store.close());
  await store.page.click('#sideNav [data-go="reports"]');
  assert.deepEqual(await store.page.$$eval('#content [data-kind]', (bs) => bs.map((x) => [x.dataset.act, x.dataset.kind])),
    [['officeReport', 'dispatches']]);
  assert.deepEqual(await store.page.evaluate(async () => {
    const statuses = [];
    for (const kind of ['dispatches', 'payroll']) statuses.push((await fetchWithAuth('/api/export/' + kind)).status);
    return statuses;
  }), [200, 403]);
  const own = EXPECTED.filter((a) => a[3] === 'dispatches');
  assert.equal(await store.page.textContent('#bellCount'), String(own.length));
  await store.page.click('#topbar .bell');
  assert.deepEqual(await alertRows(store.page, '#issueList'), own);
  assert.equal(await store.page.textContent('#pageTitle'), 'Notifications');
  assert.deepEqual(store.errors, []);
});
