// The document vault pages in the browser: the register with its filter and
// its document, import and scan dialogs, and the compliance automation page
// with its alerts and rules. Each test has a server and data folder of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  ADMIN, PATIENCE, ROLE_PASSWORD, apiCall, clickForToast, clearToast, expectToast, loginToken, openBrowser, openDialog, repoRoot,
  screenshot, seededServer, sidebarEntries, enterSignedIn, startServer, setupCompany, tempDir, localDate
} from './helpers.mjs';

const PDF = path.join(repoRoot, 'tests/fixtures/readers/letter.pdf');
const OTHER_PDF = path.join(repoRoot, 'tests/fixtures/readers/statement.pdf');
const JPEG = path.join(repoRoot, 'tests/fixtures/enterprise/bill-photo.jpg');

const MANAGER = { username: 'meera', fullName: 'Meera Rao', role: 'Management' };
const ACCOUNTANT = { username: 'kiran', fullName: 'Kiran Patil', role: 'Accounts' };

const DOCUMENT_KEYS = ['id', 'category', 'subcategory', 'title', 'documentNo', 'documentDate', 'financialYear',
  'periodMonth', 'partyName', 'partyGSTIN', 'amount', 'issueDate', 'expiryDate', 'dueDate', 'status', 'confidentiality',
  'tags', 'notes', 'attachment', 'originalName', 'folderPath', 'sha256', 'pages', 'extractedText', 'aiSummary', 'aiFlags',
  'source', 'importedAt', 'updatedAt'];

// A stored vault document; updatedAt falls with the id, so the state lists
// the lowest id first.
function vaultDoc(id, fields = {}) {
  const base = Object.fromEntries(DOCUMENT_KEYS.map((k) => [k, k === 'amount' || k === 'pages' ? 0 : '']));
  return {
    ...base, id, category: 'Other Documents', status: 'Stored', confidentiality: 'Internal', source: 'Manual Entry',
    importedAt: '2026-03-02T10:00:00+05:30', updatedAt: `2026-03-02T10:${String(59 - id).padStart(2, '0')}:00+05:30`,
    ...fields
  };
}

// Puts documents (with their files), alerts and batches into a vault store.
function fillVault(dataDir, { documents = [], alerts = [], imports = [], files = {}, lastCheck = '' }) {
  return (store) => {
    store.documents = documents;
    store.alerts = alerts;
    store.imports = imports;
    store.lastCheck = lastCheck;
    // The store as its last check left it: the program's own check at start
    // would add today's alerts.
    store.preferences = { ...store.preferences, dailyAutomation: false };
    store.seq = { ...store.seq, document: documents.length, alert: alerts.length, import: imports.length };
    for (const [name, source] of Object.entries(files)) {
      fs.copyFileSync(source, path.join(dataDir, 'vault_files', name));
    }
  };
}

// A server whose vault holds `vault` ({documents, alerts, imports, files}),
// with a browser signed in as `user` (the Super Admin when not given).
async function vaultSession(t, { vault, user, env, width, height, change } = {}) {
  const server = await seededServer({
    users: user ? [user] : [], env, change,
    vault: vault ? (store, dataDir) => fillVault(dataDir, vault)(store) : undefined
  });
  t.after(() => server.stop());
  return openSignedIn(t, server, user, { width, height });
}

async function openSignedIn(t, server, user, { width, height } = {}) {
  const b = await openBrowser({ width, height });
  t.after(() => b.close());
  const { page } = b;
  await enterSignedIn(page, server, user ? user.username : ADMIN.username, user ? ROLE_PASSWORD : ADMIN.password);
  return { server, page, b };
}

async function vaultStore(server) {
  return JSON.parse(fs.readFileSync(path.join(server.dataDir, 'quillmark_vault_data.json'), 'utf8'));
}

// Column texts of the first table of the page, row by row.
async function column(page, col, table = 0) {
  return page.$$eval('#content .data-table', (tables, [c, i]) => [...tables[i].querySelectorAll('tbody tr')]
    .map((r) => r.children[c]?.innerText.trim() ?? ''), [col, table]);
}

// The bold first lines of the page's first table (document titles, rule names).
async function titles(page, table = 0) {
  return page.$$eval('#content .data-table', (tables, i) => [...tables[i].querySelectorAll('tbody td:first-child .strong')]
    .map((e) => e.textContent), table);
}

// The button texts of each row's actions.
async function rowButtons(page) {
  return page.$$eval('#content tbody .row-actions', (cells) => cells.map((c) => [...c.querySelectorAll('button')]
    .map((x) => x.textContent)));
}

// Every text the toast shows from now on, in order.
async function watchToasts(page) {
  await page.evaluate(() => {
    window.toastsSeen = [];
    const box = document.getElementById('toast');
    new MutationObserver(() => {
      if (box.classList.contains('show')) window.toastsSeen.push(box.textContent);
    }).observe(box, { childList: true, characterData: true, subtree: true, attributes: true });
  });
  return async () => page.evaluate(() => window.toastsSeen.filter((x, i, a) => i === 0 || a[i - 1] !== x));
}

async function acts(page, scope = '#content') {
  return page.$$eval(`${scope} [data-act]`, (els) => [...new Set(els.map((e) => e.getAttribute('data-act')))]);
}

// The API requests the page makes, as "METHOD path?query", from now on.
function recordRequests(page) {
  const seen = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) seen.push({ line: `${r.method()} ${u.pathname}${u.search}`, request: r });
  });
  return seen;
}

/* ------------------------------------------------------------- small ZIP */

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xFFFFFFFF;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

