/* Quillmark interface shell: client state, API client, sign-in screens,
   the application frame, navigation tables and the helpers every page uses.
   Plain script (no modules): everything declared here is shared with the
   page scripts that load after it. */
'use strict';

/* ------------------------------------------------------------------ state */

var state = {
  token: readStoredToken(),
  bootstrap: null,
  data: null,
  audit: undefined,
  vault: undefined,
  enterprise: undefined,
  me: null,
  page: 'dashboard',
  screen: ''
};

// Shared search text of the current page; every move to another page clears it.
var pageSearch = '';

// Set by a page that must act before its dialog closes (the GST entry draft
// session): called by closeModal before the layer goes; returning true makes
// closeModal redraw the page afterwards.
var modalCloseHook = null;

// Click actions of page markup: <button data-act="name" data-id="7">. Pages add
// theirs with registerActions; record data never goes into inline handlers.
var ACTIONS = Object.create(null);

function readStoredToken() {
  try { return sessionStorage.getItem('qmk_token') || ''; } catch (e) { return ''; }
}

function setToken(token) {
  state.token = token || '';
  try {
    if (state.token) sessionStorage.setItem('qmk_token', state.token);
    else sessionStorage.removeItem('qmk_token');
  } catch (e) { /* storage unavailable: the token lives in memory only */ }
}

/* --------------------------------------------------------- navigation tables */

var NAV = [
  { group: 'WORKSPACE', key: 'dashboard', icon: '▦', label: 'Dashboard' },
  { group: 'ACCOUNT & AUDIT', key: 'gstcompanies', icon: 'GST', label: 'GST Master' },
  { group: 'ACCOUNT & AUDIT', key: 'purchaseinvoices', icon: '▤', label: 'Purchase Invoices' },
  { group: 'ACCOUNT & AUDIT', key: 'gstreconcile', icon: '2B', label: 'GSTR-2B & Reconciliation' },
  { group: 'ACCOUNT & AUDIT', key: 'tds', icon: 'TDS', label: 'TDS Deducted & Deposit' },
  { group: 'ACCOUNT & AUDIT', key: 'tdsreceivable', icon: '26', label: '26AS / TDS Receivable' },
  { group: 'ACCOUNT & AUDIT', key: 'bankaudit', icon: '₹', label: 'Bank Verification' },
  { group: 'DOCUMENT MANAGEMENT', key: 'docmaster', icon: '▧', label: 'Document File Master' },
  { group: 'DOCUMENT MANAGEMENT', key: 'doccategories', icon: '▥', label: 'Document Categories' },
  { group: 'DOCUMENT MANAGEMENT', key: 'docexpiry', icon: '◈', label: 'Document Expiry' },
  { group: 'DOCUMENT MANAGEMENT', key: 'docsearch', icon: '⌕', label: 'Document Search' },
  { group: 'DOCUMENT MANAGEMENT', key: 'vault', icon: '□', label: 'Archive Document Vault' },
  { group: 'DOCUMENT MANAGEMENT', key: 'certificates', icon: '◇', label: 'Certificate Tracker' },
  { group: 'DOCUMENT MANAGEMENT', key: 'automation', icon: '⚡', label: 'Compliance Automation' },
  { group: 'CORRESPONDENCE', key: 'inwardletters', icon: '↓', label: 'Inward Letter Register' },
  { group: 'CORRESPONDENCE', key: 'outwardletters', icon: '↑', label: 'Outward Letter Register' },
  { group: 'CORRESPONDENCE', key: 'lettersearch', icon: '✉', label: 'Letter Search' },
  { group: 'CORRESPONDENCE', key: 'letters', icon: '≡', label: 'Legacy Combined Register' },
  { group: 'COMPANY & FILES', key: 'partymaster', icon: '♧', label: 'Party Master' },
  { group: 'COMPANY & FILES', key: 'contractors', icon: '♧', label: 'Contractors' },
  { group: 'COMPANY & FILES', key: 'documentfiles', icon: '▤', label: 'Contractor File Heads' },
  { group: 'PEOPLE & PAYROLL', key: 'worklocations', icon: '⌖', label: 'Work Locations / Units' },
  { group: 'PEOPLE & PAYROLL', key: 'employees', icon: '♙', label: 'Employees' },
  { group: 'PEOPLE & PAYROLL', key: 'employeeexit', icon: '↗', label: 'Employee Exit & Letters' },
  { group: 'PEOPLE & PAYROLL', key: 'attendance', icon: '✓', label: 'Attendance' },
  { group: 'PEOPLE & PAYROLL', key: 'leaves', icon: 'L', label: 'Staff Leave' },
  { group: 'PEOPLE & PAYROLL', key: 'payroll', icon: '₹', label: 'Salary Slips' },
  { group: 'OPERATIONS', key: 'dispatches', icon: '➤', label: 'Dispatch' },
  { group: 'OPERATIONS', key: 'reports', icon: '▥', label: 'Reports' },
  { group: 'OPERATIONS', key: 'notifications', icon: '●', label: 'Issue Centre' },
  { group: 'SYSTEM', key: 'users', icon: '♚', label: 'Users & Roles' },
  { group: 'SYSTEM', key: 'pagesetup', icon: '▱', label: 'Page Setup' },
  { group: 'SYSTEM', key: 'printers', icon: '▣', label: 'Printer Master' },
  { group: 'SYSTEM', key: 'printtemplates', icon: '▤', label: 'Print Templates' },
  { group: 'SYSTEM', key: 'auditlog', icon: '☷', label: 'Audit Log' },
  { group: 'SYSTEM', key: 'backup', icon: '↻', label: 'Backup & Restore' },
  { group: 'SYSTEM', key: 'settings', icon: '⚙', label: 'Settings' },
  { group: 'SYSTEM', key: 'about', icon: 'ⓘ', label: 'About' }
];

