// The interface in Hindi: what the translation pass changes in the drawn
// pages, and what it must leave as it is.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADMIN, COMPANY, ROLE_PASSWORD, ROLE_USERS, apiCall, clearToast, enterSignedIn, expectToast, fakeModuleStates, openBrowser,
  screenshot, seededServer, sidebarEntries, signIn
} from './helpers.mjs';
import { seedEveryRegister, withDocument } from './registers_seed.mjs';
import { BUSY_COUNT, toastShown, walkPages } from './page_walk.mjs';

const NOW = new Date('2026-04-15T10:00:00+05:30');

// Every side-bar label and caption in Hindi.
const SIDEBAR_HINDI = {
  'Dashboard': 'डैशबोर्ड', 'TDS Deducted & Deposit': 'TDS कटौती और जमा', '26AS / TDS Receivable': '26AS / TDS प्राप्य',
  'Bank Verification': 'बैंक सत्यापन', 'Document File Master': 'दस्तावेज़ फाइल मास्टर', 'Compliance Automation': 'अनुपालन ऑटोमेशन',
  'Contractors': 'ठेकेदार', 'Employees': 'कर्मचारी', 'Attendance': 'उपस्थिति', 'Staff Leave': 'कर्मचारी अवकाश',
  'Salary Slips': 'वेतन पर्ची', 'Dispatch': 'डिस्पैच', 'Reports': 'रिपोर्ट', 'Issue Centre': 'समस्या केंद्र',
  'Users & Roles': 'उपयोगकर्ता और भूमिकाएँ', 'Backup & Restore': 'बैकअप और रिस्टोर', 'Settings': 'सेटिंग्स', 'About': 'परिचय',
  'GST Master': 'GST मास्टर', 'Purchase Invoices': 'खरीद इनवॉइस', 'GSTR-2B & Reconciliation': 'GSTR-2B और मिलान',
  'Document Categories': 'दस्तावेज़ श्रेणियाँ', 'Document Expiry': 'दस्तावेज़ समाप्ति', 'Document Search': 'दस्तावेज़ खोज',
  'Archive Document Vault': 'संग्रह दस्तावेज़ वॉल्ट', 'Certificate Tracker': 'प्रमाणपत्र ट्रैकर',
  'Inward Letter Register': 'आवक पत्र रजिस्टर', 'Outward Letter Register': 'जावक पत्र रजिस्टर', 'Letter Search': 'पत्र खोज',
  'Legacy Combined Register': 'पुराना संयुक्त रजिस्टर', 'Party Master': 'पार्टी मास्टर',
  'Contractor File Heads': 'ठेकेदार फाइल शीर्ष', 'Work Locations / Units': 'कार्य स्थल / इकाइयाँ',
  'Employee Exit & Letters': 'कर्मचारी निकास और पत्र', 'Page Setup': 'पेज सेटअप', 'Printer Master': 'प्रिंटर मास्टर',
  'Print Templates': 'प्रिंट टेम्पलेट', 'Audit Log': 'ऑडिट लॉग'
};
const CAPTIONS_HINDI = {
  'WORKSPACE': 'कार्यस्थल', 'COMPANY & FILES': 'कंपनी और फाइलें', 'PEOPLE & PAYROLL': 'कर्मचारी और वेतन',
  'OPERATIONS': 'संचालन', 'SYSTEM': 'सिस्टम', 'ACCOUNT & AUDIT': 'लेखा और ऑडिट', 'DOCUMENT MANAGEMENT': 'दस्तावेज़ प्रबंधन',
  'CORRESPONDENCE': 'पत्राचार'
};
// [group, key, label] of the side bar, in order.
const NAV = [
  ['WORKSPACE', 'dashboard', 'Dashboard'], ['ACCOUNT & AUDIT', 'gstcompanies', 'GST Master'],
  ['ACCOUNT & AUDIT', 'purchaseinvoices', 'Purchase Invoices'], ['ACCOUNT & AUDIT', 'gstreconcile', 'GSTR-2B & Reconciliation'],
  ['ACCOUNT & AUDIT', 'tds', 'TDS Deducted & Deposit'], ['ACCOUNT & AUDIT', 'tdsreceivable', '26AS / TDS Receivable'],
  ['ACCOUNT & AUDIT', 'bankaudit', 'Bank Verification'], ['DOCUMENT MANAGEMENT', 'docmaster', 'Document File Master'],
  ['DOCUMENT MANAGEMENT', 'doccategories', 'Document Categories'], ['DOCUMENT MANAGEMENT', 'docexpiry', 'Document Expiry'],
  ['DOCUMENT MANAGEMENT', 'docsearch', 'Document Search'], ['DOCUMENT MANAGEMENT', 'vault', 'Archive Document Vault'],
  ['DOCUMENT MANAGEMENT', 'certificates', 'Certificate Tracker'], ['DOCUMENT MANAGEMENT', 'automation', 'Compliance Automation'],
  ['CORRESPONDENCE', 'inwardletters', 'Inward Letter Register'], ['CORRESPONDENCE', 'outwardletters', 'Outward Letter Register'],
  ['CORRESPONDENCE', 'lettersearch', 'Letter Search'], ['CORRESPONDENCE', 'letters', 'Legacy Combined Register'],
  ['COMPANY & FILES', 'partymaster', 'Party Master'], ['COMPANY & FILES', 'contractors', 'Contractors'],
  ['COMPANY & FILES', 'documentfiles', 'Contractor File Heads'], ['PEOPLE & PAYROLL', 'worklocations', 'Work Locations / Units'],
  ['PEOPLE & PAYROLL', 'employees', 'Employees'], ['PEOPLE & PAYROLL', 'employeeexit', 'Employee Exit & Letters'],
  ['PEOPLE & PAYROLL', 'attendance', 'Attendance'], ['PEOPLE & PAYROLL', 'leaves', 'Staff Leave'],
  ['PEOPLE & PAYROLL', 'payroll', 'Salary Slips'], ['OPERATIONS', 'dispatches', 'Dispatch'], ['OPERATIONS', 'reports', 'Reports'],
  ['OPERATIONS', 'notifications', 'Issue Centre'], ['SYSTEM', 'users', 'Users & Roles'], ['SYSTEM', 'pagesetup', 'Page Setup'],
  ['SYSTEM', 'printers', 'Printer Master'], ['SYSTEM', 'printtemplates', 'Print Templates'], ['SYSTEM', 'auditlog', 'Audit Log'],
  ['SYSTEM', 'backup', 'Backup & Restore'], ['SYSTEM', 'settings', 'Settings'], ['SYSTEM', 'about', 'About']
];
const DRAWERS = ['gstCompaniesPage', 'purchaseInvoicesPage', 'gstReconcilePage', 'tdsPage', 'tdsReceivablePage', 'bankAuditPage',
  'documentMasterPage', 'documentCategoriesPage', 'documentExpiryPage', 'documentSearchPage', 'vaultPage', 'certificatesPage',
  'automationPage', 'lettersEnterprisePage', 'letterSearchPage', 'lettersPage', 'partyMasterPage', 'contractorsPage',
  'documentFilesPage', 'employeesPage', 'employeeExitPage', 'attendancePage', 'leavesPage', 'payrollPage', 'dispatchesPage',
  'pageSetupPage', 'printerMasterPage', 'printTemplatesPage', 'auditLogPage', 'documentsPage'];

