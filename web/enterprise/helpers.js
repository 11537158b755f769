/* Quillmark enterprise office pages: purchase invoices with their review,
   the document file master and its searches, categories and expiry, the
   inward and outward letter registers, letter search, page setups, printers,
   print templates and the enterprise audit log. Loaded after app.js and uses
   its helpers; record data reaches the markup only through esc, and the
   buttons carry record ids or list indexes, never record text. */
'use strict';

// Filters kept across redraws and page moves.
var entPurchaseQ = '';
var entDocFilter = { q: '', category: '', status: '' };
var entLetterQ = '';

// The names of the last printer detection; the dialog's buttons carry indexes into it.
var entDetectedPrinters = [];

var ENT_REVIEW_STATUSES = ['Verified', 'Review Extracted Data', 'Manual Review Required', 'Possible Duplicate'];
var ENT_DOC_STATUSES = ['Active', 'Expiring Soon', 'Expired', 'Review Required'];
var ENT_RELATED_MODULES = ['Company', 'GST', 'Tax', 'Accounts', 'HR', 'Vendor', 'Customer', 'Property', 'Compliance', 'Other'];
var ENT_PRIORITIES = ['Normal', 'Urgent', 'High', 'Confidential'];
var ENT_DISPATCH_MODES = ['By Hand', 'Courier', 'Speed Post', 'Registered Post', 'Email', 'WhatsApp', 'Other'];
var ENT_LETTER_STATUSES = ['Open', 'Pending', 'Assigned', 'Approved', 'Dispatched', 'Received', 'Replied', 'Closed'];
var ENT_SETUP_MODULES = ['All', 'Purchase', 'Document', 'Letter', 'Salary', 'Report', 'Certificate', 'Receipt', 'Voucher',
  'ID Card', 'Label'];
var ENT_PAGE_SIZES = ['A4', 'A5', 'A3', 'Letter', 'Legal', 'Executive', 'Custom'];
var ENT_HEADER_FLAGS = [['Company Logo', 'showLogo'], ['Company Name', 'showCompanyName'], ['Address', 'showAddress'],
  ['Phone', 'showPhone'], ['Email', 'showEmail'], ['Website', 'showWebsite'], ['GSTIN', 'showGSTIN'],
  ['Report Title', 'showReportTitle'], ['Date', 'showDate']];
var ENT_FOOTER_FLAGS = [['Page Number', 'showPageNumber'], ['Total Pages', 'showTotalPages'],
  ['Printed Date', 'showPrintedDate'], ['Printed By', 'showPrintedBy'], ['Company Name', 'footerCompany']];
var ENT_PRINTER_TYPES = ['USB Printer', 'Network Printer', 'Windows Printer', 'Thermal Printer', 'PDF Printer'];
var ENT_CONNECTIONS = ['USB', 'Network', 'Windows', 'Virtual PDF'];
var ENT_PRINTER_PAPERS = ['A4', 'A5', 'A3', 'Letter', 'Legal', '58mm', '80mm', 'Custom'];
var ENT_THERMAL_WIDTHS = ['', '58mm', '80mm', 'Custom'];
var ENT_TEMPLATE_MODULES = ['Invoice', 'Purchase Invoice', 'Sales Invoice', 'Receipt', 'Payment Voucher', 'Journal Voucher',
  'Reports', 'Certificates', 'Letters', 'Documents', 'ID Cards', 'Labels'];

/* ------------------------------------------------------------ shared helpers */

function entArr(key) {
  var e = state.enterprise;
  return asList(e && e[key]);
}

function entCanEdit() {
  return roleIn(['Super Admin', 'Admin', 'Accounts', 'HR']);
}

function entAdmin() {
  return roleIn(['Super Admin', 'Admin']);
}

function entSave(module, body) {
  return api('/api/enterprise/save/' + module, { method: 'POST', body: body });
}

function entUpload(path, form) {
  return api(path, { method: 'POST', body: form });
}

function entDelete(module, id) {
  return del(module, id, { path: '/api/enterprise/delete/' });
}

function entOpen(url) {
  return openSecure(url);
}

function entPrint(kind, id) {
  return printWindow('/api/enterprise/print/' + kind + '/' + encodeURIComponent(id));
}

function entExport(kind) {
  return downloadWithAuth('/api/enterprise/export/' + kind, kind + '_' + today() + '.csv');
}

// The save pattern of every dialog: send; on success close the dialog,
// reload the states, redraw, run then(reply) and toast (the reply's
// warning instead, when the file was kept but could not be read); on
// failure the message, dialog open.
// patch: see commitDialog.
function entCommit(button, work, message, then, patch) {
  return commitDialog(button, work, function (reply) {
    if (then) then(reply);
    if (reply && reply.warning) toast(reply.warning, 'error'); else toast(message);
  }, patch);
}

function entGSTUnits() {
  return asList(state.audit && state.audit.gstUnits);
}