var pageTitles = {
  dashboard: 'Dashboard',
  documents: 'Document & Letter Management',
  certificates: 'Certificate & Renewal Tracker',
  employees: 'Employee Master',
  attendance: 'Attendance Management',
  payroll: 'Salary Slip Generator',
  dispatches: 'Shipping & Dispatch',
  reports: 'Reports & Exports',
  notifications: 'Notifications',
  users: 'Users & Roles',
  backup: 'Backup & Restore',
  settings: 'Company Settings',
  about: 'About Quillmark',
  gstcompanies: 'GST Company / Registration Master',
  contractors: 'Contractor Master',
  documentfiles: 'Document File Master',
  letters: 'Letter Dispatch & Receiving Register',
  gstreconcile: 'GST 2B Reconciliation',
  tds: 'TDS Deducted & Deposit Matching',
  leaves: 'Staff Leave Management',
  vault: 'Document Vault & Digital Records',
  automation: 'Compliance Automation & Alerts',
  partymaster: 'Party Master & Bank Details',
  purchaseinvoices: 'Purchase Invoice & OCR Review',
  docmaster: 'Document File Master',
  doccategories: 'Document Categories',
  docexpiry: 'Document Expiry',
  docsearch: 'Advanced Document Search',
  inwardletters: 'Inward Letter Register',
  outwardletters: 'Outward Letter Register',
  lettersearch: 'Letter Search',
  pagesetup: 'Page Setup',
  printers: 'Printer Master',
  printtemplates: 'Print Templates',
  auditlog: 'Enterprise Audit Log',
  employeeexit: 'Employee Exit & Experience Letters',
  worklocations: 'Work Locations & Units',
  tdsreceivable: '26AS / TDS Receivable Mapping',
  bankaudit: 'Bank Statement Verification'
};

// '*' opens every page; roles missing here open none.
var ROLE_PAGES = {
  'Super Admin': '*',
  'Admin': '*',
  'Accounts': ['dashboard', 'gstcompanies', 'contractors', 'documentfiles', 'letters', 'certificates',
    'gstreconcile', 'tds', 'tdsreceivable', 'bankaudit', 'reports', 'notifications', 'about', 'vault',
    'automation', 'partymaster', 'purchaseinvoices', 'docmaster', 'doccategories', 'docexpiry', 'docsearch',
    'inwardletters', 'outwardletters', 'lettersearch', 'pagesetup', 'printers', 'printtemplates', 'auditlog',
    'employeeexit'],
  'HR': ['dashboard', 'employees', 'attendance', 'leaves', 'payroll', 'reports', 'notifications', 'about',
    'docmaster', 'docsearch', 'inwardletters', 'outwardletters', 'lettersearch', 'employeeexit', 'worklocations'],
  'Store / Dispatch': ['dashboard', 'dispatches', 'reports', 'notifications', 'about'],
  'Management': ['dashboard', 'letters', 'gstreconcile', 'tds', 'tdsreceivable', 'bankaudit', 'reports',
    'notifications', 'about', 'vault', 'automation', 'partymaster', 'docmaster', 'docexpiry', 'docsearch',
    'inwardletters', 'outwardletters', 'lettersearch', 'auditlog', 'employeeexit', 'worklocations']
};

// Page key to the settings switch that hides it when exactly false.
var modulePageMap = {
  documents: 'enableDocuments', documentfiles: 'enableDocuments', letters: 'enableDocuments',
  certificates: 'enableCertificates',
  gstcompanies: 'enableGSTAudit', contractors: 'enableGSTAudit', gstreconcile: 'enableGSTAudit',
  tds: 'enableTDS', tdsreceivable: 'enableTDS',
  bankaudit: 'enableBank',
  employees: 'enableEmployees',
  attendance: 'enableAttendance',
  leaves: 'enableLeave',
  payroll: 'enablePayroll',
  dispatches: 'enableDispatch',
  vault: 'enableDocumentVault',
  automation: 'enableComplianceAutomation',
  partymaster: 'enablePartyMaster',
  purchaseinvoices: 'enablePurchaseInvoices',
  docmaster: 'enableDocumentMaster', doccategories: 'enableDocumentMaster',
  docexpiry: 'enableDocumentMaster', docsearch: 'enableDocumentMaster',
  inwardletters: 'enableCorrespondence', outwardletters: 'enableCorrespondence',
  lettersearch: 'enableCorrespondence',
  pagesetup: 'enablePageSetup',
  printers: 'enablePrintingSetup', printtemplates: 'enablePrintingSetup',
  auditlog: 'enableEnterpriseAuditLog',
  employeeexit: 'enableEmployeeExit',
  worklocations: 'enableWorkLocations'
};

// Page key to its drawing function (by global name) and arguments. The
// functions live in the page scripts; a page whose script is not loaded is
// left out of the side bar.
var PAGE_DRAW = {
  dashboard: ['dashboardPage'],
  reports: ['reportsPage'],
  notifications: ['notificationsPage'],
  users: ['usersPage'],
  backup: ['backupPage'],
  settings: ['settingsPage'],
  about: ['aboutPage'],
  documents: ['documentsPage'],
  certificates: ['certificatesPage'],
  dispatches: ['dispatchesPage'],
  worklocations: ['workLocationsPage'],
  employees: ['employeesPage'],
  attendance: ['attendancePage'],
  payroll: ['payrollPage'],
  employeeexit: ['employeeExitPage'],
  gstcompanies: ['gstCompaniesPage'],
  contractors: ['contractorsPage'],
  documentfiles: ['documentFilesPage'],
  letters: ['lettersPage'],
  tds: ['tdsPage'],
  tdsreceivable: ['tdsReceivablePage'],
  bankaudit: ['bankAuditPage'],
  leaves: ['leavesPage'],
  gstreconcile: ['gstReconcilePage'],
  partymaster: ['partyMasterPage'],
  purchaseinvoices: ['purchaseInvoicesPage'],
  docmaster: ['documentMasterPage'],
  doccategories: ['documentCategoriesPage'],
  docexpiry: ['documentExpiryPage'],
  docsearch: ['documentSearchPage'],
  inwardletters: ['lettersEnterprisePage', 'Inward'],
  outwardletters: ['lettersEnterprisePage', 'Outward'],
  lettersearch: ['letterSearchPage'],
  pagesetup: ['pageSetupPage'],
  printers: ['printerMasterPage'],
  printtemplates: ['printTemplatesPage'],
  auditlog: ['auditLogPage'],
  vault: ['vaultPage'],
  automation: ['automationPage']
};

/* ------------------------------------------------------------ text helpers */

// Translation and locale come from the translation script when it is loaded.
function trText(text) {
  return typeof tr === 'function' ? tr(text) : text;
}

function uiLocale() {
  return typeof languageLocale === 'function' ? languageLocale() : 'en-IN';
}

function translateScope(scope) {
  if (scope && typeof translateDOM === 'function') translateDOM(scope);
}

function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v).replace(/[&<>'"]/g, function (c) {
    return { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' }[c];
  });
}

function elById(id) {
  return document.getElementById(id);
}

function val(id) {
  var e = elById(id);
  return e && e.value !== undefined && e.value !== null ? String(e.value).trim() : '';
}

// Passwords are sent exactly as typed.
function rawVal(id) {
  var e = elById(id);
  return e && typeof e.value === 'string' ? e.value : '';
}

function num(id) {
  var v = val(id);
  if (v === '') return 0;
  var n = Number(v);
  return isFinite(n) ? n : 0;
}