// Stand-ins for the pages of other modules, so the whole side bar shows;
// the work-locations stand-in holds dictionary words, put in after the
// interface scripts so it stands in for a real page too.
const stubs = `(() => {
  for (const name of ${JSON.stringify(DRAWERS)}) window[name] = () => '<div class="stub">Pending</div>';
  document.addEventListener('DOMContentLoaded', () => {
    window.workLocationsPage = () => '<h2 id="wl">Pending</h2><p title="Delete">Showing 3 record(s)</p>';
  });
})();`;

function hindiStore(store) {
  store.company.language = 'Hindi';
  store.company.address = 'Add Lane, Edit Nagar';
  store.certificates = [{ id: 1, name: 'Factory Licence', expiryDate: '2026-04-14' }];
  store.users.push({ id: 99, fullName: 'Pending', username: 'pendinguser', passwordHash: store.users[0].passwordHash, role: 'HR', active: true, createdAt: '2026-01-01T10:00:00+05:30', lastLogin: '2026-09-14T11:30:00+05:30' });
}

const STORE_USER = { username: 'storekeeper', fullName: 'Store Keeper', role: 'Store / Dispatch' };

async function open(server, { states = {}, width, height } = {}) {
  const b = await openBrowser({ initScript: stubs, width, height });
  await b.page.clock.install({ time: NOW });
  await fakeModuleStates(b.page, states);
  await b.page.route(/\/api\/(audit|vault)\/save\/preferences$/, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true}' }));
  await b.page.goto(server.url + '/');
  return b;
}