// A ZIP archive of stored (uncompressed) entries: [name, bytes].
function zipOf(entries) {
  const parts = [], central = [];
  let offset = 0;
  for (const [name, bytes] of entries) {
    const n = Buffer.from(name), d = Buffer.from(bytes), crc = crc32(d);
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0); head.writeUInt16LE(20, 4); head.writeUInt16LE(0x21, 12);
    head.writeUInt32LE(crc, 14); head.writeUInt32LE(d.length, 18); head.writeUInt32LE(d.length, 22); head.writeUInt16LE(n.length, 26);
    const dir = Buffer.alloc(46);
    dir.writeUInt32LE(0x02014b50, 0); dir.writeUInt16LE(20, 4); dir.writeUInt16LE(20, 6); dir.writeUInt16LE(0x21, 14);
    dir.writeUInt32LE(crc, 16); dir.writeUInt32LE(d.length, 20); dir.writeUInt32LE(d.length, 24); dir.writeUInt16LE(n.length, 28);
    dir.writeUInt32LE(offset, 42);
    parts.push(head, n, d);
    central.push(dir, n);
    offset += head.length + n.length + d.length;
  }
  const dirBytes = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(entries.length, 8); end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dirBytes.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, dirBytes, end]);
}

/* ----------------------------------------------------------------- tests */

const EXPIRING = localDate(12);

const OFFICE_VAULT = {
  documents: [
    vaultDoc(1, { category: 'Certificates & Licences', subcategory: 'Factory Licence', title: 'Factory Licence 2027',
      documentNo: 'FL/PN/2291', financialYear: '2026-27', expiryDate: EXPIRING, status: 'Expiring Soon',
      attachment: '0123456789abcdef_Factory Licence.pdf', originalName: 'Factory Licence.pdf',
      aiSummary: 'Local AI classified this as Certificates & Licences.', aiFlags: 'Expiry within alert window' }),
    vaultDoc(2, { category: 'Electricity Bills', subcategory: 'Electricity Document', title: 'MSEDCL bill March',
      periodMonth: '2026-03', documentDate: '2026-03-05', partyName: 'MSEDCL', amount: 18450 })
  ],
  alerts: [
    { id: 1, ruleId: 0, documentId: 1, period: '', title: 'Factory Licence 2027 expiry alert',
      detail: `Expiry date ${EXPIRING} (11 day(s) remaining).`, severity: 'Warning', status: 'Open',
      createdAt: '2026-03-02T09:00:00+05:30', resolvedAt: '' },
    { id: 2, ruleId: 2, documentId: 0, period: '2026-02', title: 'EPFO Challan Monthly File missing',
      detail: 'No EPFO Challans document is stored for 2026-02.', severity: 'Warning', status: 'Open',
      createdAt: '2026-03-02T09:00:00+05:30', resolvedAt: '' },
    { id: 3, ruleId: 1, documentId: 0, period: '2026-01', title: 'Electricity Bill Monthly File missing',
      detail: 'resolved', severity: 'Warning', status: 'Resolved', createdAt: '2026-02-02T09:00:00+05:30',
      resolvedAt: '2026-02-10T09:00:00+05:30' }
  ],
  imports: [{ id: 1, fileName: 'office.zip', packName: 'office', totalFiles: 2, imported: 2, duplicates: 0, errors: 0,
    importedBy: 'Asha Menon', importedAt: '2026-03-01T09:00:00+05:30', notes: '' }],
  files: { '0123456789abcdef_Factory Licence.pdf': PDF },
  lastCheck: '2026-03-02T09:00:00+05:30'
};

test('a Management user sees both vault pages read-only and opens what is stored', async (t) => {
  const { page, b } = await vaultSession(t, { vault: OFFICE_VAULT, user: MANAGER });
  const entries = (await sidebarEntries(page)).map((e) => e[2]);
  assert.ok(entries.includes('Archive Document Vault') && entries.includes('Compliance Automation'));

  await page.evaluate(() => go('vault'));
  assert.equal(await page.textContent('#pageTitle'), 'Document Vault & Digital Records');
  assert.equal(await page.textContent('#content h2'), 'Document Vault');
  assert.deepEqual(await page.$$eval('#content .page-head .btn', (els) => els.map((e) => e.textContent)), ['Export Register']);
  assert.deepEqual(await page.$$eval('#content .stat-box', (els) => els.map((e) => [
    e.querySelector('.stat-label').textContent, e.querySelector('.stat-value').textContent,
    e.querySelector('.stat-note').textContent, e.className])), [
    ['Stored Documents', '2', 'All categories', 'stat-box'],
    ['Certificates Expiring', '1', 'Within configured alert days', 'stat-box amber'],
    ['Expired Documents', '0', 'Immediate review', 'stat-box'], // a problem tile is coloured only while there is one
    ['Open Compliance Alerts', '2', 'Automation issues', 'stat-box amber'],
    ['Imported Batches', '1', 'ZIP and data packs', 'stat-box blue']
  ]);
  // Only the file, print and export actions; Open only where a file is stored.
  assert.deepEqual((await acts(page)).sort(), ['vaultClear', 'vaultExport', 'vaultOpen', 'vaultPrint', 'vaultSearch']);
  assert.deepEqual(await rowButtons(page), [['Open', 'Print'], ['Print']]);
  assert.deepEqual(await column(page, 0), ['Factory Licence 2027\nFactory Licence', 'MSEDCL bill March\nElectricity Document']);
  assert.deepEqual(await column(page, 2), ['2026-27', '2026-03']);
  assert.deepEqual(await column(page, 6), ['Review', 'Ready']);
  assert.equal(await page.getAttribute('#content tbody .vault-ai.amber', 'title'), 'Expiry within alert window');
  assert.equal(await page.textContent('#content .table-foot'), 'Showing 2 record(s)');

  // The register downloads under its fixed name.
  const download = page.waitForEvent('download');
  await page.click('#content .page-head [data-act="vaultExport"]');
  assert.equal((await download).suggestedFilename(), 'Document_Vault_Register.csv');

  // The file opens inline in a window of its own.
  const opened = page.context().waitForEvent('page');
  await page.click('#content [data-act="vaultOpen"]');
  assert.match((await opened).url(), /^blob:/);

  await page.evaluate(() => go('automation'));
  assert.equal(await page.textContent('#pageTitle'), 'Compliance Automation & Alerts');
  assert.equal(await page.locator('#content .page-head .btn').count(), 0);
  assert.deepEqual(await page.$$eval('#content .stat-box', (els) => els.map((e) => e.querySelector('.stat-value').textContent)),
    ['2', '4', await page.evaluate(() => dateFmt('2026-03-02T09:00:00+05:30')), '1']);
  assert.deepEqual(await column(page, 4, 0), ['Open Document', 'Missing File']);
  assert.deepEqual(await column(page, 6, 1), ['—', '—', '—', '—']);
  assert.deepEqual(await column(page, 3, 1), ['Day 15', 'Day 15', 'Day 15', 'Day 20']);
  assert.deepEqual(await column(page, 4, 1), ['5 day(s)', '5 day(s)', '5 day(s)', '5 day(s)']);
  assert.deepEqual(await acts(page), ['vaultAlertOpen']);

  // An expiry alert opens its document's file.
  const fromAlert = page.context().waitForEvent('page');
  const fileRequest = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/vault/file/1');
  await page.click('#content [data-act="vaultAlertOpen"]');
  await fileRequest;
  await fromAlert;
  assert.deepEqual(b.errors, []);
});