function checked(id) {
  var e = elById(id);
  return !!(e && e.checked);
}

function asList(v) {
  return Array.isArray(v) ? v : [];
}

function byId(list, id) {
  var want = Number(id);
  return asList(list).find(function (r) { return r && Number(r.id) === want; });
}

function opts(items, current) {
  var cur = current === null || current === undefined ? '' : String(current);
  return asList(items).map(function (item) {
    var t = item === null || item === undefined ? '' : String(item);
    return '<option value="' + esc(t) + '"' + (t === cur ? ' selected' : '') + '>' + esc(t) + '</option>';
  }).join('');
}

var moneyFormat = new Intl.NumberFormat('en-IN', {
  style: 'currency', currency: 'INR', minimumFractionDigits: 2, maximumFractionDigits: 2
});

function money(v) {
  var n = Number(v);
  return moneyFormat.format(isFinite(n) ? n : 0);
}

function padTwo(n) {
  return (n < 10 ? '0' : '') + n;
}

function localDateText(d) {
  return d.getFullYear() + '-' + padTwo(d.getMonth() + 1) + '-' + padTwo(d.getDate());
}

// A YYYY-MM-DD text as a Date at local midnight, or null when it is not a
// real calendar date. Never new Date("YYYY-MM-DD"), which is UTC midnight.
function parseLocalDate(text) {
  var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text));
  if (!m) return null;
  var y = Number(m[1]), mo = Number(m[2]), d = Number(m[3]);
  var dt = new Date(y, mo - 1, d);
  if (dt.getFullYear() !== y || dt.getMonth() !== mo - 1 || dt.getDate() !== d) return null;
  return dt;
}

function dateFmt(v) {
  if (v === null || v === undefined || v === '') return '—';
  var s = String(v);
  var d = s.length === 10 ? parseLocalDate(s) : new Date(s);
  if (!d || isNaN(d.getTime())) return s;
  return d.toLocaleDateString(uiLocale(), { day: '2-digit', month: 'short', year: 'numeric' });
}

function monthFmt(v) {
  if (v === null || v === undefined || v === '') return '—';
  var s = String(v);
  var m = /^(\d{4})-(\d{2})$/.exec(s);
  if (!m || Number(m[2]) < 1 || Number(m[2]) > 12) return s;
  var d = new Date(Number(m[1]), Number(m[2]) - 1, 1);
  return d.toLocaleDateString(uiLocale(), { month: 'short', year: 'numeric' });
}

function today() {
  return localDateText(new Date());
}

function currentMonth() {
  return today().slice(0, 7);
}

function daysUntil(v) {
  if (v === null || v === undefined || v === '') return 99999;
  var s = String(v);
  // A time stamp counts on its local calendar day: the first ten characters
  // of "…T20:00:00Z" are the UTC date, a day behind in India.
  var d = /^\d{4}-\d{2}-\d{2}T/.test(s) ? new Date(s) : parseLocalDate(s.slice(0, 10));
  if (!d || isNaN(d.getTime())) return NaN;
  var day = new Date(d.getFullYear(), d.getMonth(), d.getDate());
  var now = new Date();
  var start = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.ceil((day.getTime() - start.getTime()) / 86400000);
}

/* ------------------------------------------------------- feedback helpers */

var toastTimer = 0;

function toast(msg, type) {
  var box = elById('toast');
  if (!box) return;
  box.textContent = trText(msg === null || msg === undefined ? '' : String(msg));
  box.className = 'toast show ' + (type === 'error' ? 'error' : 'success');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(function () { box.className = 'toast'; }, 2600);
}

function topModal() {
  var layers = document.querySelectorAll('.modal-layer');
  return layers.length ? layers[layers.length - 1] : null;
}

function modal(title, html, wide) {
  var layer = document.createElement('div');
  layer.className = 'modal-layer';
  layer.innerHTML =
    '<div class="modal' + (wide ? ' wide' : '') + '" role="dialog" aria-modal="true">' +
      '<div class="modal-head"><h3>' + esc(trText(title)) + '</h3>' +
      '<button type="button" class="modal-close" data-close-modal aria-label="Close">✕</button></div>' +
      '<div class="modal-body">' + (html || '') + '</div>' +
    '</div>';
  var downOnBackdrop = false;
  layer.addEventListener('mousedown', function (e) { downOnBackdrop = e.target === layer; });
  layer.addEventListener('click', function (e) {
    if (e.target === layer && downOnBackdrop && topModal() === layer) closeModal();
  });
  document.body.appendChild(layer);
  translateScope(layer);
  var first = layer.querySelector('.modal-body input:not([type=hidden]):not([disabled]), .modal-body select, .modal-body textarea');
  if (first) setTimeout(function () { if (first.isConnected) first.focus(); }, 30);
  return layer;
}

// Closes the topmost dialog layer.
function closeModal() {
  var layer = topModal();
  if (!layer) return;
  var redraw = false;
  if (typeof modalCloseHook === 'function') {
    try { redraw = modalCloseHook(layer) === true; } catch (e) { redraw = false; }
  }
  layer.remove();
  if (redraw) renderPage();
}

function clearModals() {
  document.querySelectorAll('.modal-layer').forEach(function (l) { l.remove(); });
}

function badge(text) {
  var t = text === null || text === undefined ? '' : String(text);
  if (t.trim() === '') return '<span class="badge navy">—</span>';
  var l = t.toLowerCase();
  var has = function (words) { return words.some(function (w) { return l.indexOf(w) >= 0; }); };
  var cls = 'navy';
  // Negative words are tested first: as substrings, "absent" and "inactive"
  // would otherwise read as "sent" and "active" and show green.
  if (has(['expired', 'absent', 'urgent', 'inactive'])) cls = 'red';
  else if (has(['not sent'])) cls = 'amber';
  else if (has(['active', 'present', 'delivered', 'closed', 'replied', 'sent'])) cls = 'green';
  else if (has(['soon', 'pending', 'leave', 'late', 'half'])) cls = 'amber';
  else if (has(['dispatch', 'normal'])) cls = 'blue';
  return '<span class="badge ' + cls + '">' + esc(t) + '</span>';
}

function empName(id) {
  var e = byId(state.data && state.data.employees, id);
  return e && e.name ? e.name : 'Employee #' + id;
}

function pageHead(title, desc, actions) {
  return '<div class="page-head"><div class="page-head-text"><h2>' + esc(title) + '</h2>' +
    (desc ? '<p>' + esc(desc) + '</p>' : '') + '</div>' +
    '<div class="toolbar">' + (actions || '') + '</div></div>';
}