const text = (page, sel) => page.textContent(sel);

test('Hindi: sign-in, side bar, pages, patterns, fragments, dates, values and text areas', async (t) => {
  const server = await seededServer({ users: [STORE_USER], change: hindiStore });
  const b = await open(server, { states: { audit: { stats: { missing2B: 3, missingTax: 12345.5 } } } });
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;

  // The sign-in screen follows the company's language.
  await page.waitForSelector('#loginUser');
  assert.equal(await text(page, '.auth-card h2'), 'फिर से स्वागत है');
  assert.equal(await page.getAttribute('#loginUser', 'placeholder'), 'यूज़रनेम दर्ज करें');
  assert.equal(await text(page, '#loginBtn'), 'साइन इन करें');
  assert.equal(await page.getAttribute('html', 'lang'), 'hi');
  await signIn(page, ADMIN.username, ADMIN.password);

  const expectedSidebar = NAV.map(([g, k, l]) => [CAPTIONS_HINDI[g], k, SIDEBAR_HINDI[l]]);
  assert.deepEqual(await sidebarEntries(page), expectedSidebar);
  assert.equal(await text(page, '.btn-signout'), 'साइन आउट');
  assert.equal(await text(page, '#pageTitle'), 'डैशबोर्ड');
  assert.equal(await text(page, '.date-chip'), 'बुधवार, 15 अप्रैल 2026');
  // The bell's name carries its count.
  assert.equal(await page.getAttribute('#topbar .bell', 'aria-label'),
    `समस्या केंद्र: ${await text(page, '#bellCount')} अलर्ट`);

  // Dashboard: the heading, count and alert patterns that keep the record's
  // name as entered, Hindi month names and amounts in the en-IN format.
  assert.equal(await text(page, '#content h2'), 'क्विलमार्क डैशबोर्ड');
  const rows = await page.$$eval('#priorityIssues .alert-row', (r) => r.map((x) => [x.querySelector('.alert-title').textContent, x.querySelector('.alert-detail').textContent]));
  assert.deepEqual(rows, [
    ['प्रमाणपत्र समाप्त: Factory Licence', '1 दिन पहले समाप्त — 14 अप्रैल 2026'],
    ['GSTR-2B में 3 खरीद बिल नहीं मिले', 'संभावित GST इनपुट लंबित: ₹12,345.50']
  ]);
  assert.equal(await text(page, '#priorityIssues .panel-head h3'), 'प्राथमिक समस्याएँ');
  assert.equal(await text(page, '#priorityIssues .alert-row button'), 'खोलें');
  assert.equal(await text(page, '.stat-box:has-text("TDS") .stat-note'), '₹0.00');

  // Users: the footer pattern, a fragment, badges, dialog titles; a record
  // value that is an entry shows in Hindi, yet its input keeps the stored text.
  await page.click('#sideNav [data-go="users"]');
  assert.equal(await text(page, '#pageTitle'), 'उपयोगकर्ता और भूमिकाएँ');
  assert.equal(await text(page, '.table-foot'), 'कुल 3 रिकॉर्ड दिख रहे हैं');
  assert.equal(await text(page, '[data-act="addUser"]'), '+ उपयोगकर्ता जोड़ें');
  assert.deepEqual(await page.$$eval('#content thead th', (h) => h.map((x) => x.textContent)),
    ['पूरा नाम', 'यूज़रनेम', 'भूमिका', 'स्थिति', 'अंतिम लॉगिन', 'कार्रवाई']);
  assert.deepEqual(await page.$$eval('#content tbody tr:last-child td', (c) => c.slice(0, 5).map((x) => x.textContent)),
    ['लंबित', 'pendinguser', 'HR', 'सक्रिय', '14 सित॰ 2026']);
  await page.click('#content tbody tr:last-child [data-act="editUser"]');
  assert.equal(await text(page, '.modal-head h3'), 'उपयोगकर्ता संपादित करें');
  assert.equal(await page.inputValue('#uFullName'), 'Pending');
  assert.deepEqual(await page.$$eval('#uStatus option', (o) => o.map((x) => [x.value, x.textContent])),
    [['Active', 'सक्रिय'], ['Inactive', 'निष्क्रिय']]);
  assert.equal(await page.getAttribute('.modal-close', 'aria-label'), 'बंद करें');
  await page.click('.modal-foot [data-close-modal]');

  // Settings: option texts change, option values and the text area do not,
  // and a save sends the values as stored.
  await page.click('#sideNav [data-go="settings"]');
  assert.equal(await text(page, '#pageTitle'), 'कंपनी सेटिंग्स');
  assert.equal(await text(page, '#content h2'), 'एप्लिकेशन सेटिंग्स');
  assert.equal(await text(page, 'label[for="co_name"]'), 'कंपनी का नाम');
  assert.deepEqual(await page.$$eval('#co_language option', (o) => o.map((x) => [x.value, x.textContent, x.selected])),
    [['English', 'अंग्रेज़ी', false], ['Hindi', 'हिन्दी', true]]);
  assert.deepEqual(await page.$$eval('#st_printPageSize option', (o) => o.map((x) => [x.value, x.textContent])),
    [['A4', 'A4'], ['Letter', 'Letter'], ['Legal', 'कानूनी']]);
  assert.equal(await page.inputValue('#co_address'), 'Add Lane, Edit Nagar');
  assert.equal(await text(page, '#co_address'), 'Add Lane, Edit Nagar');
  await page.selectOption('#st_printPageSize', 'Legal');
  await page.click('[data-act="saveSettings"]');
  await expectToast(page, 'सभी सेटिंग्स सेव हुईं');
  const token = await page.evaluate(() => state.token);
  const st = (await apiCall(server, '/api/state', { token })).json;
  assert.deepEqual([st.company.language, st.company.address, st.settings.printPageSize, st.settings.printOrientation],
    ['Hindi', 'Add Lane, Edit Nagar', 'Legal', 'portrait']);

  // Toasts go through the translation, messages from the server too.
  await clearToast(page);
  await page.click('#sideNav [data-go="dashboard"]');
  await page.click('[data-act="refreshData"]');
  await expectToast(page, 'डेटा रिफ्रेश हो गया');

  // The side bar, translated again on every drawing, stays as it was.
  for (const key of ['reports', 'backup', 'about', 'notifications']) await page.click(`#sideNav [data-go="${key}"]`);
  assert.deepEqual(await sidebarEntries(page), expectedSidebar);
  assert.equal(await text(page, '#content h2'), 'समस्या केंद्र');
  await page.click('#sideNav [data-go="backup"]');
  assert.match(await text(page, '.product-card'), /संस्करण 3\.\d+\.\d+ • Sharma Traders Pvt Ltd/);

  // Work locations are Hindi too, top-bar title included.
  await page.click('#sideNav [data-go="worklocations"]');
  assert.equal(await text(page, '#pageTitle'), 'कार्य स्थल और इकाइयाँ');
  assert.equal(await text(page, '#wl'), 'लंबित');
  assert.equal(await page.getAttribute('#content p', 'title'), 'हटाएँ');
  assert.equal(await text(page, '#content p'), 'कुल 3 रिकॉर्ड दिख रहे हैं');

  // Sign out: the sign-in screen is Hindi again.
  await page.click('.btn-signout');
  assert.equal(await text(page, '.auth-card h2'), 'फिर से स्वागत है');
  assert.deepEqual(b.errors, []);
});

