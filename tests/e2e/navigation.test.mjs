// Side bar, page titles, role access and module switches. Every page script
// is stood in for by a stub drawing function, so the tables are checked
// whole whichever page scripts this build already has.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADMIN, ROLE_PASSWORD, ROLE_USERS, apiCall, editStore, expectToast, openBrowser, seededServer, setupCompany, sidebarEntries, enterSignedIn, signIn, startServer
} from './helpers.mjs';

// [group, page key, label], in side-bar order.
const NAV = [
  ['WORKSPACE', 'dashboard', 'Dashboard'],
  ['ACCOUNT & AUDIT', 'gstcompanies', 'GST Master'],
  ['ACCOUNT & AUDIT', 'purchaseinvoices', 'Purchase Invoices'],
  ['ACCOUNT & AUDIT', 'gstreconcile', 'GSTR-2B & Reconciliation'],
  ['ACCOUNT & AUDIT', 'tds', 'TDS Deducted & Deposit'],
  ['ACCOUNT & AUDIT', 'tdsreceivable', '26AS / TDS Receivable'],
  ['ACCOUNT & AUDIT', 'bankaudit', 'Bank Verification'],
  ['DOCUMENT MANAGEMENT', 'docmaster', 'Document File Master'],
  ['DOCUMENT MANAGEMENT', 'doccategories', 'Document Categories'],
  ['DOCUMENT MANAGEMENT', 'docexpiry', 'Document Expiry'],
  ['DOCUMENT MANAGEMENT', 'docsearch', 'Document Search'],
  ['DOCUMENT MANAGEMENT', 'vault', 'Archive Document Vault'],
  ['DOCUMENT MANAGEMENT', 'certificates', 'Certificate Tracker'],
  ['DOCUMENT MANAGEMENT', 'automation', 'Compliance Automation'],
  ['CORRESPONDENCE', 'inwardletters', 'Inward Letter Register'],
  ['CORRESPONDENCE', 'outwardletters', 'Outward Letter Register'],
  ['CORRESPONDENCE', 'lettersearch', 'Letter Search'],
  ['CORRESPONDENCE', 'letters', 'Legacy Combined Register'],
  ['COMPANY & FILES', 'partymaster', 'Party Master'],
  ['COMPANY & FILES', 'contractors', 'Contractors'],
  ['COMPANY & FILES', 'documentfiles', 'Contractor File Heads'],
  ['PEOPLE & PAYROLL', 'worklocations', 'Work Locations / Units'],
  ['PEOPLE & PAYROLL', 'employees', 'Employees'],
  ['PEOPLE & PAYROLL', 'employeeexit', 'Employee Exit & Letters'],
  ['PEOPLE & PAYROLL', 'attendance', 'Attendance'],
  ['PEOPLE & PAYROLL', 'leaves', 'Staff Leave'],
  ['PEOPLE & PAYROLL', 'payroll', 'Salary Slips'],
  ['OPERATIONS', 'dispatches', 'Dispatch'],
  ['OPERATIONS', 'reports', 'Reports'],
  ['OPERATIONS', 'notifications', 'Issue Centre'],
  ['SYSTEM', 'users', 'Users & Roles'],
  ['SYSTEM', 'pagesetup', 'Page Setup'],
  ['SYSTEM', 'printers', 'Printer Master'],
  ['SYSTEM', 'printtemplates', 'Print Templates'],
  ['SYSTEM', 'auditlog', 'Audit Log'],
  ['SYSTEM', 'backup', 'Backup & Restore'],
  ['SYSTEM', 'settings', 'Settings'],
  ['SYSTEM', 'about', 'About']
];

const ALL = NAV.map((n) => n[1]);
const ROLES = {
  'Super Admin': ALL,
  'Admin': ALL,
  'Accounts': ['dashboard', 'gstcompanies', 'contractors', 'documentfiles', 'letters', 'certificates', 'gstreconcile',
    'tds', 'tdsreceivable', 'bankaudit', 'reports', 'notifications', 'about', 'vault', 'automation', 'partymaster',
    'purchaseinvoices', 'docmaster', 'doccategories', 'docexpiry', 'docsearch', 'inwardletters', 'outwardletters',
    'lettersearch', 'pagesetup', 'printers', 'printtemplates', 'auditlog', 'employeeexit'],
  'HR': ['dashboard', 'employees', 'attendance', 'leaves', 'payroll', 'reports', 'notifications', 'about', 'docmaster',
    'docsearch', 'inwardletters', 'outwardletters', 'lettersearch', 'employeeexit', 'worklocations'],
  'Store / Dispatch': ['dashboard', 'dispatches', 'reports', 'notifications', 'about'],
  'Management': ['dashboard', 'letters', 'gstreconcile', 'tds', 'tdsreceivable', 'bankaudit', 'reports', 'notifications',
    'about', 'vault', 'automation', 'partymaster', 'docmaster', 'docexpiry', 'docsearch', 'inwardletters',
    'outwardletters', 'lettersearch', 'auditlog', 'employeeexit', 'worklocations']
};