// rows: ready <tr> markup, or arrays of cell markup (values already escaped).
function tableCard(headers, rows, count) {
  var hs = asList(headers);
  var rs = asList(rows);
  var n = count === null || count === undefined ? rs.length : count;
  var head = hs.map(function (h) { return '<th>' + esc(h) + '</th>'; }).join('');
  var body = rs.length
    ? rs.map(function (r) {
        return Array.isArray(r) ? '<tr>' + r.map(function (c) { return '<td>' + c + '</td>'; }).join('') + '</tr>' : r;
      }).join('')
    : '<tr><td class="empty-cell" colspan="' + Math.max(hs.length, 1) + '">' +
      '<div class="empty-icon">◇</div><div class="empty-text">No records found</div></td></tr>';
  return '<div class="table-card"><div class="table-scroll"><table class="data-table"><thead><tr>' + head +
    '</tr></thead><tbody>' + body + '</tbody></table></div>' +
    '<div class="table-foot">Showing ' + esc(n || 0) + ' record(s)</div></div>';
}

function statBox(label, value, note, cls) {
  var c = ['red', 'amber', 'green', 'blue'].indexOf(cls) >= 0 ? ' ' + cls : '';
  return '<div class="stat-box' + c + '"><div class="stat-label">' + esc(label) + '</div>' +
    '<div class="stat-value">' + esc(value) + '</div>' +
    '<div class="stat-note">' + esc(note) + '</div></div>';
}

function filterRows(list, fields) {
  var rows = asList(list);
  var q = String(pageSearch || '').trim().toLowerCase();
  if (!q) return rows;
  return rows.filter(function (r) {
    return r && asList(fields).some(function (f) {
      var v = r[f];
      return v !== null && v !== undefined && String(v).toLowerCase().indexOf(q) >= 0;
    });
  });
}

// The page's search box; typing redraws the page through searchRender.
function searchBox(placeholder) {
  return '<input id="pageSearch" class="search" type="search" data-search autocomplete="off" placeholder="' +
    esc(placeholder || 'Search') + '" value="' + esc(pageSearch) + '">';
}

function searchRender(text) {
  pageSearch = text === null || text === undefined ? '' : String(text);
  renderPage();
  var box = elById('pageSearch');
  if (box) {
    box.focus();
    var end = box.value.length;
    try { box.setSelectionRange(end, end); } catch (e) { /* type=search in some engines */ }
  }
}

function registerActions(map) {
  Object.keys(map || {}).forEach(function (k) { ACTIONS[k] = map[k]; });
}

// Runs fn with the button disabled, so a second click cannot start it again.
async function busyButton(button, fn) {
  if (button) {
    if (button.disabled) return undefined;
    button.disabled = true;
    button.classList.add('busy');
  }
  try {
    return await fn();
  } finally {
    if (button) {
      button.disabled = false;
      button.classList.remove('busy');
    }
  }
}

/* ------------------------------------------------------------- API client */

function authHeaders(extra) {
  var h = {};
  Object.keys(extra || {}).forEach(function (k) { h[k] = extra[k]; });
  if (state.token) h.Authorization = 'Bearer ' + state.token;
  return h;
}

function ApiError(message, status, isJSON) {
  var e = new Error(message);
  e.status = status;
  e.isJSON = isJSON;
  return e;
}

async function api(path, options) {
  var o = options || {};
  var headers = authHeaders(o.headers);
  var body = o.body;
  if (body !== undefined && body !== null && !(body instanceof FormData)) {
    headers['Content-Type'] = 'application/json';
    if (typeof body !== 'string') body = JSON.stringify(body);
  }
  var res;
  try {
    res = await fetch(path, { method: o.method || 'GET', headers: headers, body: body === null ? undefined : body });
  } catch (e) {
    throw ApiError('Request failed', 0, false);
  }
  var isJSON = (res.headers.get('content-type') || '').indexOf('json') >= 0;
  var payload;
  try {
    payload = isJSON ? await res.json() : await res.text();
  } catch (e) {
    payload = null;
  }
  if (!res.ok) {
    if (res.status === 401 && state.token) {
      endSession();
      renderLogin();
    }
    var msg = '';
    if (payload && typeof payload === 'object' && payload.error) msg = String(payload.error);
    else if (typeof payload === 'string' && payload.trim()) msg = payload.trim();
    throw ApiError(msg || 'Request failed', res.status, isJSON);
  }
  return payload;
}

/* ---------------------------------------------------- record and file helpers */

var savingKinds = Object.create(null);

async function saveRecord(kind, body, after) {
  var layer = topModal();
  if (layer ? layer.dataset.saving : savingKinds[kind]) return false;
  var active = document.activeElement;
  var buttons = layer
    ? Array.prototype.slice.call(layer.querySelectorAll('button:not([data-close-modal])'))
    : (active && active.tagName === 'BUTTON' ? [active] : []);
  if (layer) layer.dataset.saving = '1';
  else savingKinds[kind] = true;
  var wasDisabled = buttons.map(function (b) { return b.disabled; });
  buttons.forEach(function (b) { b.disabled = true; });
  var release = function () {
    buttons.forEach(function (b, i) { b.disabled = wasDisabled[i]; });
    if (layer) delete layer.dataset.saving;
    delete savingKinds[kind];
  };
  var reply;
  try {
    reply = await api('/api/save/' + kind, { method: 'POST', body: body });
  } catch (e) {
    release();
    toast(e.message, 'error');
    return false;
  }
  // The record is stored now: whatever follows, close the dialog and show it,
  // so that saving again cannot create a second record.
  var afterError = null;
  if (typeof after === 'function') {
    try { await after(reply); } catch (e) { afterError = e; }
  }
  if (layer && layer.isConnected) {
    if (topModal() === layer) closeModal(); else layer.remove();
  }
  release();
  try {
    await refreshSilent();
    renderPage();
  } catch (e) {
    toast(e.message, 'error');
    return true;
  }
  if (afterError) toast(afterError.message || 'Request failed', 'error');
  else toast('Record saved successfully');
  return true;
}

async function del(kind, id) {
  if (!window.confirm(trText('Delete this record permanently?'))) return false;
  try {
    await api('/api/delete/' + kind + '/' + encodeURIComponent(id), { method: 'DELETE' });
    await refreshSilent();
    renderPage();
    toast('Record deleted');
    return true;
  } catch (e) {
    toast(e.message, 'error');
    return false;
  }
}

// Uploads the file chosen in the topmost dialog's file field, if any.
async function uploadAttachment(kind, id) {
  var layer = topModal();
  var scope = layer || document;
  var input = scope.querySelector('#attachmentFile') || scope.querySelector('input[type=file]');
  if (!input || !input.files || !input.files.length) return null;
  var fd = new FormData();
  fd.append('file', input.files[0]);
  return api('/api/attachment?module=' + encodeURIComponent(kind) + '&id=' + encodeURIComponent(id),
    { method: 'POST', body: fd });
}