test('Hindi: a server refusal in a toast, and switching the language back and forth', async (t) => {
  const server = await seededServer({ users: [STORE_USER], change: (s) => { s.company.language = 'Hindi'; } });
  const b = await open(server);
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;

  await signIn(page, STORE_USER.username, ROLE_PASSWORD);
  await page.evaluate(() => go('users'));
  await expectToast(page, 'आपकी भूमिका को इस मॉड्यूल की अनुमति नहीं है', 'error');
  // A write this role may not make: the server's message, in Hindi.
  await page.evaluate(() => saveRecord('certificates', { id: 0, name: 'Test' }));
  await expectToast(page, 'आपकी भूमिका इस कार्य की अनुमति नहीं देती', 'error');
  await page.click('.btn-signout');

  await signIn(page, ADMIN.username, ADMIN.password);
  // A server message without an entry stays English.
  await page.evaluate(() => saveRecord('nothing', { id: 0 }));
  await expectToast(page, 'Unknown module', 'error');
  await page.click('#sideNav [data-go="settings"]');
  await page.selectOption('#co_language', 'English');
  await page.click('[data-act="saveSettings"]');
  await expectToast(page, 'All settings saved');
  assert.equal(await text(page, '#pageTitle'), 'Company Settings');
  assert.equal(await text(page, '#sideNav [data-go="dashboard"] .nav-label'), 'Dashboard');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await text(page, '.date-chip'), 'Wednesday, 15 April 2026');
  await page.click('.btn-signout');
  assert.equal(await text(page, '.auth-card h2'), 'Welcome Back');

  await signIn(page, ADMIN.username, ADMIN.password);
  await page.click('#sideNav [data-go="settings"]');
  await page.selectOption('#co_language', 'Hindi');
  await page.click('[data-act="saveSettings"]');
  // The whole frame changes at once, without reloading the browser page.
  await page.waitForSelector('#sideNav [data-go="settings"] .nav-label:text-is("सेटिंग्स")');
  assert.equal(await text(page, '#pageTitle'), 'कंपनी सेटिंग्स');
  assert.equal(await page.inputValue('#co_language'), 'Hindi');
  await page.click('.btn-signout');
  assert.equal(await text(page, '.auth-card h2'), 'फिर से स्वागत है');
  assert.deepEqual(b.errors, []);
});

