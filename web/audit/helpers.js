/* Compliance audit pages: the GST master, contractors, document files, the
   letter register, TDS, 26AS mapping, bank verification, staff leave and the
   GST three-way reconciliation workspace with its entry forms and drafts,
   plus the statement import and data pack dialogs. Loaded after app.js and
   uses its helpers; record data reaches the markup only through esc, and
   buttons carry ids that the actions look up again. */
'use strict';

/* ------------------------------------------------------------ shared helpers */

function auditArr(name) {
  var a = state.audit;
  return a && Array.isArray(a[name]) ? a[name] : [];
}

function accountsCanEdit() {
  return roleIn(['Super Admin', 'Admin', 'Accounts']);
}

function auditCanEdit() {
  return roleIn(['Super Admin', 'Admin', 'Accounts', 'HR']);
}

function unitName(id) {
  var u = byId(auditArr('gstUnits'), id);
  if (!u) return 'GST Unit #' + id;
  return plainText(u.tradeName) || plainText(u.legalName);
}

function contractorName(id) {
  if (!Number(id)) return '—';
  var c = byId(auditArr('contractors'), id);
  return c ? plainText(c.name) : 'Contractor #' + id;
}

function docFileName(id) {
  var f = byId(auditArr('documentFiles'), id);
  return f ? plainText(f.fileName) + ' — ' + plainText(f.head) : 'File #' + id;
}

function bankName(id) {
  var b = byId(auditArr('bankAccounts'), id);
  return b ? plainText(b.bankName) + ' • ' + plainText(b.accountNo) : 'Bank #' + id;
}

function activeUnits() {
  return auditArr('gstUnits').filter(function (u) { return u && u.active !== false; });
}

function unitLabel(u) {
  return plainText(u.code) + ' — ' + (plainText(u.tradeName) || plainText(u.legalName)) + ' (' + plainText(u.gstin) + ')';
}

function optionTag(value, label, selected) {
  return '<option value="' + esc(value) + '"' + (selected ? ' selected' : '') + '>' + esc(label) + '</option>';
}

// A stored id that the list no longer offers stays selectable under its
// placeholder name, so opening and saving a record never moves it.
function keptOption(current, found, nameOf) {
  var cur = Number(current) || 0;
  return cur && !found ? optionTag(cur, nameOf(cur), true) : '';
}

function unitOptions(current, includeAll) {
  var cur = Number(current) || 0;
  var found = false;
  var html = includeAll ? optionTag('', 'All GST Companies', !cur) : '';
  activeUnits().forEach(function (u) {
    var sel = Number(u.id) === cur;
    if (sel) found = true;
    html += optionTag(u.id, unitLabel(u), sel);
  });
  return html + keptOption(cur, found, unitName);
}

function byNameOrder(list, field) {
  var collator = new Intl.Collator(uiLocale());
  return list.slice().sort(function (a, b) { return collator.compare(plainText(a[field]), plainText(b[field])); });
}

function contractorOptions(current, unitId) {
  var cur = Number(current) || 0, unit = Number(unitId) || 0;
  var found = false;
  var list = auditArr('contractors').filter(function (c) { return c && (!unit || Number(c.gstUnitId) === unit); });
  var html = optionTag(0, 'Not linked / General', !cur);
  byNameOrder(list, 'name').forEach(function (c) {
    var sel = Number(c.id) === cur;
    if (sel) found = true;
    html += optionTag(c.id, c.name, sel);
  });
  return html + keptOption(cur, found, contractorName);
}

function fileOptions(current, unitId, contractorId) {
  var cur = Number(current) || 0, unit = Number(unitId) || 0, con = Number(contractorId) || 0;
  var found = false;
  var html = optionTag(0, 'Select document file', !cur);
  auditArr('documentFiles').forEach(function (f) {
    if (!f || (unit && Number(f.gstUnitId) !== unit)) return;
    if (con && Number(f.contractorId) !== con && Number(f.contractorId)) return;
    var sel = Number(f.id) === cur;
    if (sel) found = true;
    html += optionTag(f.id, plainText(f.fileName) + ' — ' + plainText(f.head), sel);
  });
  return html + keptOption(cur, found, docFileName);
}