function saveBlob(blob, name) {
  var url = URL.createObjectURL(blob);
  var a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
}

async function fetchWithAuth(url) {
  return fetch(url, { headers: authHeaders() });
}

async function downloadWithAuth(url, name) {
  try {
    var res = await fetchWithAuth(url);
    if (!res.ok) {
      var msg = '';
      try { var j = await res.json(); if (j && j.error) msg = String(j.error); } catch (e) { msg = ''; }
      toast(msg || 'Download failed', 'error');
      return false;
    }
    saveBlob(await res.blob(), name);
    return true;
  } catch (e) {
    toast('Download failed', 'error');
    return false;
  }
}

async function downloadExport(kind) {
  try {
    var res = await fetchWithAuth('/api/export/' + kind);
    if (!res.ok) { toast('Export failed', 'error'); return false; }
    saveBlob(await res.blob(), kind + '_' + today() + '.csv');
    return true;
  } catch (e) {
    toast('Export failed', 'error');
    return false;
  }
}

// Types the browser may show inline in a window of this origin. Anything else
// (HTML, SVG, office files) is downloaded, so it can never run script here.
var INLINE_TYPES = ['application/pdf', 'image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp'];

function fileNameFrom(res, url) {
  var cd = res.headers.get('content-disposition') || '';
  var m = /filename\*=UTF-8''([^;]+)/i.exec(cd) || /filename="((?:[^"\\]|\\.)*)"/i.exec(cd) || /filename=([^;]+)/i.exec(cd);
  var name = '';
  if (m) {
    try { name = decodeURIComponent(m[1]); } catch (e) { name = m[1]; }
    name = name.replace(/\\(.)/g, '$1').trim();
  }
  if (!name) {
    var path = String(url).split('?')[0].split('#')[0];
    var last = path.substring(path.lastIndexOf('/') + 1);
    try { name = decodeURIComponent(last); } catch (e) { name = last; }
  }
  return name.replace(/[\\/]/g, '_') || 'download';
}

async function openSecure(url) {
  try {
    var res = await fetchWithAuth(url);
    if (!res.ok) { toast('Unable to open file', 'error'); return false; }
    var type = (res.headers.get('content-type') || '').split(';')[0].trim().toLowerCase();
    var data = await res.blob();
    if (INLINE_TYPES.indexOf(type) < 0) {
      saveBlob(data, fileNameFrom(res, url));
      return true;
    }
    var link = URL.createObjectURL(new Blob([data], { type: type }));
    window.open(link, '_blank', 'noopener');
    setTimeout(function () { URL.revokeObjectURL(link); }, 60000);
    return true;
  } catch (e) {
    toast('Unable to open file', 'error');
    return false;
  }
}

async function printWindow(url) {
  try {
    var res = await fetchWithAuth(url);
    if (!res.ok) { toast('Unable to create print view', 'error'); return false; }
    var html = await res.text();
    var w = window.open('', '_blank');
    if (!w) { toast('Unable to create print view', 'error'); return false; }
    w.document.open();
    w.document.write(html);
    w.document.close();
    return true;
  } catch (e) {
    toast('Unable to create print view', 'error');
    return false;
  }
}

/* ------------------------------------------------------------ state loading */

// A module store's state route that this build does not have yet answers the
// plain-text not-found reply; its pages are not loaded either, so the module
// simply has no state. Every other failure fails the load.
async function moduleState(path) {
  try {
    return await api(path);
  } catch (e) {
    if (e.status === 404 && !e.isJSON) return undefined;
    throw e;
  }
}

async function fetchStates() {
  var all = await Promise.all([
    api('/api/state'),
    moduleState('/api/audit/state'),
    moduleState('/api/vault/state'),
    moduleState('/api/enterprise/state')
  ]);
  state.data = all[0] || {};
  state.audit = all[1];
  state.vault = all[2];
  state.enterprise = all[3];
  state.me = state.data.me || null;
}

async function loadApp() {
  await fetchStates();
  state.screen = 'app';
  renderShell();
  if (!allowedPage(state.page)) state.page = 'dashboard';
  renderPage();
}

async function refreshSilent() {
  await fetchStates();
}

async function refreshData() {
  try {
    await fetchStates();
    if (!allowedPage(state.page)) state.page = 'dashboard';
    renderShell();
    renderPage();
    toast('Data refreshed');
  } catch (e) {
    toast(e.message, 'error');
  }
}

function endSession() {
  setToken('');
  state.data = null;
  state.audit = undefined;
  state.vault = undefined;
  state.enterprise = undefined;
  state.me = null;
  state.page = 'dashboard';
}

function logout() {
  endSession();
  renderLogin();
}

/* ------------------------------------------------------- access and frame */

function allowedPage(page) {
  var me = state.me;
  if (!me) return false;
  var pages = Object.prototype.hasOwnProperty.call(ROLE_PAGES, me.role) ? ROLE_PAGES[me.role] : null;
  if (!pages) return false;
  if (pages !== '*' && (!Array.isArray(pages) || pages.indexOf(page) < 0)) return false;
  var sw = Object.prototype.hasOwnProperty.call(modulePageMap, page) ? modulePageMap[page] : '';
  var settings = (state.data && state.data.settings) || {};
  if (sw && settings[sw] === false) return false;
  return true;
}

function pageDrawer(page) {
  var d = Object.prototype.hasOwnProperty.call(PAGE_DRAW, page) ? PAGE_DRAW[page] : null;
  if (!d) return null;
  var fn = globalThis[d[0]];
  if (typeof fn !== 'function') return null;
  return function () { return fn.apply(null, d.slice(1)); };
}

function go(page) {
  if (!allowedPage(page)) {
    toast('Your role cannot access this module', 'error');
    return;
  }
  state.page = page;
  pageSearch = '';
  renderPage();
  var content = elById('content');
  if (content) content.scrollTop = 0;
}

function setActive() {
  document.querySelectorAll('#sidebar [data-go]').forEach(function (b) {
    b.classList.toggle('active', b.getAttribute('data-go') === state.page);
  });
  var title = elById('pageTitle');
  if (title) {
    title.textContent = Object.prototype.hasOwnProperty.call(pageTitles, state.page) ? pageTitles[state.page] : 'Quillmark';
  }
}

function alertCount() {
  if (typeof getAlerts !== 'function') return 0;
  try { return asList(getAlerts()).length; } catch (e) { return 0; }
}