// Screenshots (tests/e2e/out/) of the system pages in both languages at
// 1366x768, with a store that raises alerts; nothing may spill sideways.
test('system pages in English and Hindi at 1366x768', async (t) => {
  for (const language of ['English', 'Hindi']) {
    const server = await seededServer({
      change: (store) => {
        hindiStore(store);
        store.company.language = language;
        store.dispatches = [{ id: 1, dispatchNo: 'DSP/2026/00001', partyName: 'Mehta Steel', status: 'Dispatched', expectedDelivery: '2026-04-13' }];
        store.documents = [{ id: 1, refNumber: 'LTR/2026/00004', subject: 'GST notice reply', status: 'Pending', followUpDate: '2026-04-18' }];
      }
    });
    const states = {
      audit: { gstUnits: [{ id: 1 }], preferences: {}, stats: { missing2B: 3, missingTax: 12345.5, tdsIssues: 1, tdsDifference: 250, bankPending: 4, leavePending: 2 } },
      vault: { preferences: {}, stats: { total: 41, openAlerts: 1, expiring: 5 }, alerts: [{ status: 'Open', severity: 'Critical', title: 'Fire NOC scan missing', detail: 'Upload the renewed certificate.', documentId: 9 }] },
      enterprise: { stats: { purchaseInvoices: 12, gstIssues: 2, documents: 30, manualReview: 0, letters: 17, expired: 2, expiring: 3 } }
    };
    const b = await open(server, { states });
    try {
      const { page } = b;
      await signIn(page, ADMIN.username, ADMIN.password);
      await page.evaluate(() => document.fonts.ready);
      for (const key of ['dashboard', 'notifications', 'reports', 'settings', 'users', 'backup', 'about']) {
        await page.click(`#sideNav [data-go="${key}"]`);
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true, `${key} in ${language}`);
        await screenshot(page, `${key}-${language.toLowerCase()}`);
      }
      await page.click('#sideNav [data-go="users"]');
      await page.click('[data-act="addUser"]');
      await screenshot(page, `user-dialog-${language.toLowerCase()}`);
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
      await server.stop();
    }
  }
});

// Latin words the Hindi interface keeps: names of forms, returns and file types.
// A side-bar icon is a letter or two.
const KEPT_LATIN = /^(GST|GSTR|GSTR-2B|GSTIN|TDS|26AS|2B|OCR|PDF|ZIP|CSV|HR|PAN|ITC|AI|Quillmark|[A-Z]|[A-Z]?\d[\dA-Z-]*)$/;