test('a writer adds a document with its file: the requests in order and the exact body', async (t) => {
  // An older manual entry with the same title, saved in the same second.
  const { server, page, b } = await vaultSession(t, {
    vault: { documents: [vaultDoc(1, { title: 'Fire NOC', category: 'Certificates & Licences', updatedAt: '2099-01-01T00:00:00+05:30' })] },
    user: ACCOUNTANT
  });
  await page.evaluate(() => go('vault'));
  assert.deepEqual((await page.$$eval('#content .page-head .btn', (els) => els.map((e) => e.textContent))),
    ['Import ZIP / Data Pack', 'Scan Document', '+ Add Document']);

  await openDialog(page, '#content [data-act="vaultAdd"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Add Document');
  assert.deepEqual(await Promise.all(['#vdCategory', '#vdStatus', '#vdConfidentiality', '#vdAmount'].map((s) => page.inputValue(s))),
    ['Certificates & Licences', 'Stored', 'Internal', '']);
  assert.deepEqual(await page.$$eval('#vdStatus option', (o) => o.map((x) => x.textContent)),
    ['Stored', 'Active', 'Filed', 'Archived', 'Expiring Soon', 'Expired', 'Pending Review']);
  assert.equal((await page.$$eval('#vdCategory option', (o) => o.map((x) => x.textContent))).length, 12);
  assert.equal(await page.getAttribute('#vdFile', 'accept'), '.pdf,.png,.jpg,.jpeg,.doc,.docx,.xls,.xlsx,.csv,.txt');

  await page.fill('#vdTitle', '  Fire NOC  ');
  await page.fill('#vdSubcategory', 'Fire Safety');
  await page.fill('#vdDocumentNo', 'FIRE/2026/118');
  await page.fill('#vdExpiryDate', '2027-03-31');
  await page.fill('#vdTags', 'fire, certificate');
  await page.setInputFiles('#vdFile', PDF);

  // The save waits until the test lets it through; its button stays disabled meanwhile.
  let release;
  const gate = new Promise((r) => { release = r; });
  await page.route('**/api/vault/save/document', async (route) => { await gate; await route.continue(); });
  const seen = recordRequests(page);
  await clearToast(page);
  await page.click('[data-act="vaultSave"]');
  await page.waitForFunction(() => document.querySelector('[data-act="vaultSave"]').disabled);
  release();
  await expectToast(page, 'Document saved successfully');
  assert.equal(await page.locator('.modal-layer').count(), 0);

  // The file goes to the id the save's reply gave; the states are read once,
  // after the toast.
  for (const end = Date.now() + 60000; seen.length < 7 && Date.now() < end;) await new Promise((r) => setTimeout(r, 20));
  await page.waitForFunction(() => statesAsked === statesStale);
  const lines = seen.map((s) => s.line);
  const states = ['GET /api/audit/state', 'GET /api/enterprise/state', 'GET /api/state', 'GET /api/vault/state'];
  assert.equal(lines[0], 'POST /api/vault/save/document');
  assert.deepEqual(lines.slice(1, 3), ['POST /api/vault/upload?id=2', 'POST /api/vault/analyze/2']);
  assert.deepEqual(lines.slice(3).sort(), states);
  const sent = seen[0].request.postDataJSON();
  assert.deepEqual(Object.keys(sent), DOCUMENT_KEYS);
  assert.deepEqual(sent, {
    id: 0, category: 'Certificates & Licences', subcategory: 'Fire Safety', title: 'Fire NOC', documentNo: 'FIRE/2026/118',
    documentDate: '', financialYear: '', periodMonth: '', partyName: '', partyGSTIN: '', amount: 0, issueDate: '',
    expiryDate: '2027-03-31', dueDate: '', status: 'Stored', confidentiality: 'Internal', tags: 'fire, certificate',
    notes: '', attachment: '', originalName: '', folderPath: '', sha256: '', pages: 0, extractedText: '', aiSummary: '',
    aiFlags: '', source: 'Manual Entry', importedAt: '', updatedAt: ''
  });

  // The file went to the new record, not to the older one of that title.
  const stored = (await vaultStore(server)).documents;
  assert.deepEqual(stored.map((d) => [d.id, d.title, d.originalName]), [[1, 'Fire NOC', ''], [2, 'Fire NOC', 'letter.pdf']]);
  assert.deepEqual(await rowButtons(page), [['Print', 'AI', 'Edit', 'Delete'], ['Open', 'Print', 'AI', 'Edit', 'Delete']]);
  assert.deepEqual(b.errors, []);
});