function renderPage() {
  var content = elById('content');
  if (!content) return;
  setActive();
  var bell = elById('bellCount');
  if (bell) {
    var n = alertCount();
    bell.textContent = String(n);
    bell.classList.toggle('zero', n === 0);
  }
  var draw = pageDrawer(state.page) || pageDrawer('dashboard');
  content.innerHTML = '';
  if (draw) {
    var out = draw();
    if (typeof out === 'string') content.innerHTML = out;
  }
  if (state.page !== 'worklocations') {
    translateScope(content);
    translateScope(elById('sidebar'));
    translateScope(elById('topbar'));
  }
}

function navMarkup() {
  var html = '';
  var lastGroup = null;
  NAV.forEach(function (n) {
    if (!allowedPage(n.key) || !pageDrawer(n.key)) return;
    if (n.group !== lastGroup) {
      html += '<div class="nav-group">' + esc(n.group) + '</div>';
      lastGroup = n.group;
    }
    html += '<button type="button" class="nav-item" data-go="' + esc(n.key) + '" title="' + esc(n.label) + '">' +
      '<span class="nav-icon">' + esc(n.icon) + '</span><span class="nav-label">' + esc(n.label) + '</span></button>';
  });
  return html;
}

function longToday() {
  return new Date().toLocaleDateString(uiLocale(), { weekday: 'long', day: '2-digit', month: 'long', year: 'numeric' });
}

function renderShell() {
  var me = state.me || {};
  // The bell opens the Issue Centre once its page script is loaded.
  var bellOff = pageDrawer('notifications') ? '' : ' disabled';
  var root = elById('app');
  root.innerHTML =
    '<div class="shell">' +
      '<aside class="sidebar" id="sidebar">' +
        '<div class="side-brand"><img src="/assets/logo.png" alt="" width="38" height="38"><span>Quillmark</span></div>' +
        '<nav class="side-nav" id="sideNav">' + navMarkup() + '</nav>' +
        '<div class="side-user">' +
          '<div class="avatar">' + esc(userInitials(me.fullName || me.username)) + '</div>' +
          '<div class="side-user-text"><div class="side-user-name">' + esc(me.fullName || me.username) + '</div>' +
          '<div class="side-user-role">' + esc(me.role) + '</div></div>' +
          '<button type="button" class="btn-signout" data-act="logout" title="Sign Out">Sign Out</button>' +
        '</div>' +
      '</aside>' +
      '<div class="work">' +
        '<header class="topbar" id="topbar">' +
          '<h1 id="pageTitle" class="top-title">Quillmark</h1>' +
          '<div class="top-tools">' +
            '<span class="date-chip">' + esc(longToday()) + '</span>' +
            '<button type="button" class="bell" data-go="notifications" aria-label="Issue Centre" title="Issue Centre"' +
              bellOff + '>' +
              '<svg class="bell-icon" viewBox="0 0 24 24" aria-hidden="true"><path d="M12 3a6 6 0 0 0-6 6v3.6L4.3 15.4A1 1 0 0 0 5.2 17h13.6a1 1 0 0 0 .9-1.6L18 12.6V9a6 6 0 0 0-6-6Zm0 19a2.5 2.5 0 0 0 2.4-2h-4.8A2.5 2.5 0 0 0 12 22Z"/></svg><span class="bell-count" id="bellCount">0</span></button>' +
          '</div>' +
        '</header>' +
        '<main class="content" id="content"></main>' +
      '</div>' +
    '</div>';
  translateScope(root);
}

function userInitials(name) {
  var parts = String(name || '').trim().split(/\s+/).filter(Boolean);
  if (!parts.length) return '?';
  return (parts[0][0] + (parts.length > 1 ? parts[parts.length - 1][0] : '')).toUpperCase();
}

/* ------------------------------------------------------- sign-in screens */

function brandPanel() {
  return '<section class="brand-panel">' +
    '<div class="brand-mark">QMK</div>' +
    '<div class="brand-top"><img src="/assets/logo.png" alt="" width="54" height="54"><span>Quillmark</span></div>' +
    '<h2 class="brand-slogan"><span>One office.</span><span>Every record in its place.</span></h2>' +
    '<p class="brand-copy">Documents, certificates and renewals, staff and payroll, GST and TDS audit, ' +
    'letters and dispatch — kept on this computer, ready to print, export and back up.</p>' +
    '<div class="pills"><span>Offline Desktop</span><span>Secure Login</span><span>Print &amp; PDF</span>' +
    '<span>CSV Export</span><span>Backup &amp; Restore</span></div>' +
    '</section>';
}

function authLayout(card) {
  clearModals();
  elById('app').innerHTML = '<div class="auth">' + brandPanel() + '<section class="auth-side"><div class="auth-card">' +
    card + '</div></section></div>';
}

function authField(label, id, opt) {
  var o = opt || {};
  var input = o.area
    ? '<textarea id="' + id + '" rows="3" placeholder="' + esc(o.ph || '') + '"></textarea>'
    : '<input id="' + id + '" type="' + (o.type || 'text') + '" placeholder="' + esc(o.ph || '') + '"' +
      (o.auto ? ' autocomplete="' + o.auto + '"' : '') + '>';
  return '<div class="field' + (o.wide ? ' span2' : '') + '"><label for="' + id + '"' +
    (o.req ? ' class="req"' : '') + '>' + esc(label) + '</label>' + input + '</div>';
}

function passwordOK(p) {
  return p.length >= 8 && /[A-Z]/.test(p) && /[a-z]/.test(p) && /[0-9]/.test(p);
}

// Values entered so far in the setup wizard.
var setupData = { company: null, adminName: '', username: '', password: '' };