test('Hindi: the frame of every page and the dashboard tiles hold no English', async (t) => {
  const server = await seededServer({ change: (store) => { store.company.language = 'Hindi'; } });
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await page.goto(server.url + '/');
  await signIn(page, ADMIN.username, ADMIN.password);
  const english = async (selector) => page.$$eval(selector, (els, kept) => {
    const keep = new RegExp(kept);
    const words = [];
    for (const el of els) {
      const nodes = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const shown = [];
      for (let n = nodes.nextNode(); n; n = nodes.nextNode()) shown.push(n.nodeValue);
      const texts = [...shown, ...[...el.querySelectorAll('[title],[aria-label]')]
        .flatMap((x) => [x.getAttribute('title'), x.getAttribute('aria-label')])];
      for (const text of texts) {
        for (const w of String(text || '').split(/[^A-Za-z0-9-]+/)) if (/[A-Za-z]/.test(w) && !keep.test(w)) words.push(w);
      }
    }
    return words;
  }, KEPT_LATIN.source);
  const found = [];
  const keys = await page.$$eval('#sideNav [data-go]', (n) => n.map((x) => x.dataset.go));
  for (const key of keys) {
    await page.evaluate((k) => go(k), key);
    for (const w of await english('#topbar')) found.push(`${key}: ${w}`);
  }
  await page.evaluate(() => go('dashboard'));
  // The signed-in user's own name is record data.
  for (const w of await english('#sideNav, .side-user-role, .btn-signout')) found.push(`side bar: ${w}`);
  for (const w of await english('#content .stat-label, #content .stat-note, #priorityIssues .panel-head')) {
    found.push(`dashboard: ${w}`);
  }
  assert.deepEqual([...new Set(found)], []);
});

// The whole interface in Hindi: each role walks every page it may open and
// every dialog its buttons open, and no text of the interface itself is
// left in English. Record data stays as entered, so what the seed stored is
// set aside, and so are the names and codes that read the same in Hindi.

// Words that stay as they are in a Hindi page: tax forms and codes, file
// types, makers' and products' names, the Letter paper size, the program's
// name and the role names the store keeps.
const KEPT = [
  'GSTR-2B', 'GSTR-3B', 'GSTIN', 'GST', 'PAN', 'TAN', 'TDS', 'TCS', 'ITC', 'IFSC', 'ZIP', 'CSV', 'PDF', 'XLSX',
  'Excel', 'JSON', 'Tally', 'Quillmark', 'Tarnwell Software', 'Word', 'Office', 'KYC', 'FSSAI', 'SHA-256', 'BSR',
  'LR', 'QR', 'Letter', 'Windows', 'WhatsApp', 'ABC', '.zip', 'SEZ', 'ISD', 'AI', 'OCR', 'B2B', 'IP', 'EPFO', 'ESIC',
  'ESI', 'v3.3', 'gst', 'NEFT', 'RTGS', 'IMPS', 'UPI', 'HSN', 'SAC', 'CGST', 'SGST', 'IGST', 'ID', 'Super Admin',
  'Admin', 'HR', 'UAN', 'PF', 'LWF', 'IST', 'A4', 'A5', 'Q1', 'Q2', 'Q3', 'Q4', 'AM', 'PM', 'No'
];

// Record data the seed stored, as it shows on the pages.
const SEEDED = [COMPANY.name, COMPANY.code, COMPANY.address, COMPANY.email, COMPANY.website, ADMIN.fullName, ADMIN.username,
  ...ROLE_USERS.flatMap((u) => [u.fullName, u.username]),
  'Pune Plant', 'PUN', 'Ravi Kumar', 'Clerk', 'Wheat flour', 'Kg', 'MANUAL-9', 'Trade licence', 'TL-1', 'MH01',
  'Sharma Traders Pune', 'Deshmukh Builders', 'Site file', 'Works', 'L-1', 'Site visit', '194C', 'C-1', 'Client Ltd',
  'State Bank', 'SBIN0000001', 'Tender notice', 'IN-1', 'OUT-1', 'Quotation', 'Licences', 'LIC', 'Front desk', 'Plain',
  'Lease deed', 'Legal', 'Patil Suppliers', 'Fire NOC', 'NOC-7', 'Letters',
  // the codes of the categories a new vault starts with
  'AGREEMENTS', 'BANK_DOCUMENTS', 'CERTIFICATES', 'COMPANY_DOCUMENTS', 'COMPLIANCE_DOCUMENTS', 'CUSTOMER_DOCUMENTS',
  'EMPLOYEE_DOCUMENTS', 'GST_DOCUMENTS', 'INSURANCE', 'LICENCES', 'OTHER', 'PROPERTY_DOCUMENTS', 'TAX_DOCUMENTS',
  'VENDOR_DOCUMENTS'];