function entUnitName(u) {
  return String(u.tradeName || u.legalName || '');
}

function gstUnitLabel(id) {
  return entUnitLabels()(id);
}

// Unit labels by id, made once for a drawing of a whole register.
function entUnitLabels() {
  var m = new Map();
  entGSTUnits().forEach(function (u) {
    if (u && !m.has(Number(u.id))) m.set(Number(u.id), String(u.code || '') + ' — ' + entUnitName(u));
  });
  return function (id) {
    var t = m.get(Number(id));
    return t === undefined ? 'GST #' + id : t;
  };
}

function categoryLabel(id) {
  var c = byId(entArr('categories'), id);
  return c && c.name ? String(c.name) : 'Other';
}

// Options of records with ids: those that pass keep(), and the current one
// even when it does not, or is gone from the list, so that opening and
// saving a record never moves it.
function entChoices(list, current, label, keep) {
  var cur = Number(current) || 0;
  var found = false;
  var html = '';
  asList(list).forEach(function (r) {
    if (!r) return;
    var id = Number(r.id);
    if (id === cur) found = true;
    if (id !== cur && keep && !keep(r)) return;
    html += '<option value="' + esc(id) + '"' + (id === cur ? ' selected' : '') + '>' + esc(label(r)) + '</option>';
  });
  if (cur && !found) html += '<option value="' + esc(cur) + '" selected>' + esc('#' + cur) + '</option>';
  return html;
}

function entActive(r) {
  return r.active !== false;
}

function entUnitOption(u) {
  return String(u.code || '') + ' — ' + entUnitName(u) + ' (' + String(u.gstin || '') + ')';
}

function entUnitOptions(current) {
  return entChoices(entGSTUnits(), current, entUnitOption, entActive);
}

function categoryOpts(current) {
  return entChoices(entArr('categories'), current, function (c) { return String(c.name || ''); }, entActive);
}

function pageSetupOpts(current) {
  return entChoices(entArr('pageSetups'), current, function (p) {
    return String(p.name || '') + ' — ' + String(p.module || '');
  });
}

function printerOpts(current) {
  var cur = Number(current) || 0;
  return '<option value="0"' + (cur === 0 ? ' selected' : '') + '>Use Windows Default</option>' +
    entChoices(entArr('printers'), cur, function (p) { return String(p.name || ''); }, entActive);
}

// The first unit marked as default GST among those that pass keep(), else
// the first that passes.
function entDefaultUnit(keep) {
  var units = entGSTUnits().filter(function (u) { return u && (!keep || keep(u)); });
  var d = units.find(function (u) { return u.defaultGST; });
  return d || units[0] || null;
}

function entNote(text) {
  return text === '' || text === null || text === undefined ? '' : '<span class="cell-note">' + esc(text) + '</span>';
}

function entMain(text, strong) {
  return '<div' + (strong ? ' class="strong"' : '') + '>' + esc(text) + '</div>';
}

function entOr(v, fallback) {
  return v === null || v === undefined || String(v) === '' ? fallback : String(v);
}

function entSwitch(id, label, on) {
  return '<label class="check"><input type="checkbox" id="' + id + '"' + (on ? ' checked' : '') + '>' +
    '<span>' + esc(label) + '</span></label>';
}

function entFile(label, id, accept, req) {
  return '<div class="field span-all"><label for="' + id + '"' + (req ? ' class="req"' : '') + '>' + esc(label) +
    '</label><input id="' + id + '" type="file"' + (accept ? ' accept="' + accept + '"' : '') + '></div>';
}

function entSearchBox(id, act, placeholder, value) {
  return '<input id="' + id + '" class="search" type="search" autocomplete="off" data-input="' + act +
    '" placeholder="' + esc(placeholder) + '" value="' + esc(value) + '">';
}

function entWhole(id) {
  return Math.round(num(id));
}

// The lower-cased search text of a record, made once per record object:
// states are read anew after every change, so a cached text never goes stale.
var entSearchTexts = new WeakMap();

function entSearchText(kind, r, make) {
  var texts = entSearchTexts.get(r);
  if (!texts) { texts = Object.create(null); entSearchTexts.set(r, texts); }
  var t = texts[kind];
  if (t === undefined) t = texts[kind] = make(r).toLowerCase();
  return t;
}

function entJoin(r, keys) {
  var parts = [];
  for (var i = 0; i < keys.length; i++) {
    var v = r[keys[i]];
    parts.push(v === null || v === undefined ? '' : String(v));
  }
  return parts.join(' ');
}

function entRow(cells) {
  var html = '<tr>';
  for (var i = 0; i < cells.length; i++) {
    var c = cells[i];
    html += typeof c === 'string' ? '<td>' + c + '</td>' : '<td class="' + c[0] + '">' + c[1] + '</td>';
  }
  return html + '</tr>';
}