test('a failed upload still closes the saved document dialog and says why', async (t) => {
  const { server, page } = await vaultSession(t, {});
  await page.evaluate(() => go('vault'));
  await openDialog(page, '#content [data-act="vaultAdd"]');
  await page.fill('#vdTitle', 'Land deed');
  await page.fill('#vdAmount', '2500.5');
  await page.setInputFiles('#vdFile', PDF);
  await page.route('**/api/vault/upload?*', (r) => r.fulfill({ status: 400, contentType: 'application/json', body: '{"error":"file exceeds 100 MB limit"}' }));
  await clickForToast(page, '[data-act="vaultSave"]', 'file exceeds 100 MB limit', 'error');
  assert.equal(await page.locator('.modal-layer').count(), 0);
  const [doc] = (await vaultStore(server)).documents;
  assert.deepEqual([doc.title, doc.amount, doc.attachment], ['Land deed', 2500.5, '']);

  // The server's refusal keeps the dialog open with the typed values.
  await openDialog(page, '#content [data-act="vaultAdd"]');
  await page.fill('#vdTitle', '   ');
  await clickForToast(page, '[data-act="vaultSave"]', 'Category and title are required', 'error');
  assert.equal(await page.locator('.modal-layer').count(), 1);
  assert.equal(await page.isDisabled('[data-act="vaultSave"]'), false);
});

test('editing an imported document keeps its folder and file; review and delete', async (t) => {
  const imported = vaultDoc(1, {
    category: 'Balance Sheets', subcategory: 'Audited Financial Statements', title: 'Balance Sheet FY 2024-25',
    financialYear: '2024-25', status: 'Archived', periodMonth: 'March 2025', attachment: '0123456789abcdef_Balance Sheet.pdf',
    originalName: 'Balance Sheet FY 2024-25.pdf', folderPath: 'Finance/Balance Sheet', sha256: 'ab'.repeat(32), pages: 1,
    extractedText: 'balance sheet text', aiSummary: 'Local AI classified this as Balance Sheets, FY 2024-25.',
    aiFlags: 'Sensitive document', source: 'ZIP Import: office'
  });
  const { server, page, b } = await vaultSession(t, {
    vault: { documents: [imported, vaultDoc(2, { title: 'Old challan' })], files: { [imported.attachment]: PDF } }
  });
  await page.evaluate(() => go('vault'));

  await openDialog(page, '#content tr:has-text("Balance Sheet FY") [data-act="vaultEdit"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Edit Document');
  assert.equal(await page.textContent('.file-current'), 'Current file: Balance Sheet FY 2024-25.pdf');
  assert.match(await page.textContent('.vault-summary'), /^Local AI Summary.*FY 2024-25\.Flags: Sensitive document$/);
  // A stored month the picker cannot hold is kept as text.
  assert.equal(await page.inputValue('#vdPeriodMonth'), 'March 2025');
  await page.fill('#vdNotes', 'Signed copy filed with the bank.');
  const seen = recordRequests(page);
  await clickForToast(page, '[data-act="vaultSave"]', 'Document saved successfully');
  const sent = seen[0].request.postDataJSON();
  assert.deepEqual([sent.id, sent.folderPath, sent.source, sent.periodMonth, sent.amount, sent.attachment],
    [1, 'Finance/Balance Sheet', 'ZIP Import: office', 'March 2025', 0, '']);
  assert.ok(!seen.some((s) => /upload|analyze/.test(s.line)));
  const kept = (await vaultStore(server)).documents.find((d) => d.id === 1);
  assert.deepEqual([kept.notes, kept.folderPath, kept.attachment, kept.sha256, kept.pages, kept.extractedText],
    ['Signed copy filed with the bank.', 'Finance/Balance Sheet', imported.attachment, imported.sha256, 1, 'balance sheet text']);

  // The review's answer decides the toast.
  for (const [flags, message] of [['Sensitive document; Expired', 'AI review completed with flags'], ['', 'AI review completed']]) {
    await page.route('**/api/vault/analyze/1', (r) => r.fulfill({ status: 200, contentType: 'application/json',
      body: JSON.stringify({ ok: true, summary: 'Local AI classified this as Balance Sheets.', flags }) }));
    await clickForToast(page, '#content tr:has-text("Balance Sheet FY") [data-act="vaultAnalyze"]', message);
    await page.unroute('**/api/vault/analyze/1');
  }
  await page.route('**/api/vault/analyze/2', (r) => r.fulfill({ status: 400, contentType: 'application/json', body: '{"error":"Attach a file first"}' }));
  await clickForToast(page, '#content tr:has-text("Old challan") [data-act="vaultAnalyze"]', 'Attach a file first', 'error');

  // Deleting asks first; a refusal sends nothing.
  for (const accept of [false, true]) {
    const asked = page.waitForEvent('dialog');
    await clearToast(page);
    const click = page.click('#content tr:has-text("Balance Sheet FY") [data-act="vaultDelete"]');
    const d = await asked;
    assert.equal(d.message(), 'Delete this document record and its stored file permanently?');
    if (accept) await d.accept(); else await d.dismiss();
    await click;
  }
  await expectToast(page, 'Document deleted');
  assert.deepEqual((await vaultStore(server)).documents.map((d) => d.id), [2]);
  assert.equal(fs.existsSync(path.join(server.dataDir, 'vault_files', imported.attachment)), false);
  assert.deepEqual(await titles(page), ['Old challan']);
  assert.deepEqual(b.errors, []);
});