function bankOptions(current) {
  var cur = Number(current) || 0;
  var found = false;
  var html = optionTag(0, 'Select bank account', !cur);
  auditArr('bankAccounts').forEach(function (b) {
    var sel = Number(b.id) === cur;
    if (sel) found = true;
    html += optionTag(b.id, plainText(b.bankName) + ' — ' + plainText(b.accountNo), sel);
  });
  return html + keptOption(cur, found, bankName);
}

function auditMoney(v) {
  return money(v);
}

function auditDelete(module, id) {
  return del(module, id, { path: '/api/audit/delete/' });
}

// The page's after-step runs once the record is stored and before the
// dialog closes; saveRecord refreshes and redraws after it. list: the audit
// list a reply's record goes into (see patchedFrom).
function auditSave(module, body, after, message, list) {
  return saveRecord(module, body, after, { path: '/api/audit/save/' + module, message: message,
    patch: list ? recordPatch(function () { return state.audit; }, list) : null });
}

function auditExport(kind, gstUnitId, financialYear) {
  var q = [], name = kind;
  if (gstUnitId) { q.push('gstUnitId=' + encodeURIComponent(gstUnitId)); name += '_GST_' + gstUnitId; }
  if (financialYear) {
    q.push('financialYear=' + encodeURIComponent(financialYear));
    name += '_FY_' + String(financialYear).replace('-', '_');
  }
  return downloadWithAuth('/api/audit/export/' + kind + (q.length ? '?' + q.join('&') : ''), name + '_' + today() + '.csv');
}

function auditTemplate(kind) {
  return downloadWithAuth('/api/audit/template/' + kind, kind + '_template.csv');
}

// The id of a record just saved: the one edited, or else the newest of the
// list once the states are read again (0 when there is none).
async function savedRecordId(list, id) {
  if (id) return id;
  await refreshSilent();
  var newest = highestMatch(auditArr(list), function () { return true; });
  return newest ? newest.id : 0;
}

async function uploadAuditAttachment(module, id, kind, inputId) {
  var file = chosenFile(inputId);
  if (!file) return null;
  var fd = new FormData();
  fd.append('file', file);
  return api('/api/audit/attachment?module=' + encodeURIComponent(module) + '&id=' + encodeURIComponent(id) +
    '&kind=' + encodeURIComponent(kind || ''), { method: 'POST', body: fd });
}

/* --------------------------------------------------------- markup helpers */

// Every audit page sits in one wrapper, so audit.css can fit its wide
// registers without touching the other pages.
function auditPage(html) {
  return '<div class="audit-page">' + html + '</div>';
}

// None for a role that may not change the records (may: whether it can;
// by default the roles that keep the accounts' registers).
function editDeleteButtons(editAct, deleteAct, id, editLabel, may) {
  if (!(may === undefined ? accountsCanEdit() : may)) return [];
  return [actBtn(editLabel || 'Edit', editAct, id), actBtn('Delete', deleteAct, id, 'danger')];
}

// attrs: fixed attribute markup, never record data.
function auditCheck(id, label, on, attrs) {
  return '<label class="check-line"><input type="checkbox" id="' + id + '"' + (on ? ' checked' : '') + (attrs || '') + '> ' +
    esc(label) + '</label>';
}

function amountCell(v, cls) {
  return '<span class="amount' + (cls ? ' ' + cls : '') + '">' + esc(auditMoney(v)) + '</span>';
}

function amountOrDash(v, cls) {
  return Number(v) ? amountCell(v, cls) : '<span class="amount">—</span>';
}

function auditTiles(tiles) {
  return '<div class="stats audit-stats">' + tiles.join('') + '</div>';
}

// id: a fixed name, never record data.
function auditPanel(title, sub, tools, body, id) {
  return '<div class="panel audit-panel"' + (id ? ' id="' + id + '"' : '') + '><div class="panel-head"><div><h3>' + esc(title) + '</h3>' +
    (sub ? '<div class="panel-sub">' + esc(sub) + '</div>' : '') + '</div>' +
    (tools ? '<div class="toolbar">' + tools + '</div>' : '') + '</div>' + body + '</div>';
}

function sumOfField(list, field) {
  var s = 0;
  for (var i = 0; i < list.length; i++) s += Number(list[i][field]) || 0;
  return s;
}

function round2(n) {
  return Math.round((Number(n) || 0) * 100) / 100;
}

function numberText(v) {
  var n = Number(v);
  return isFinite(n) && n !== 0 ? String(v) : '';
}