const TITLES = {
  dashboard: 'Dashboard', documents: 'Document & Letter Management', certificates: 'Certificate & Renewal Tracker',
  employees: 'Employee Master', attendance: 'Attendance Management', payroll: 'Salary Slip Generator',
  dispatches: 'Shipping & Dispatch', reports: 'Reports & Exports', notifications: 'Notifications',
  users: 'Users & Roles', backup: 'Backup & Restore', settings: 'Company Settings', about: 'About Quillmark',
  gstcompanies: 'GST Company / Registration Master', contractors: 'Contractor Master',
  documentfiles: 'Document File Master', letters: 'Letter Dispatch & Receiving Register',
  gstreconcile: 'GST 2B Reconciliation', tds: 'TDS Deducted & Deposit Matching', leaves: 'Staff Leave Management',
  vault: 'Document Vault & Digital Records', automation: 'Compliance Automation & Alerts',
  partymaster: 'Party Master & Bank Details', purchaseinvoices: 'Purchase Invoice & OCR Review',
  docmaster: 'Document File Master', doccategories: 'Document Categories', docexpiry: 'Document Expiry',
  docsearch: 'Advanced Document Search', inwardletters: 'Inward Letter Register',
  outwardletters: 'Outward Letter Register', lettersearch: 'Letter Search', pagesetup: 'Page Setup',
  printers: 'Printer Master', printtemplates: 'Print Templates', auditlog: 'Enterprise Audit Log',
  employeeexit: 'Employee Exit & Experience Letters', worklocations: 'Work Locations & Units',
  tdsreceivable: '26AS / TDS Receivable Mapping', bankaudit: 'Bank Statement Verification'
};

// Page key to its drawing function.
const DRAW = {
  dashboard: 'dashboardPage', reports: 'reportsPage', notifications: 'notificationsPage', users: 'usersPage',
  backup: 'backupPage', settings: 'settingsPage', about: 'aboutPage', documents: 'documentsPage',
  certificates: 'certificatesPage', dispatches: 'dispatchesPage', worklocations: 'workLocationsPage',
  employees: 'employeesPage', attendance: 'attendancePage', payroll: 'payrollPage', employeeexit: 'employeeExitPage',
  gstcompanies: 'gstCompaniesPage', contractors: 'contractorsPage', documentfiles: 'documentFilesPage',
  letters: 'lettersPage', tds: 'tdsPage', tdsreceivable: 'tdsReceivablePage', bankaudit: 'bankAuditPage',
  leaves: 'leavesPage', gstreconcile: 'gstReconcilePage', partymaster: 'partyMasterPage',
  purchaseinvoices: 'purchaseInvoicesPage', docmaster: 'documentMasterPage', doccategories: 'documentCategoriesPage',
  docexpiry: 'documentExpiryPage', docsearch: 'documentSearchPage', inwardletters: 'lettersEnterprisePage',
  outwardletters: 'lettersEnterprisePage', lettersearch: 'letterSearchPage', pagesetup: 'pageSetupPage',
  printers: 'printerMasterPage', printtemplates: 'printTemplatesPage', auditlog: 'auditLogPage',
  vault: 'vaultPage', automation: 'automationPage'
};

// Stand-ins for every page, put in again once the interface scripts have
// run (before start-up draws anything), so they also stand in for the page
// scripts this build has.
const stubScript = `(() => {
  const draw = ${JSON.stringify(DRAW)};
  const install = () => {
    for (const [key, name] of Object.entries(draw)) {
      if (name === 'lettersEnterprisePage') continue;
      window[name] = () => '<div class="stub" data-page="' + key + '"></div>';
    }
    window.lettersEnterprisePage = (dir) => '<div class="stub" data-page="letters-' + dir + '"></div>';
  };
  install();
  document.addEventListener('DOMContentLoaded', install);
})();`;