test('the register filter: its fields, exact periods, and kept across pages until reload', async (t) => {
  const docs = [
    vaultDoc(1, { title: 'Balance Sheet', category: 'Balance Sheets', financialYear: '2024-25', status: 'Archived' }),
    vaultDoc(2, { title: 'EPFO challan April', category: 'EPFO Challans', periodMonth: '2026-04', status: 'Filed' }),
    vaultDoc(3, { title: 'Purchase bill', category: 'GST Purchase Bills', partyGSTIN: '27AAACS1234K1Z5', status: '',
      extractedText: 'hidden words only in the text' }),
    vaultDoc(4, { title: 'Fire NOC', category: 'Certificates & Licences', aiFlags: 'Expiry date not entered', tags: 'fire,noc',
      status: 'Active' })
  ];
  const { page } = await vaultSession(t, { vault: { documents: docs } });
  await page.evaluate(() => go('vault'));
  assert.deepEqual(await page.$$eval('#vaultStatusFilter option', (o) => o.map((x) => x.textContent)),
    ['All Status', 'Active', 'Stored', 'Archived', 'Filed', 'Expiring Soon', 'Expired']);
  assert.equal(await page.$eval('#vaultCategory option', (o) => o.textContent), 'All Categories');

  const cases = [
    [{ period: '2024-25' }, ['Balance Sheet']],
    [{ period: '2026-04' }, ['EPFO challan April']],
    [{ period: '2024' }, []],
    [{ q: 'aaacs1234k' }, ['Purchase bill']],
    [{ q: 'HIDDEN WORDS' }, []],
    [{ q: 'entered' }, ['Fire NOC']],
    [{ q: 'noc', category: 'Certificates & Licences' }, ['Fire NOC']],
    [{ status: 'Stored' }, ['Purchase bill']],
    [{ category: 'EPFO Challans', status: 'Archived' }, []],
    [{ q: '  Balance  ' }, ['Balance Sheet']]
  ];
  for (const [f, want] of cases) {
    await page.click('[data-act="vaultClear"]');
    if (f.q) await page.fill('#vaultQ', f.q);
    if (f.category) await page.selectOption('#vaultCategory', f.category);
    if (f.status) await page.selectOption('#vaultStatusFilter', f.status);
    if (f.period) await page.fill('#vaultPeriod', f.period);
    await page.click('[data-act="vaultSearch"]');
    assert.deepEqual(await titles(page), want, JSON.stringify(f));
  }

  // Enter searches; the four values outlive a page change and a redraw.
  await page.click('[data-act="vaultClear"]');
  await page.fill('#vaultQ', 'FIRE');
  await page.selectOption('#vaultStatusFilter', 'Active');
  await page.press('#vaultQ', 'Enter');
  assert.deepEqual(await page.evaluate(() => vaultFilter), { q: 'fire', category: '', status: 'Active', period: '' });
  await page.evaluate(() => go('automation'));
  await page.evaluate(() => go('vault'));
  await page.evaluate(() => refreshData());
  assert.deepEqual([await page.inputValue('#vaultQ'), await page.inputValue('#vaultStatusFilter')], ['fire', 'Active']);
  assert.deepEqual(await titles(page), ['Fire NOC']);
  await page.reload();
  await page.waitForSelector('#sidebar');
  assert.deepEqual(await page.evaluate(() => vaultFilter), { q: '', category: '', status: '', period: '' });
});

test('a long register draws its first rows, more on request, and starts again on a new filter', async (t) => {
  const docs = Array.from({ length: 450 }, (_, i) => vaultDoc(i + 1, {
    title: `Challan ${i + 1}`, category: i % 3 ? 'EPFO Challans' : 'ESIC Challans',
    updatedAt: `2026-03-02T10:${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}+05:30`
  }));
  const { page } = await vaultSession(t, { vault: { documents: docs } });
  await page.evaluate(() => go('vault'));
  const shown = async () => [await page.$$eval('#content tbody tr', (r) => r.length),
    await page.textContent('#content .table-foot'),
    await page.$eval('#content', (c) => c.querySelector('.more-rows span')?.textContent ?? null)];
  assert.deepEqual(await shown(), [200, 'Showing 450 record(s)', '200 of 450 shown']);
  await page.click('[data-act="moreRows"]');
  assert.deepEqual(await shown(), [400, 'Showing 450 record(s)', '400 of 450 shown']);
  await page.click('[data-act="moreRows"]');
  assert.deepEqual(await shown(), [450, 'Showing 450 record(s)', null]);
  // A redraw under the same filter keeps what was drawn.
  await page.evaluate(() => refreshData());
  assert.equal((await shown())[0], 450);

  await page.selectOption('#vaultCategory', 'EPFO Challans');
  await page.click('[data-act="vaultSearch"]');
  assert.deepEqual(await shown(), [200, 'Showing 300 record(s)', '200 of 300 shown']);
  await page.click('[data-act="moreRows"]');
  assert.deepEqual(await shown(), [300, 'Showing 300 record(s)', null]);
  await page.click('[data-act="vaultClear"]');
  assert.deepEqual(await shown(), [200, 'Showing 450 record(s)', '200 of 450 shown']);
});