function renderSetup(step) {
  state.screen = 'setup';
  var marks = '<div class="steps">' +
    ['Company', 'Super Admin', 'Review'].map(function (name, i) {
      return '<div class="step' + (step >= i + 1 ? ' on' : '') + '"><span>' + (i + 1) + '</span>' + esc(name) + '</div>';
    }).join('<div class="step-line"></div>') + '</div>';
  var body = '';
  if (step === 1) {
    body = '<h2>Welcome to Quillmark</h2>' +
      '<p class="sub">Enter your company details. They appear on letters, slips and printed registers.</p>' +
      '<div class="grid g2">' +
      authField('Company Name', 'suName', { req: true, ph: 'e.g. Sharma Traders Pvt Ltd' }) +
      authField('Company Code', 'suCode', { ph: 'Optional' }) +
      authField('Phone', 'suPhone', {}) +
      authField('Email', 'suEmail', { type: 'email' }) +
      authField('Registered Office Address', 'suAddress', { req: true, area: true, wide: true }) +
      authField('PAN', 'suPan', {}) +
      authField('GSTIN', 'suGstin', {}) +
      authField('Website', 'suWebsite', { wide: true }) +
      '</div>' +
      '<div class="actions"><span></span><button type="button" class="btn primary" data-act="setupNext1">CONTINUE →</button></div>';
  } else if (step === 2) {
    body = '<h2>Create Super Admin</h2>' +
      '<p class="sub">This account manages users, settings and backups.</p>' +
      '<div class="grid g2">' +
      authField('Administrator Full Name', 'suAdmin', { req: true, wide: true, ph: 'Administrator name' }) +
      authField('Username', 'suUser', { req: true, wide: true, ph: 'minimum 4 characters', auto: 'username' }) +
      authField('Password', 'suPass', { req: true, type: 'password', ph: '8+ characters', auto: 'new-password' }) +
      authField('Confirm Password', 'suPass2', { req: true, type: 'password', auto: 'new-password' }) +
      '</div>' +
      '<div class="notice info">Use at least 8 characters with uppercase, lowercase and a number. No default password is created.</div>' +
      '<div class="actions"><button type="button" class="btn ghost" data-act="setupBack" data-step="1">← BACK</button>' +
      '<button type="button" class="btn primary" data-act="setupNext2">REVIEW SETUP →</button></div>';
  } else {
    var c = setupData.company || {};
    body = '<h2>Confirm Office Setup</h2>' +
      '<p class="sub">Check the details before the workspace is created.</p>' +
      '<dl class="summary">' +
      '<dt>Company</dt><dd>' + esc(c.name) + '</dd>' +
      '<dt>Company Code</dt><dd>' + (c.code ? esc(c.code) : 'Not set') + '</dd>' +
      '<dt>Administrator</dt><dd>' + esc(setupData.adminName) + '</dd>' +
      '<dt>Username</dt><dd>' + esc(setupData.username) + '</dd>' +
      '</dl>' +
      '<div class="notice info">The software will start with an offline local database. Existing data is never overwritten by an update.</div>' +
      '<div class="actions"><button type="button" class="btn ghost" data-act="setupBack" data-step="2">← BACK</button>' +
      '<button type="button" class="btn primary" data-act="setupComplete">COMPLETE SETUP</button></div>';
  }
  authLayout(marks + body);
  var first = elById(step === 1 ? 'suName' : step === 2 ? 'suAdmin' : '');
  if (first) setTimeout(function () { if (first.isConnected) first.focus(); }, 50);
}

function setupNext1() {
  var company = {
    name: val('suName'), code: val('suCode'), address: rawVal('suAddress').trim(), phone: val('suPhone'),
    email: val('suEmail'), website: val('suWebsite'), pan: val('suPan'), gstin: val('suGstin'),
    logo: '', refPrefix: 'LTR', dispPrefix: 'DSP', language: 'English'
  };
  if (!company.name || !company.address) {
    toast('Company name and address are required', 'error');
    return;
  }
  setupData.company = company;
  renderSetup(2);
}

function setupNext2() {
  var name = val('suAdmin'), user = val('suUser'), p1 = rawVal('suPass'), p2 = rawVal('suPass2');
  if (!name || user.length < 4) { toast('Enter administrator name and valid username', 'error'); return; }
  if (p1 !== p2) { toast('Passwords do not match', 'error'); return; }
  if (!passwordOK(p1)) { toast('Use 8+ characters with uppercase, lowercase and number', 'error'); return; }
  setupData.adminName = name;
  setupData.username = user;
  setupData.password = p1;
  renderSetup(3);
}