// The initials the user badges show.
const INITIALS = [ADMIN, ...ROLE_USERS].map((u) => u.fullName.split(' ').map((w) => w[0]).join(''));
// Values of a record that are no text of the interface: an audit event's
// computer (address and browser), the data folder.
const RECORD_VALUES = [/^\d+\.\d+\.\d+\.\d+(:\d+)? \| /, /^\/tmp\//];

// Runs in the page: the visible texts under `root`, and the names and hints
// of its fields, each once.
function shownTexts(root) {
  const out = new Set();
  const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    const t = n.nodeValue.trim();
    if (!t || !el || el.closest('script, style, textarea')) continue;
    if (el.tagName !== 'OPTION' && !visible(el)) continue;
    out.add(t);
  }
  for (const el of root.querySelectorAll('[placeholder], [title], [aria-label]')) {
    if (!visible(el)) continue;
    for (const a of ['placeholder', 'title', 'aria-label']) {
      const v = (el.getAttribute(a) || '').trim();
      if (v) out.add(v);
    }
  }
  return [...out];
}

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const keptWords = new RegExp(`(^|[^A-Za-z])(${KEPT.map(escape).join('|')})(?=$|[^A-Za-z])`, 'g');

// What is left of a text once record data, kept words, numbers, dates,
// amounts and codes are taken out: English when two Latin letters remain.
function english(text, seeded) {
  if (INITIALS.includes(text) || RECORD_VALUES.some((re) => re.test(text))) return null;
  let rest = text;
  for (const s of seeded) rest = rest.split(s).join(' ');
  rest = rest.replace(/\b[\w.+-]+@[\w.-]+\b/g, ' ')          // e-mail addresses
    .replace(keptWords, '$1 ')
    .replace(/\b[A-Za-z]*[A-Z0-9/_-]*\d[A-Za-z0-9/_-]*\b/g, ' ') // codes with digits: IDs, GSTINs, numbers, 12mm
    .replace(/\b(mm|MB|KB)\b/g, ' ');
  return /[A-Za-z]{2,}/.test(rest) ? text : null;
}

const layerTexts = (page) => page.evaluate(`(${shownTexts})(document.querySelector('.modal-layer:last-of-type'))`);
const contentTexts = (page) => page.evaluate(`(${shownTexts})(document.getElementById('content'))`);

async function walkRole(page, server, user, password, seeded, opened) {
  await enterSignedIn(page, server, user, password);
  const left = [];
  const note = (where, texts) => {
    for (const t of texts) if (english(t, seeded)) left.push(`${user} ${where}: ${t}`);
  };
  note('frame', await page.evaluate(`(${shownTexts})(document.getElementById('sidebar'))`));
  note('frame', await page.evaluate(`(${shownTexts})(document.getElementById('topbar'))`));
  const toastOf = async (where) => { const t = await toastShown(page); if (t) note(where + ' toast', [t]); };
  const dialogs = await walkPages(page, {
    opened,
    answer: true,
    onPage: async (key) => note(key, await contentTexts(page)),
    onClick: async (where) => { note(where, await contentTexts(page)); await toastOf(where); },
    onDialog: async (where) => note(where, await layerTexts(page)),
    // The dialog's own action as it opened, for the messages it answers with.
    onAnswer: async (where) => {
      await toastOf(where + ' answer');
      if (await page.$('.modal-layer')) note(where + ' answer', await layerTexts(page));
    }
  });
  return { left, dialogs };
}

test('Hindi: every page and dialog of every role shows no interface text in English', async (t) => {
  const server = await seededServer({
    users: ROLE_USERS, seed: seedEveryRegister, seedKey: 'every register', enterprise: withDocument,
    change: (store) => { store.company.language = 'Hindi'; }
  });
  t.after(() => server.stop());
  const seeded = [...SEEDED].sort((a, b) => b.length - a.length);
  const opened = new Set();
  let dialogs = 0;
  const left = [];
  for (const [user, password] of [[ADMIN.username, ADMIN.password], ...ROLE_USERS.map((u) => [u.username, ROLE_PASSWORD])]) {
    const b = await openBrowser({ initScript: BUSY_COUNT });
    b.page.on('dialog', (d) => d.dismiss());
    b.context.on('page', (p) => { if (p !== b.page) p.close().catch(() => {}); });
    try {
      const walked = await walkRole(b.page, server, user, password, seeded, opened);
      left.push(...walked.left);
      dialogs += walked.dialogs;
    } finally {
      await b.close();
    }
  }
  const unique = [...new Set(left)];
  assert.deepEqual(unique, []);
  assert.ok(dialogs >= 60, `only ${dialogs} dialogs opened`);
});