test('the import dialog: a pack with its certificate toast, and a failing certificate sync', async (t) => {
  const { server, page, b } = await vaultSession(t, {});
  await page.evaluate(() => go('vault'));
  await openDialog(page, '#content [data-act="vaultImport"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Import Document ZIP / Data Pack');
  assert.equal(await page.getAttribute('#vaultPackFile', 'accept'), '.zip');
  await clickForToast(page, '[data-act="vaultImportPack"]', 'Select a ZIP file', 'error');

  const pack = zipOf([
    ['Certificates/Factory Licence 2027.pdf', fs.readFileSync(PDF)],
    ['EPFO/EPFO Challan 2026-02.pdf', fs.readFileSync(OTHER_PDF)],
    ['setup.exe', Buffer.from('MZ')]
  ]);
  await page.setInputFiles('#vaultPackFile', { name: 'office.zip', mimeType: 'application/zip', buffer: pack });
  const seen = recordRequests(page);
  let toasts = await watchToasts(page);
  await page.click('[data-act="vaultImportPack"]');
  await expectToast(page, '2 documents imported; 1 certificate(s) added to Certificate Tracker');
  assert.deepEqual(await toasts(), ['Import started. Please wait…', '2 documents imported; 1 certificate(s) added to Certificate Tracker']);
  assert.equal(await page.locator('.modal-layer').count(), 0);
  const posts = seen.filter((s) => s.line.startsWith('POST')).map((s) => s.line);
  assert.deepEqual(posts, ['POST /api/vault/import-pack', 'POST /api/certificates/sync-vault']);
  const store = await vaultStore(server);
  assert.deepEqual(store.documents.map((d) => [d.category, d.folderPath]).sort(),
    [['Certificates & Licences', 'Certificates'], ['EPFO Challans', 'EPFO']]);
  const token = await loginToken(server);
  const main = (await apiCall(server, '/api/state', { token })).json;
  assert.deepEqual(main.certificates.map((c) => c.name), ['Factory Licence 2027']);

  // The sync failing still reports the documents, with no certificates.
  await page.route('**/api/certificates/sync-vault', (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"disk full"}' }));
  await openDialog(page, '#content [data-act="vaultImport"]');
  await page.setInputFiles('#vaultPackFile', { name: 'more.zip', mimeType: 'application/zip',
    buffer: zipOf([['Electricity/Power bill 2026-02.txt', Buffer.from('MSEDCL power bill February 2026')]]) });
  toasts = await watchToasts(page);
  await page.click('[data-act="vaultImportPack"]');
  await expectToast(page, '1 documents imported; 0 certificate(s) added to Certificate Tracker');
  assert.deepEqual(await toasts(), ['Import started. Please wait…', '1 documents imported; 0 certificate(s) added to Certificate Tracker']);

  // Entries the pack could not bring in are listed with why; a Mac's own files are no errors.
  await openDialog(page, '#content [data-act="vaultImport"]');
  await page.setInputFiles('#vaultPackFile', { name: 'mac.zip', mimeType: 'application/zip',
    buffer: zipOf([['Letters/Reply.txt', Buffer.from('reply')], ['__MACOSX/Letters/._Reply.txt', Buffer.from('\0\x05')],
      ['../outside.txt', Buffer.from('climbing out')]]) });
  await page.click('[data-act="vaultImportPack"]');
  await expectToast(page, '1 documents imported; 0 certificate(s) added to Certificate Tracker');
  await page.waitForSelector('.modal-head h3:text("Import Problems")');
  assert.deepEqual(await page.$$eval('.modal-layer tbody tr', (rows) => rows.map((r) => r.innerText.split('\t'))),
    [['../outside.txt', 'the name leads outside the pack']]);
  await page.evaluate(() => closeModal());

  // A broken archive leaves the dialog open with the server's message.
  await openDialog(page, '#content [data-act="vaultImport"]');
  await page.setInputFiles('#vaultPackFile', { name: 'broken.zip', mimeType: 'application/zip', buffer: Buffer.from('not a zip') });
  await page.click('[data-act="vaultImportPack"]');
  await expectToast(page, 'ZIP file is invalid', 'error');
  assert.equal(await page.locator('.modal-layer').count(), 1);
  assert.equal(await page.isDisabled('[data-act="vaultImportPack"]'), false);
  assert.deepEqual(b.errors, []);
});

test('the scan dialog stores the page the scanner gives', async (t) => {
  // A stand-in for SANE's scanimage that "scans" a photo of a bill.
  const bin = tempDir('qmk-e2e-scanner-');
  fs.writeFileSync(path.join(bin, 'scanimage'), `#!/bin/sh\ncp '${JPEG}' "$3"\n`, { mode: 0o755 });
  const { server, page, b } = await vaultSession(t, { env: { PATH: `${bin}:${process.env.PATH}` } });
  await page.evaluate(() => go('vault'));
  await openDialog(page, '#content [data-act="vaultScan"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Scan Paper Document');
  // What this system does: scanimage scans at once, no Windows dialog.
  assert.match(await page.textContent('.modal-layer .notice'), /scanned at once/);
  assert.equal(await page.textContent('[data-act="vaultStartScan"]'), 'Scan Now');
  assert.equal(await page.inputValue('#vsCategory'), 'Other Documents');
  assert.equal(await page.getAttribute('#vsTitle', 'placeholder'), 'Scanned document title');
  await page.selectOption('#vsCategory', 'Electricity Bills');
  await page.fill('#vsPeriodMonth', '2026-02');
  await page.fill('#vsTitle', 'Power bill February');
  await page.fill('#vsNotes', 'Paper copy from the mill office');
  const seen = recordRequests(page);
  await clickForToast(page, '[data-act="vaultStartScan"]', 'Scanned document stored successfully');
  const sent = seen[0].request.postDataJSON();
  assert.equal(seen[0].line, 'POST /api/vault/scan');
  assert.deepEqual(Object.keys(sent), DOCUMENT_KEYS);
  const day = await page.evaluate(() => today());
  assert.deepEqual(sent, { ...Object.fromEntries(DOCUMENT_KEYS.map((k) => [k, k === 'id' || k === 'amount' || k === 'pages' ? 0 : ''])),
    category: 'Electricity Bills', subcategory: 'Scanned Document', title: 'Power bill February', documentDate: day,
    periodMonth: '2026-02', status: 'Stored', confidentiality: 'Internal', tags: 'scan', notes: 'Paper copy from the mill office',
    source: 'Windows Scanner' });
  const [doc] = (await vaultStore(server)).documents;
  assert.deepEqual([doc.title, doc.source, doc.sha256.length], ['Power bill February', 'Windows Scanner', 64]);
  assert.deepEqual(await column(page, 0), ['Power bill February\nScanned Document']);
  assert.deepEqual(b.errors, []);
});

// Waits, with a generous ceiling, until `check` holds.
async function eventually(check, what) {
  const until = Date.now() + PATIENCE;
  while (!check()) {
    if (Date.now() > until) throw new Error('never came: ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Whether a process has ended (or only waits to be reaped).
function processEnded(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'Z';
  } catch {
    return true;
  }
}

test('closing the scan dialog gives the scan up: the scanner stops and the next scan runs', async (t) => {
  // A scanner that hangs for a scan begun while `hang` is there.
  const bin = tempDir('qmk-e2e-scanner-');
  const hang = path.join(bin, 'hang'), release = path.join(bin, 'release');
  fs.writeFileSync(path.join(bin, 'scanimage'),
    `#!/bin/sh\n[ -e '${hang}' ] && hung=1\necho $$ >> '${bin}/pids'\n` +
    `if [ -n "$hung" ]; then while [ ! -e '${release}' ]; do sleep 0.05; done; fi\ncp '${JPEG}' "$3"\n`, { mode: 0o755 });
  fs.writeFileSync(hang, '');
  t.after(() => fs.writeFileSync(release, ''));
  const pids = () => (fs.existsSync(path.join(bin, 'pids')) ? fs.readFileSync(path.join(bin, 'pids'), 'utf8').split('\n').filter(Boolean) : []);
  const { server, page, b } = await vaultSession(t, { env: { PATH: `${bin}:${process.env.PATH}` } });
  await page.evaluate(() => go('vault'));
  await openDialog(page, '#content [data-act="vaultScan"]');
  await page.fill('#vsTitle', 'Given up');
  await page.click('[data-act="vaultStartScan"]');
  await eventually(() => pids().length === 1, 'the scanner started');
  fs.unlinkSync(hang);
  await page.click('.modal-layer .modal-close');
  await eventually(() => processEnded(pids()[0]), 'the hung scanner stopped');

  // The user's turn is free again: the next scan is done, and it alone stored.
  await openDialog(page, '#content [data-act="vaultScan"]');
  await page.fill('#vsTitle', 'Scanned after');
  await clickForToast(page, '[data-act="vaultStartScan"]', 'Scanned document stored successfully');
  assert.deepEqual((await vaultStore(server)).documents.map((d) => d.title), ['Scanned after']);
  assert.deepEqual(b.errors, []);
});

test('the rule dialog: defaults, the exact body, Run Check Now and delete', async (t) => {
  const { server, page, b } = await vaultSession(t, { vault: {} });
  page.on('dialog', (d) => d.accept());
  await page.evaluate(() => go('automation'));
  assert.deepEqual(await page.$$eval('#content .page-head .btn', (els) => els.map((e) => e.textContent)), ['Run Check Now', '+ Add Rule']);
  assert.equal(await page.textContent('#content .stat-box:nth-child(3) .stat-value'), 'Never');

  await openDialog(page, '#content [data-act="vaultRuleAdd"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Add Automation Rule');
  assert.deepEqual(await Promise.all(['#vrCategory', '#vrFrequency', '#vrDueDay', '#vrReminderDays', '#vrStatus']
    .map((s) => page.inputValue(s))), ['Electricity Bills', 'Monthly', '15', '5', 'Enabled']);
  assert.deepEqual(await page.$$eval('#vrFrequency option', (o) => o.map((x) => x.textContent)), ['Monthly']);
  await page.fill('#vrName', 'Rent receipt');
  await page.selectOption('#vrCategory', 'Land & Property');
  await page.fill('#vrDueDay', '');
  await page.fill('#vrReminderDays', '');
  await page.selectOption('#vrStatus', 'Disabled');
  await page.fill('#vrNotes', 'Monthly rent receipt of the godown');
  const seen = recordRequests(page);
  await clickForToast(page, '[data-act="vaultRuleSave"]', 'Automation rule saved');
  assert.equal(seen[0].line, 'POST /api/vault/save/rule');
  assert.deepEqual(seen[0].request.postDataJSON(), {
    id: 0, name: 'Rent receipt', category: 'Land & Property', frequency: 'Monthly', dueDay: 0, reminderDays: 0,
    enabled: false, notes: 'Monthly rent receipt of the godown', createdAt: '', updatedAt: ''
  });
  assert.deepEqual(await titles(page, 1), ['Electricity Bill Monthly File', 'EPFO Challan Monthly File',
    'ESIC Challan Monthly File', 'GST Bill PDF Archive', 'Rent receipt']);
  assert.deepEqual((await column(page, 5, 1)).slice(-1), ['Disabled']);

  // Editing shows the stored values (a stored 0 reminder as 5) and keeps the id.
  await openDialog(page, '#content tr:has-text("Rent receipt") [data-act="vaultRuleEdit"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Edit Automation Rule');
  assert.deepEqual(await Promise.all(['#vrName', '#vrDueDay', '#vrReminderDays', '#vrStatus'].map((s) => page.inputValue(s))),
    ['Rent receipt', '15', '5', 'Disabled']);
  await page.fill('#vrDueDay', '7');
  const edit = recordRequests(page);
  await clickForToast(page, '[data-act="vaultRuleSave"]', 'Automation rule saved');
  const body = edit[0].request.postDataJSON();
  assert.deepEqual([body.id, body.dueDay, body.reminderDays], [5, 7, 5]);

  // The check raises the month's missing-file alerts.
  await clickForToast(page, '[data-act="vaultRunAutomation"]', 'Compliance automation check completed');
  const store = await vaultStore(server);
  assert.ok(store.lastCheck);
  assert.equal(await page.textContent('#content .stat-box:nth-child(3) .stat-value'), await page.evaluate((c) => dateFmt(c), store.lastCheck));
  assert.equal((await column(page, 4, 0)).filter((c) => c === 'Missing File').length, store.alerts.filter((a) => a.status === 'Open').length);
  assert.ok(store.alerts.length >= 4);

  await clickForToast(page, '#content tr:has-text("Rent receipt") [data-act="vaultRuleDelete"]', 'Rule deleted');
  assert.deepEqual((await vaultStore(server)).rules.map((r) => r.id), [1, 2, 3, 4]);
  assert.deepEqual(b.errors, []);
});

test('a fresh install draws both pages, and record text stays text', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  await setupCompany(server);
  const { page, b } = await openSignedIn(t, server);
  assert.deepEqual(await page.evaluate(() => [state.vault.documents, state.vault.imports]), [null, null]);
  // The program's check at start has raised the month's missing-file alerts.
  const raised = await page.evaluate(() => state.vault.alerts.map((a) => [a.status, a.documentId, a.severity]));
  assert.deepEqual(raised, Array(4).fill(['Open', 0, 'Warning']));
  for (const key of ['vault', 'automation']) {
    await page.evaluate((k) => go(k), key);
    assert.ok(await page.locator('#content .page-head').count());
  }
  await page.evaluate(() => go('vault'));
  assert.equal(await page.textContent('#content .data-table .empty-text'), 'No records found');
  assert.deepEqual(await page.$$eval('#content .stat-value', (els) => els.map((e) => e.textContent)), ['0', '0', '0', '4', '0']);

  // A hostile title, subcategory and flags are shown as typed, in cells and tooltips.
  const hostile = '<img src=x onerror="window.hacked=1">';
  const token = await loginToken(server);
  const r = await apiCall(server, '/api/vault/save/document', { method: 'POST', token, body: {
    title: hostile, category: 'Other Documents', subcategory: '"><b>sub</b>', aiFlags: '" onmouseover="window.hacked=2'
  } });
  assert.equal(r.status, 200);
  await page.evaluate(() => refreshData());
  assert.equal(await page.locator('#content tbody img, #content tbody b').count(), 0);
  assert.deepEqual(await column(page, 0), [`${hostile}\n"><b>sub</b>`]);
  assert.equal(await page.getAttribute('#content tbody .vault-ai.amber', 'title'), '" onmouseover="window.hacked=2');
  await page.hover('#content tbody .vault-ai.amber');
  await openDialog(page, '#content [data-act="vaultEdit"]');
  assert.equal(await page.inputValue('#vdTitle'), hostile);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.deepEqual(b.errors, []);
});

test('screenshots of both pages with an office\'s documents', async (t) => {
  const categories = [['Certificates & Licences', 'Factory Licence', 'Factory Licence 2027'],
    ['Balance Sheets', 'Audited Financial Statements', 'Balance Sheet FY 2024-25'],
    ['GST Purchase Bills', 'Purchase Invoice', 'Invoice 1182 Shree Agro'], ['Electricity Bills', 'Electricity Document', 'MSEDCL bill'],
    ['EPFO Challans', 'Monthly Challan', 'EPFO challan'], ['ESIC Challans', 'Monthly Challan', 'ESIC challan'],
    ['Land & Property', 'Sale Deed', 'Sale deed plot 14'], ['Loans & Banking', 'Sanction Letter', 'SBI term loan sanction']];
  const documents = Array.from({ length: 18 }, (_, i) => {
    const [category, subcategory, title] = categories[i % categories.length];
    return vaultDoc(i + 1, { category, subcategory, title: `${title}${i >= categories.length ? ` (${i})` : ''}`,
      documentNo: i % 3 ? `DOC/${2026}/${String(100 + i)}` : '', periodMonth: i % 2 ? `2026-0${1 + (i % 3)}` : '',
      financialYear: i % 2 ? '' : '2025-26', expiryDate: i % 4 === 0 ? localDate(20 + i) : '', documentDate: '2026-02-14',
      status: ['Active', 'Stored', 'Filed', 'Archived'][i % 4], aiFlags: i % 5 === 0 ? 'Expiry date not entered' : '',
      attachment: i % 2 ? '' : '0123456789abcdef_Factory Licence.pdf', originalName: 'scan.pdf' });
  });
  const vault = { ...OFFICE_VAULT, documents, files: OFFICE_VAULT.files };
  for (const [width, height] of [[1366, 768], [1920, 1080]]) {
    const { page, b } = await vaultSession(t, { vault, width, height });
    await page.evaluate(() => go('vault'));
    await screenshot(page, `vault-${width}x${height}`);
    await openDialog(page, '#content [data-act="vaultEdit"]');
    await screenshot(page, `vault-dialog-${width}x${height}`);
    await page.evaluate(() => { closeModal(); go('automation'); });
    await screenshot(page, `automation-${width}x${height}`);
    assert.deepEqual(b.errors, []);
  }
});

test('in Hindi the vault pages take the dictionary', async (t) => {
  const { page, b } = await vaultSession(t, { vault: OFFICE_VAULT, change: (s) => { s.company.language = 'Hindi'; } });
  await page.evaluate(() => go('vault'));
  assert.equal(await page.textContent('#content h2'), 'दस्तावेज़ वॉल्ट');
  assert.equal(await page.textContent('#pageTitle'), 'दस्तावेज़ वॉल्ट और डिजिटल रिकॉर्ड');
  assert.equal(await page.textContent('#content [data-act="vaultAdd"]'), '+ दस्तावेज़ जोड़ें');
  assert.equal(await page.textContent('#content .table-foot'), 'कुल 2 रिकॉर्ड दिख रहे हैं');
  // Option values stay English, so the filter still matches the stored text.
  await page.selectOption('#vaultStatusFilter', 'Expiring Soon');
  await page.click('[data-act="vaultSearch"]');
  assert.deepEqual(await titles(page), ['Factory Licence 2027']);
  await page.evaluate(() => go('automation'));
  assert.equal(await page.textContent('#content h2'), 'अनुपालन ऑटोमेशन');
  assert.deepEqual(b.errors, []);
});