function expectedSidebar(role, hidden = []) {
  return NAV.filter(([, key]) => ROLES[role].includes(key) && !hidden.includes(key)).map(([g, k, l]) => [g, k, l]);
}

const PASSWORD = ROLE_PASSWORD;
const USERS = ROLE_USERS;

async function serverWithRoles() {
  return seededServer({ users: USERS });
}

async function signedInPage(b, server, username, password = PASSWORD) {
  const page = await b.context.newPage();
  await enterSignedIn(page, server, username, password);
  return page;
}

test('side bar, titles and access of the six roles', async (t) => {
  const server = await serverWithRoles();
  const b = await openBrowser({ initScript: stubScript });
  t.after(async () => { await b.close(); await server.stop(); });

  // The server's own table, which its read routes follow: the side bar
  // shows exactly the pages it admits.
  const served = (await apiCall(server, '/api/bootstrap')).json.rolePages;
  assert.deepEqual(Object.keys(served).sort(), Object.keys(ROLES).sort());
  const logins = [['Super Admin', ADMIN.username, ADMIN.password], ...USERS.map((u) => [u.role, u.username, PASSWORD])];
  for (const [role, username, password] of logins) {
    const page = await signedInPage(b, server, username, password);
    assert.equal(await page.textContent('.side-user-role'), role);
    assert.deepEqual(await sidebarEntries(page), expectedSidebar(role), `side bar of ${role}`);
    const admitted = served[role].includes('*') ? ALL : served[role];
    assert.deepEqual((await sidebarEntries(page)).map((e) => e[1]), ALL.filter((k) => admitted.includes(k)),
      `side bar of ${role} against the server's table`);
    // A group caption stands before the first entry of each group only.
    const captions = await page.$$eval('#sideNav .nav-group', (n) => n.map((x) => x.textContent));
    assert.deepEqual(captions, [...new Set(expectedSidebar(role).map((e) => e[0]))]);
    await page.close();
  }

  const page = await signedInPage(b, server, ADMIN.username, ADMIN.password);
  for (const [key, title] of Object.entries(TITLES)) {
    await page.evaluate((k) => go(k), key);
    assert.equal(await page.textContent('#pageTitle'), title, `title of ${key}`);
    const drawn = key === 'inwardletters' ? 'letters-Inward' : key === 'outwardletters' ? 'letters-Outward' : key;
    assert.equal(await page.locator(`#content .stub[data-page="${drawn}"]`).count(), 1, `page ${key} drawn`);
    const active = await page.$$eval('#sideNav .nav-item.active', (n) => n.map((x) => x.dataset.go));
    assert.deepEqual(active, key === 'documents' ? [] : [key]);
  }
  // A key without a title and without a drawing function: the dashboard, titled Quillmark.
  await page.evaluate(() => { state.page = 'nosuchpage'; renderPage(); });
  assert.equal(await page.textContent('#pageTitle'), 'Quillmark');
  assert.equal(await page.locator('#content .stub[data-page="dashboard"]').count(), 1);

  // The bell opens the Issue Centre.
  await page.click('#topbar .bell');
  assert.equal(await page.textContent('#pageTitle'), 'Notifications');

  // Clicking an entry moves there and clears the shared search text.
  await page.evaluate(() => { pageSearch = 'old search'; });
  await page.click('#sideNav [data-go="tds"]');
  assert.equal(await page.textContent('#pageTitle'), 'TDS Deducted & Deposit Matching');
  assert.equal(await page.evaluate(() => pageSearch), '');

  // Roles are refused pages outside their list, and nothing changes.
  const refused = [['accounts', 'employees'], ['accounts', 'documents'], ['hrdesk', 'gstcompanies'], ['store', 'settings'], ['manager', 'users']];
  for (const [username, key] of refused) {
    const p = await signedInPage(b, server, username);
    await p.evaluate((k) => go(k), key);
    await expectToast(p, 'Your role cannot access this module', 'error');
    assert.equal(await p.textContent('#pageTitle'), 'Dashboard');
    await p.close();
  }
  assert.deepEqual(b.errors, []);
});