async function setupComplete(button) {
  await busyButton(button, async function () {
    try {
      await api('/api/setup', {
        method: 'POST',
        body: { company: setupData.company, adminName: setupData.adminName, username: setupData.username, password: setupData.password }
      });
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    setupData = { company: null, adminName: '', username: '', password: '' };
    if (state.bootstrap) state.bootstrap.initialized = true;
    toast('Quillmark setup completed');
    // The button stays disabled until the sign-in screen replaces it.
    await new Promise(function (r) { setTimeout(r, 500); });
    renderLogin();
  });
}

function renderLogin() {
  state.screen = 'login';
  var version = (state.bootstrap && state.bootstrap.version) || '3.0.4';
  authLayout(
    '<h2>Welcome Back</h2>' +
    '<p class="sub">Sign in to manage your complete office operations.</p>' +
    '<div class="field"><label for="loginUser">Username</label>' +
    '<input id="loginUser" type="text" placeholder="Enter username" autocomplete="username"></div>' +
    '<div class="field"><label for="loginPass">Password</label><div class="pass-wrap">' +
    '<input id="loginPass" type="password" placeholder="Enter password" autocomplete="current-password">' +
    '<button type="button" class="pass-toggle" data-act="togglePass" data-target="loginPass" aria-pressed="false">SHOW</button>' +
    '</div></div>' +
    '<div class="login-msg" id="loginMsg" role="alert"></div>' +
    '<button type="button" class="btn primary block" id="loginBtn" data-act="login">SIGN IN</button>' +
    '<button type="button" class="btn outline block" data-act="showCreateUser">＋ CREATE NEW USER</button>' +
    '<div class="notice info"><b>Forgot your password?</b> ' +
    'Verify the saved company details to create a new Admin user. Existing records will remain safe.</div>' +
    '<div class="auth-foot">Version ' + esc(version) + ' • Offline local workspace</div>'
  );
  translateScope(elById('app'));
  setTimeout(function () { var u = elById('loginUser'); if (u && state.screen === 'login') u.focus(); }, 50);
}

var loginRunning = false;

async function submitLogin() {
  if (loginRunning || state.screen !== 'login') return;
  var username = val('loginUser'), password = rawVal('loginPass');
  if (!username || !password) { toast('Enter username and password', 'error'); return; }
  var button = elById('loginBtn');
  loginRunning = true;
  if (button) button.disabled = true;
  try {
    var reply;
    try {
      reply = await api('/api/login', { method: 'POST', body: { username: username, password: password } });
    } catch (e) {
      var msg = elById('loginMsg');
      if (msg) msg.textContent = e.message;
      return;
    }
    setToken(reply.token);
    state.me = reply.user || null;
    state.page = 'dashboard';
    try {
      await loadApp();
    } catch (e) {
      toast(e.message, 'error');
    }
  } finally {
    loginRunning = false;
    if (button && button.isConnected) button.disabled = false;
  }
}

function renderCreateUser() {
  state.screen = 'create';
  authLayout(
    '<h2>Create New User</h2>' +
    '<p class="sub">Verify the saved company details to recover access or add a new operator.</p>' +
    '<div class="grid g2">' +
    authField('Saved Company Name', 'cuCompany', { req: true, wide: true, ph: 'Enter the exact name saved in Settings' }) +
    authField('Company Verification', 'cuVerify', { req: true, wide: true, ph: 'PAN / GSTIN / Phone / Code / Email' }) +
    authField('Full Name', 'cuName', { req: true, ph: 'New user full name' }) +
    authField('New Username', 'cuUser', { req: true, ph: 'minimum 4 characters', auto: 'off' }) +
    authField('New Password', 'cuPass', { req: true, type: 'password', ph: '8+ chars', auto: 'new-password' }) +
    authField('Confirm Password', 'cuPass2', { req: true, type: 'password', auto: 'new-password' }) +
    '</div>' +
    '<div class="notice warn">Any one saved value — PAN, GSTIN, phone number, company code or email — verifies the company. ' +
    'The new account is created with the Admin role.</div>' +
    '<div id="cuResult"></div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-act="showLogin">← BACK TO LOGIN</button>' +
    '<button type="button" class="btn primary" data-act="createUser">CREATE USER</button></div>'
  );
  translateScope(elById('app'));
  setTimeout(function () { var c = elById('cuCompany'); if (c && state.screen === 'create') c.focus(); }, 50);
}

async function createUser(button) {
  var p1 = rawVal('cuPass'), p2 = rawVal('cuPass2');
  var body = { companyName: val('cuCompany'), verification: val('cuVerify'), fullName: val('cuName'), username: val('cuUser'), password: p1 };
  if (p1 !== p2) { toast('Passwords do not match', 'error'); return; }
  if (!body.companyName || !body.verification || !body.fullName || body.username.length < 4) {
    toast('Fill all required details', 'error');
    return;
  }
  if (!passwordOK(p1)) { toast('Use 8+ characters with uppercase, lowercase and number', 'error'); return; }
  await busyButton(button, async function () {
    var reply;
    try {
      reply = await api('/api/recovery/create-user', { method: 'POST', body: body });
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    var out = elById('cuResult');
    if (out) {
      out.innerHTML = '<div class="notice success"><b>User created successfully.</b>' +
        '<div>Username: <b>' + esc(reply && reply.username) + '</b> • Role: <b>' + esc(reply && reply.role) + '</b></div>' +
        '<div>Select Back to Login and sign in with the new password.</div></div>';
    }
    toast('New user created');
  });
}

function renderReset() {
  state.screen = 'reset';
  authLayout(
    '<h2>Reset Super Admin Password</h2>' +
    '<p class="sub">Recovery mode changes only the Super Admin password. Office records remain safe.</p>' +
    authField('Super Admin Username', 'rsUser', { req: true, ph: 'Enter existing username', auto: 'username' }) +
    authField('New Password', 'rsPass', { req: true, type: 'password', auto: 'new-password' }) +
    authField('Confirm Password', 'rsPass2', { req: true, type: 'password', auto: 'new-password' }) +
    '<div class="notice info">Use at least 8 characters with uppercase, lowercase and number.</div>' +
    '<div id="rsResult" class="login-msg"></div>' +
    '<button type="button" class="btn primary block" data-act="resetAdmin">RESET PASSWORD</button>'
  );
  translateScope(elById('app'));
  setTimeout(function () { var u = elById('rsUser'); if (u && state.screen === 'reset') u.focus(); }, 50);
}

async function resetAdmin(button) {
  var p1 = rawVal('rsPass'), p2 = rawVal('rsPass2');
  if (p1 !== p2) { toast('Passwords do not match', 'error'); return; }
  await busyButton(button, async function () {
    try {
      await api('/api/reset-admin', { method: 'POST', body: { username: val('rsUser'), password: p1 } });
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    var out = elById('rsResult');
    if (out) {
      out.className = 'notice success';
      out.textContent = 'Password reset completed. Close this window and open Quillmark normally.';
    }
    toast('Super Admin password reset');
  });
}

function renderFailure(message) {
  state.screen = 'failed';
  clearModals();
  elById('app').innerHTML = '<div class="fail-panel"><div class="fail-badge">!</div><h2>Unable to start</h2>' +
    '<p>' + esc(message) + '</p></div>';
}

/* -------------------------------------------------- events and start-up */

registerActions({
  logout: function () { logout(); },
  login: function () { submitLogin(); },
  showCreateUser: function () { renderCreateUser(); },
  showLogin: function () { renderLogin(); },
  createUser: function (b) { return createUser(b); },
  resetAdmin: function (b) { return resetAdmin(b); },
  setupNext1: function () { setupNext1(); },
  setupNext2: function () { setupNext2(); },
  setupBack: function (b) { renderSetup(Number(b.getAttribute('data-step')) || 1); },
  setupComplete: function (b) { return setupComplete(b); },
  togglePass: function (b) {
    var input = elById(b.getAttribute('data-target'));
    if (!input) return;
    var show = input.type === 'password';
    input.type = show ? 'text' : 'password';
    b.setAttribute('aria-pressed', show ? 'true' : 'false');
    b.classList.toggle('on', show);
  }
});

document.addEventListener('click', function (e) {
  var t = e.target instanceof Element ? e.target : null;
  if (!t) return;
  var closer = t.closest('[data-close-modal]');
  if (closer) { closeModal(); return; }
  var nav = t.closest('[data-go]');
  if (nav && !nav.disabled) { go(nav.getAttribute('data-go')); return; }
  var act = t.closest('[data-act]');
  if (act && !act.disabled) {
    var fn = ACTIONS[act.getAttribute('data-act')];
    if (typeof fn === 'function') {
      Promise.resolve().then(function () { return fn(act, e); }).catch(function (err) {
        toast((err && err.message) || 'Request failed', 'error');
      });
    }
  }
});

document.addEventListener('input', function (e) {
  var t = e.target;
  if (t instanceof Element && t.matches('[data-search]')) searchRender(t.value);
});

document.addEventListener('keydown', function (e) {
  if (e.key === 'Enter' && state.screen === 'login' && !e.isComposing) {
    e.preventDefault();
    submitLogin();
  }
});

async function boot() {
  try {
    state.bootstrap = await api('/api/bootstrap');
  } catch (e) {
    renderFailure(e.message);
    return;
  }
  var b = state.bootstrap || {};
  if (b.resetMode) { renderReset(); return; }
  if (!b.initialized) { renderSetup(1); return; }
  if (b.testToken) {
    setToken(b.testToken);
    try { await loadApp(); } catch (e) { renderFailure(e.message); }
    return;
  }
  if (state.token) {
    try {
      await loadApp();
      return;
    } catch (e) {
      setToken('');
    }
  }
  renderLogin();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot);
else boot();