test('module switches hide their pages for every role', async (t) => {
  let server = await serverWithRoles();
  const { dataDir, port } = server;
  await server.stop();
  editStore(dataDir, (store) => {
    store.settings.enableGSTAudit = false;
    store.settings.enableCorrespondence = false;
    store.settings.enableDocuments = false;
  });
  server = await startServer({ dataDir, port });
  const b = await openBrowser({ initScript: stubScript });
  t.after(async () => { await b.close(); await server.stop(); });

  const hidden = ['gstcompanies', 'contractors', 'gstreconcile', 'inwardletters', 'outwardletters', 'lettersearch',
    'letters', 'documentfiles', 'documents'];
  for (const [role, username, password] of [['Super Admin', ADMIN.username, ADMIN.password], ['Management', 'manager', PASSWORD]]) {
    const page = await signedInPage(b, server, username, password);
    const entries = await sidebarEntries(page);
    assert.deepEqual(entries, expectedSidebar(role, hidden), `side bar of ${role}`);
    // All of CORRESPONDENCE is off, so its caption goes too.
    assert.equal(await page.locator('#sideNav .nav-group', { hasText: 'CORRESPONDENCE' }).count(), 0);
    await page.evaluate(() => go('gstcompanies'));
    await expectToast(page, 'Your role cannot access this module', 'error');
    assert.equal(await page.textContent('#pageTitle'), 'Dashboard');
    await page.close();
  }

  // Only an exact false hides a page: a settings record without the field shows it.
  const page = await signedInPage(b, server, ADMIN.username, ADMIN.password);
  const bankShown = () => page.locator('#sideNav [data-go="bankaudit"]').count();
  assert.equal(await bankShown(), 1);
  await page.evaluate(() => { state.data.settings.enableBank = false; renderShell(); renderPage(); });
  assert.equal(await bankShown(), 0);
  await page.evaluate(() => { delete state.data.settings.enableBank; renderShell(); renderPage(); });
  assert.equal(await bankShown(), 1);
  await page.evaluate(() => { state.data.settings = null; renderShell(); renderPage(); });
  assert.equal(await bankShown(), 1);
});

test('the side bar lists only pages whose scripts are loaded', async (t) => {
  const server = await startServer();
  await setupCompany(server);
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  await enterSignedIn(b.page, server, ADMIN.username, ADMIN.password);
  const entries = await sidebarEntries(b.page);
  const loaded = await b.page.evaluate((draw) => Object.keys(draw).filter((k) => typeof window[draw[k]] === 'function'), DRAW);
  assert.deepEqual(entries.map((e) => e[1]), ALL.filter((k) => loaded.includes(k)));
  assert.equal(await b.page.isDisabled('#topbar .bell'), !loaded.includes('notifications'));
  assert.deepEqual(b.errors, []);
});

test('the frame hands its texts to the translation hooks', async (t) => {
  const server = await startServer();
  const hooks = `(() => {
    window.__translated = [];
    window.translateDOM = (el) => window.__translated.push(el.id || el.className);
    window.tr = (s) => '[' + s + ']';
  })();`;
  const b = await openBrowser({ initScript: hooks + stubScript });
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await page.goto(server.url + '/');
  await page.waitForSelector('h2:text-is("Welcome to Quillmark")');
  if (await page.evaluate(() => [...document.scripts].some((s) => /i18n\.js/.test(s.src)))) {
    t.skip('the translation script is loaded; its own tests cover this');
    return;
  }
  // The setup wizard stays English.
  assert.deepEqual(await page.evaluate(() => window.__translated), []);
  await setupCompany(server);
  await page.reload();
  await page.waitForSelector('h2:text-is("Welcome Back")');
  assert.deepEqual(await page.evaluate(() => window.__translated), ['app']);
  await page.click('#loginBtn');
  await expectToast(page, '[Enter username and password]', 'error');
  await signIn(page, ADMIN.username, ADMIN.password);
  await page.evaluate(() => { window.__translated = []; go('employees'); });
  assert.deepEqual(await page.evaluate(() => window.__translated), ['content', 'sidebar', 'topbar']);
  await page.evaluate(() => { window.__translated = []; go('worklocations'); });
  assert.deepEqual(await page.evaluate(() => window.__translated), []);
  await page.evaluate(() => { window.__translated = []; modal('Edit User', '<p>x</p>'); });
  assert.equal(await page.textContent('.modal-head h3'), '[Edit User]');
  assert.deepEqual(await page.evaluate(() => window.__translated), ['modal-layer']);
});
