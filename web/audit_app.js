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
// dialog closes; saveRecord refreshes and redraws after it.
function auditSave(module, body, after, message) {
  return saveRecord(module, body, after, { path: '/api/audit/save/' + module, message: message });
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

function editDeleteButtons(editAct, deleteAct, id, editLabel) {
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

/* -------------------------------------------------------------- GST master */

var REGISTRATION_TYPES = ['Regular', 'Composition', 'SEZ', 'ISD', 'TDS', 'TCS', 'Casual', 'Other'];
var REGISTRATION_STATUSES = ['Active', 'Suspended', 'Cancelled', 'Inactive'];

function gstCompaniesPage() {
  return auditPage(gstCompaniesPageBody());
}

function gstCompaniesPageBody() {
  var rows = auditArr('gstUnits').map(function (u) {
    var st = [dash(u.state), u.stateCode ? '(' + esc(u.stateCode) + ')' : '(—)'].join(' ');
    return [
      twoLine('<span class="strong">' + dash(u.code) + '</span>', u.defaultGST ? 'Default GST' : ''),
      twoLine(esc(u.tradeName || u.legalName), esc(u.legalName), true),
      '<span class="mono">' + dash(u.gstin) + '</span>', st,
      badge(u.registrationType || 'Regular'),
      '<span class="nowrap">' + esc(dateFmt(u.effectiveFrom)) + ' — ' + esc(dateFmt(u.effectiveTo)) + '</span>',
      badge(u.registrationStatus || (u.active === false ? 'Inactive' : 'Active')),
      rowActions(editDeleteButtons('audUnitEdit', 'audUnitDelete', u.id))
    ];
  });
  return pageHead('GST Master',
    'Single-GST mode automatically uses the default GST. Multi-GST mode keeps purchases and GSTR-2B strictly separated by registration.',
    accountsCanEdit() ? primaryBtn('+ Add GST Registration', 'audUnitAdd') : '') +
    tableCard(['Code', 'Legal / Trade Name', 'GSTIN', 'State', 'Type', 'Effective Period', 'Status', 'Actions'], rows);
}

function unitModal(id) {
  var u = id ? byId(auditArr('gstUnits'), id) : null;
  var r = u || { id: 0, registrationType: 'Regular', registrationStatus: 'Active', letterPrefix: 'LTR', active: true };
  var html = '<div class="grid g3">' +
    fText('Registration ID / Code', 'guCode', r.code) +
    fText('Legal Business Name', 'guLegal', r.legalName, { req: true, span: true }) +
    fText('Trade Name', 'guTrade', r.tradeName) +
    fText('GSTIN', 'guGstin', r.gstin, { req: true, attrs: ' maxlength="15"' }) +
    fText('PAN', 'guPan', r.pan) +
    fText('State', 'guState', r.state) +
    fText('State Code', 'guStateCode', r.stateCode, { attrs: ' maxlength="2"' }) +
    fSelect('Registration Type', 'guType', REGISTRATION_TYPES, r.registrationType || 'Regular') +
    fSelect('GST Registration Status', 'guStatus', REGISTRATION_STATUSES, r.registrationStatus || 'Active') +
    fText('Effective From', 'guFrom', r.effectiveFrom, { type: 'date' }) +
    fText('Effective To', 'guTo', r.effectiveTo, { type: 'date' }) +
    fText('Letter Prefix', 'guPrefix', r.letterPrefix) +
    '<div class="field span-all">' +
      auditCheck('guDefault', 'Use as Default GST (Single-GST automatic selection)', !!r.defaultGST) +
      auditCheck('guActive', 'Active registration', r.active !== false) + '</div>' +
    fArea('Registered Address', 'guAddress', r.address) + '</div>' +
    dialogActions(primaryBtn('Save GST Registration', 'audUnitSave', r.id));
  modal(u ? 'Edit GST Registration' : 'Add GST Registration', html, true);
}

function saveUnit(b) {
  var id = idOf(b);
  var stored = byId(auditArr('gstUnits'), id) || {};
  return auditSave('gst-units', {
    id: id, code: val('guCode'), legalName: val('guLegal'), tradeName: val('guTrade'),
    gstin: val('guGstin').toUpperCase(), pan: val('guPan').toUpperCase(), state: val('guState'),
    stateCode: val('guStateCode'), address: val('guAddress'), registrationType: val('guType'),
    registrationStatus: val('guStatus'), effectiveFrom: val('guFrom'), effectiveTo: val('guTo'),
    defaultGST: checked('guDefault'), letterPrefix: val('guPrefix'), active: checked('guActive'),
    // Only the GST data pack fills these; an edit keeps them.
    legacyGSTIN: plainText(stored.legacyGSTIN), certificateAttachment: plainText(stored.certificateAttachment),
    profileWarning: plainText(stored.profileWarning),
    createdAt: '', updatedAt: ''
  });
}

/* ------------------------------------------------------------- contractors */

function contractorsPage() {
  return auditPage(contractorsPageBody());
}

function contractorsPageBody() {
  var row = function (c) {
    return [
      '<span class="strong">' + dash(c.code) + '</span>', esc(unitName(c.gstUnitId)),
      twoLine(esc(c.name), esc(c.workType), true), dash(c.contactPerson), dash(c.phone),
      badge(c.active === false ? 'Inactive' : 'Active'),
      rowActions(editDeleteButtons('audConEdit', 'audConDelete', c.id))
    ];
  };
  return pageHead('Contractor Master', 'Separate contractor-wise document files and correspondence.',
    accountsCanEdit() ? primaryBtn('+ Add Contractor', 'audConAdd') : '') +
    limitedTable('audContractors', '', ['Code', 'GST Company', 'Contractor', 'Contact Person', 'Phone', 'Status', 'Actions'],
      auditArr('contractors'), row);
}

function contractorModal(id) {
  var c = id ? byId(auditArr('contractors'), id) : null;
  var r = c || { id: 0, active: true };
  var html = '<div class="grid g3">' +
    fSelectRaw('GST Company', 'ctUnit', unitOptions(r.gstUnitId), { req: true }) +
    fText('Code', 'ctCode', r.code, { ph: 'Auto if blank' }) +
    fText('Contractor / Agency Name', 'ctName', r.name, { req: true }) +
    fText('Work Type / Project', 'ctWork', r.workType) +
    fText('Contact Person', 'ctContact', r.contactPerson) +
    fText('Phone', 'ctPhone', r.phone) +
    fText('Email', 'ctEmail', r.email) +
    fSelect('Status', 'ctActive', ['Active', 'Inactive'], r.active === false ? 'Inactive' : 'Active') +
    fArea('Address', 'ctAddress', r.address) + '</div>' +
    dialogActions(primaryBtn('Save Contractor', 'audConSave', r.id));
  modal(c ? 'Edit Contractor' : 'Add Contractor', html, true);
}

function saveContractor(b) {
  return auditSave('contractors', {
    id: idOf(b), gstUnitId: num('ctUnit'), code: val('ctCode'), name: val('ctName'), workType: val('ctWork'),
    contactPerson: val('ctContact'), phone: val('ctPhone'), email: val('ctEmail'), address: val('ctAddress'),
    active: val('ctActive') !== 'Inactive', createdAt: '', updatedAt: ''
  });
}

/* ---------------------------------------------------------- document files */

function documentFilesPage() {
  return auditPage(documentFilesPageBody());
}

function documentFilesPageBody() {
  var counts = new Map();
  auditArr('letters').forEach(function (l) {
    var k = Number(l.documentFileId);
    counts.set(k, (counts.get(k) || 0) + 1);
  });
  var row = function (f) {
    return [
      '<span class="strong">' + dash(f.fileCode) + '</span>', esc(unitName(f.gstUnitId)), esc(contractorName(f.contractorId)),
      esc(f.fileName), esc(f.head), String(counts.get(Number(f.id)) || 0),
      rowActions([actBtn('Open', 'audFileOpen', f.id, 'outline')].concat(editDeleteButtons('audFileEdit', 'audFileDelete', f.id)))
    ];
  };
  return pageHead('Document File Master',
    'Create separate named files with a fixed document head for every GST company and contractor.',
    accountsCanEdit() ? primaryBtn('+ Create Document File', 'audFileAdd') : '') +
    limitedTable('audDocumentFiles', '', ['File Code', 'GST Company', 'Contractor', 'File Name', 'Document Head', 'Letters',
      'Actions'], auditArr('documentFiles'), row);
}

function firstActiveUnitId() {
  var u = activeUnits()[0];
  return u ? Number(u.id) : 0;
}

function fileModal(id) {
  var f = id ? byId(auditArr('documentFiles'), id) : null;
  var r = f || { id: 0, gstUnitId: firstActiveUnitId(), contractorId: 0 };
  var html = '<div class="grid g3">' +
    fSelectRaw('GST Company', 'dfUnit', unitOptions(r.gstUnitId), { req: true, attrs: ' data-change="audFileUnit"' }) +
    fSelectRaw('Contractor', 'dfContractor', contractorOptions(r.contractorId, r.gstUnitId)) +
    fText('File Code', 'dfCode', r.fileCode, { ph: 'Auto if blank' }) +
    fText('File Name', 'dfName', r.fileName, { req: true, ph: 'e.g. ABC Contractor Correspondence', span: true }) +
    fText('Document Head', 'dfHead', r.head, { req: true, ph: 'This heading will show inside the file' }) +
    fArea('Description', 'dfDesc', r.description) + '</div>' +
    dialogActions(primaryBtn('Save File', 'audFileSave', r.id));
  modal(f ? 'Edit Document File' : 'Create Document File', html, true);
}

function saveDocumentFile(b) {
  return auditSave('document-files', {
    id: idOf(b), gstUnitId: num('dfUnit'), contractorId: num('dfContractor'), fileCode: val('dfCode'),
    fileName: val('dfName'), head: val('dfHead'), description: val('dfDesc'), active: true, createdAt: '', updatedAt: ''
  });
}

/* --------------------------------------------------------- letter register */

var LETTER_DIRECTIONS = ['Outgoing', 'Incoming', 'Internal'];
var LETTER_CATEGORIES = ['Official', 'Government', 'GST', 'TDS', 'Bank', 'Legal', 'Contractor', 'Audit', 'Other'];
var LETTER_STATUSES = ['Draft', 'Sent / Pending Receipt', 'Received / Acknowledged', 'Replied', 'Received / Closed', 'Closed'];
var DELIVERY_MODES = ['By Hand', 'Courier', 'Speed Post', 'Registered Post', 'Email', 'WhatsApp', 'Other'];
var LETTER_SEARCH = ['letterNo', 'subject', 'head', 'senderReceiver', 'deliveredBy', 'receivingPerson', 'status'];

// The document file whose letters the register shows; memory only.
var letterFileFilter = 0;

function lettersPage() {
  return auditPage(lettersPageBody());
}

function lettersPageBody() {
  var list = newestFirst(auditArr('letters'));
  if (letterFileFilter) list = list.filter(function (l) { return Number(l.documentFileId) === letterFileFilter; });
  list = filterRows(list, LETTER_SEARCH);
  var edit = accountsCanEdit();
  var row = function (l) {
    var files = [];
    if (l.attachment) files.push(actBtn('Letter', 'audLetterFile', l.id, 'outline', ' data-kind="main"'));
    if (l.receivingAttachment) files.push(actBtn('Receipt', 'audLetterFile', l.id, 'outline', ' data-kind="receiving"'));
    return [
      twoLine(esc(l.letterNo), esc(unitName(l.gstUnitId)), true), dateCell(l.letterDate),
      twoLine(esc(docFileName(l.documentFileId)), esc(contractorName(l.contractorId))),
      twoLine(dash(l.head), esc(l.subject)), twoLine(dash(l.senderReceiver), esc(l.sentDetails)),
      dash(l.deliveredBy), twoLine(dash(l.receivingPerson), l.receivingDate ? esc(dateFmt(l.receivingDate)) : ''),
      badge(l.status), rowActions(files.concat(editDeleteButtons('audLetterEdit', 'audLetterDelete', l.id)))
    ];
  };
  var tools = (letterFileFilter ? primaryBtn('Clear File Filter', 'audLetterClear', undefined, 'outline') : '') +
    searchBox('Search letters…') + exportButton('letters', 'Export') +
    (edit ? primaryBtn('Restore / Merge Letter Data', 'audLetterPack', undefined, '') + primaryBtn('+ Add Letter', 'audLetterAdd') : '');
  return pageHead('Letter Dispatch & Receiving Register',
    'Company-wise and contractor-wise letter number, sending, delivery person and receiving proof.', tools) +
    limitedTable('audLetters', letterFileFilter + '\n' + String(pageSearch || ''), ['Letter No / Company', 'Date',
      'File / Contractor', 'Head / Subject', 'Sent To / Details', 'Taken By', 'Receiving', 'Status', 'Actions'], list, row);
}

function letterModal(id) {
  var l = id ? byId(auditArr('letters'), id) : null;
  var unit = firstActiveUnitId();
  var r = l || { id: 0, gstUnitId: unit, contractorId: 0, documentFileId: 0, letterDate: today(), direction: 'Outgoing',
    category: 'Official', status: 'Sent / Pending Receipt' };
  var identity =
    fSelectRaw('GST Company', 'ltUnit', unitOptions(r.gstUnitId), { req: true, attrs: ' data-change="audLetterUnit"' }) +
    fSelectRaw('Contractor', 'ltContractor', contractorOptions(r.contractorId, r.gstUnitId), { attrs: ' data-change="audLetterContractor"' }) +
    fSelectRaw('Document File', 'ltFile', fileOptions(r.documentFileId, r.gstUnitId, r.contractorId), { req: true }) +
    fText('Letter Number', 'ltNo', r.letterNo, { ph: 'Auto-generated if blank' }) +
    fText('Letter Date', 'ltDate', r.letterDate, { type: 'date', req: true }) +
    fSelect('Direction', 'ltDirection', LETTER_DIRECTIONS, r.direction || 'Outgoing') +
    fSelect('Category', 'ltCategory', LETTER_CATEGORIES, r.category || 'Official') +
    fSelect('Status', 'ltStatus', LETTER_STATUSES, r.status || 'Sent / Pending Receipt') +
    fText('Follow-up Date', 'ltFollow', r.followUpDate, { type: 'date' }) +
    fText('Document Head', 'ltHead', r.head, { span: true }) +
    fText('Subject', 'ltSubject', r.subject, { req: true, span: 'all' });
  var sending =
    fText('Sent To / Received From', 'ltTo', r.senderReceiver) +
    fSelect('Delivery Mode', 'ltMode', DELIVERY_MODES, r.deliveryMode || 'By Hand') +
    fText('Letter Who Took / Delivered By', 'ltBy', r.deliveredBy) +
    fArea('Address', 'ltAddress', r.address, { rows: 2 }) +
    fArea('Sending / Dispatch Details', 'ltSent', r.sentDetails, { rows: 2 });
  var receiving =
    fText('Receiving Person', 'ltRecvPerson', r.receivingPerson) +
    fText('Receiving Date', 'ltRecvDate', r.receivingDate, { type: 'date' }) +
    fText('Acknowledgement / Diary No.', 'ltAck', r.acknowledgementNo) +
    fArea('Receiving Details', 'ltRecvDetails', r.receivingDetails, { rows: 2 }) +
    auditFileField('Letter / Main Document', 'ltMainFile', '.pdf,.png,.jpg,.jpeg', r.attachment ? 'Current file available' : '') +
    auditFileField('Receiving / Acknowledgement Proof', 'ltRecvFile', '.pdf,.png,.jpg,.jpeg',
      r.receivingAttachment ? 'Current receipt available' : '') +
    fArea('Notes', 'ltNotes', r.notes, { rows: 2 });
  var html = formSection('File & Letter Identity', identity) + formSection('Sending Details', sending) +
    formSection('Receiving Details', receiving) + dialogActions(primaryBtn('Save Letter Record', 'audLetterSave', r.id));
  modal(l ? 'Edit Letter Record' : 'Add Letter Record', html, true);
}

function auditFileField(label, id, accept, current) {
  return '<div class="file-box span2"><label for="' + id + '">' + esc(label) + '</label>' +
    '<input id="' + id + '" type="file" accept="' + accept + '">' +
    (current ? '<div class="file-current">' + esc(current) + '</div>' : '') + '</div>';
}

function saveLetter(b) {
  var id = idOf(b);
  var body = {
    id: id, gstUnitId: num('ltUnit'), contractorId: num('ltContractor'), documentFileId: num('ltFile'),
    letterNo: val('ltNo'), letterDate: val('ltDate'), direction: val('ltDirection'), category: val('ltCategory'),
    head: val('ltHead'), subject: val('ltSubject'), senderReceiver: val('ltTo'), address: val('ltAddress'),
    deliveryMode: val('ltMode'), sentDetails: val('ltSent'), deliveredBy: val('ltBy'),
    receivingPerson: val('ltRecvPerson'), receivingDate: val('ltRecvDate'), receivingDetails: val('ltRecvDetails'),
    acknowledgementNo: val('ltAck'), status: val('ltStatus'), followUpDate: val('ltFollow'), notes: val('ltNotes'),
    attachment: '', receivingAttachment: '', createdAt: '', updatedAt: ''
  };
  var main = chosenFile('ltMainFile'), receipt = chosenFile('ltRecvFile');
  return auditSave('letters', body, async function () {
    if (!main && !receipt) return;
    var target = await savedRecordId('letters', id);
    if (!target) return;
    if (main) await uploadAuditAttachment('letters', target, 'main', 'ltMainFile');
    if (receipt) await uploadAuditAttachment('letters', target, 'receiving', 'ltRecvFile');
  }, 'Letter record saved');
}

/* --------------------------------------------------------------------- TDS */

function tdsPage() {
  return auditPage(tdsPageBody());
}

function tdsPageBody() {
  var edit = accountsCanEdit();
  var deds = auditArr('tdsDeductions'), deps = auditArr('tdsDeposits');
  var deducted = sumOfField(deds, 'tdsAmount'), deposited = sumOfField(deps, 'amount');
  var diff = round2(deposited - deducted);
  // The dashboard's figure: each unit, month and section whose deductions
  // and deposits do not agree, a side with nothing included.
  var issues = statFigure('audit', 'tdsIssues');
  var tiles = auditTiles([
    statBox('TDS Deducted', auditMoney(deducted), deds.length + ' entries'),
    statBox('TDS Deposited', auditMoney(deposited), deps.length + ' challans'),
    statBox('Difference', auditMoney(diff), 'Deposit minus deductions', Math.abs(diff) > 1 ? 'red' : 'green'),
    statBox('Issues', issues, 'Section/month mismatch', 'amber')
  ]);
  var dedRow = function (d) {
    return [
      esc(monthFmt(d.month)), esc(unitName(d.gstUnitId)), twoLine(esc(d.deducteeName), esc(d.pan), true), dash(d.section),
      dash(d.billNo), amountCell(d.baseAmount), esc(plainText(d.rate === undefined ? 0 : d.rate)) + '%',
      amountCell(d.tdsAmount), badge(d.depositStatus), rowActions(editDeleteButtons('audDedEdit', 'audDedDelete', d.id))
    ];
  };
  var depRow = function (d) {
    var acts = d.receiptAttachment ? [actBtn('Receipt', 'audDepReceipt', d.id, 'outline')] : [];
    return [
      esc(monthFmt(d.month)), esc(unitName(d.gstUnitId)), dash(d.section), twoLine(dash(d.challanNo), esc(d.bsrCode)),
      dateCell(d.depositDate), amountCell(d.amount), badge(d.matchStatus), amountCell(d.difference),
      rowActions(acts.concat(editDeleteButtons('audDepEdit', 'audDepDelete', d.id)))
    ];
  };
  var tools = exportButton('tds', 'Export TDS') + (edit
    ? importButton('tds-deductions', 'Import Deductions', 'Import TDS Deducted Details', true, true) +
      importButton('tds-deposits', 'Import Deposits', 'Import TDS Deposit / Challan', true, true) : '');
  return pageHead('TDS Deducted & Deposit Matching',
    'Import monthly TDS deductions and challan/payment receipts. The software compares section-wise monthly liability with deposit.',
    tools) + tiles +
    auditPanel('Monthly Deduction Details', '', edit ? primaryBtn('+ Manual Entry', 'audDedAdd') : '',
      limitedTable('audTdsDeductions', '', ['Month', 'GST Company', 'Deductee', 'Section', 'Bill', 'Base', 'Rate', 'TDS',
        'Deposit Match', 'Actions'], deds, dedRow)) +
    auditPanel('Challan / Payment Receipt', '', edit ? primaryBtn('+ Add Challan', 'audDepAdd') : '',
      limitedTable('audTdsDeposits', '', ['Month', 'GST Company', 'Section', 'Challan / BSR', 'Deposit Date', 'Amount', 'Status',
        'Difference', 'Actions'], deps, depRow));
}

function kindButton(label, act, kind, cls) {
  return '<button type="button" class="btn' + (cls ? ' ' + cls : '') + '" data-act="' + act + '" data-kind="' + esc(kind) + '">' +
    esc(label) + '</button>';
}

function exportButton(kind, label) {
  return kindButton(label, 'audExport', kind);
}

// An import button: the dialog's kind, title and fields ride on the button.
function importButton(kind, label, title, needsMonth, needsUnit, needsBank, cls) {
  return '<button type="button" class="btn' + (cls ? ' ' + cls : '') + '" data-act="audImport" data-kind="' + esc(kind) +
    '" data-title="' + esc(title) + '" data-month="' + (needsMonth ? 1 : 0) + '" data-unit="' + (needsUnit ? 1 : 0) +
    '" data-bank="' + (needsBank ? 1 : 0) + '">' + esc(label) + '</button>';
}

function deductionModal(id) {
  var d = id ? byId(auditArr('tdsDeductions'), id) : null;
  var r = d || { id: 0, gstUnitId: firstActiveUnitId(), month: currentMonth(), section: '194C' };
  var html = '<div class="grid g3">' +
    fSelectRaw('GST Company', 'tdUnit', unitOptions(r.gstUnitId)) +
    fText('Month', 'tdMonth', r.month, { type: 'month' }) +
    fText('Section', 'tdSection', r.section) +
    fText('Deductee / Party', 'tdName', r.deducteeName, { span: true }) +
    fText('PAN', 'tdPan', r.pan) +
    fText('Bill No', 'tdBill', r.billNo) +
    fText('Bill Date', 'tdBillDate', r.billDate, { type: 'date' }) +
    fText('Base Amount', 'tdBase', numberText(r.baseAmount), { type: 'number', step: '0.01' }) +
    fText('Rate %', 'tdRate', numberText(r.rate), { type: 'number', step: '0.01' }) +
    fText('TDS Amount', 'tdAmount', numberText(r.tdsAmount), { type: 'number', step: '0.01' }) +
    fText('Voucher No', 'tdVoucher', r.voucherNo) +
    fArea('Notes', 'tdNotes', r.notes, { rows: 2 }) + '</div>' +
    dialogActions(primaryBtn('Save', 'audDedSave', r.id));
  modal(d ? 'Edit TDS Deduction' : 'Add TDS Deduction', html, true);
}

function saveDeduction(b) {
  var id = idOf(b);
  var stored = byId(auditArr('tdsDeductions'), id) || {};
  return auditSave('tds-deductions', {
    id: id, gstUnitId: num('tdUnit'), month: val('tdMonth'), deducteeName: val('tdName'), pan: val('tdPan').toUpperCase(),
    section: val('tdSection'), billNo: val('tdBill'), billDate: val('tdBillDate'), baseAmount: num('tdBase'),
    rate: num('tdRate'), tdsAmount: num('tdAmount'), voucherNo: val('tdVoucher'), depositStatus: '',
    matchedDepositId: 0, sourceBatchId: Number(stored.sourceBatchId) || 0, notes: val('tdNotes')
  });
}

function depositModal(id) {
  var d = id ? byId(auditArr('tdsDeposits'), id) : null;
  var r = d || { id: 0, gstUnitId: firstActiveUnitId(), month: currentMonth(), section: '194C', depositDate: today() };
  var html = '<div class="grid g3">' +
    fSelectRaw('GST Company', 'tpUnit', unitOptions(r.gstUnitId)) +
    fText('Month', 'tpMonth', r.month, { type: 'month' }) +
    fText('Section', 'tpSection', r.section) +
    fText('Challan No', 'tpChallan', r.challanNo) +
    fText('BSR Code', 'tpBsr', r.bsrCode) +
    fText('Deposit Date', 'tpDate', r.depositDate, { type: 'date' }) +
    fText('Deposit Amount', 'tpAmount', numberText(r.amount), { type: 'number', step: '0.01' }) +
    fText('Receipt No', 'tpReceipt', r.receiptNo) +
    auditFileField('Payment Receipt / Challan PDF', 'tpFile', '.pdf,.png,.jpg,.jpeg',
      r.receiptAttachment ? 'Current receipt available' : '') +
    fArea('Notes', 'tpNotes', r.notes, { rows: 2 }) + '</div>' +
    dialogActions(primaryBtn('Save & Match', 'audDepSave', r.id));
  modal(d ? 'Edit TDS Deposit' : 'Add TDS Deposit / Challan', html, true);
}

function saveDeposit(b) {
  var id = idOf(b);
  var stored = byId(auditArr('tdsDeposits'), id) || {};
  var file = chosenFile('tpFile');
  return auditSave('tds-deposits', {
    id: id, gstUnitId: num('tpUnit'), month: val('tpMonth'), section: val('tpSection'), challanNo: val('tpChallan'),
    bsrCode: val('tpBsr'), depositDate: val('tpDate'), amount: num('tpAmount'), receiptNo: val('tpReceipt'),
    receiptAttachment: '', matchStatus: '', difference: 0, sourceBatchId: Number(stored.sourceBatchId) || 0,
    notes: val('tpNotes')
  }, async function () {
    if (!file) return;
    var target = await savedRecordId('tdsDeposits', id);
    if (!target) return;
    await uploadAuditAttachment('tds-deposits', target, 'receipt', 'tpFile');
  }, 'TDS deposit saved and matched');
}

/* ---------------------------------------------------------- TDS receivable */

function tdsReceivablePage() {
  return auditPage(tdsReceivablePageBody());
}

function tdsReceivablePageBody() {
  var list = auditArr('tdsReceivables');
  var mapped = list.filter(function (r) { return r.mappingStatus === 'Mapped'; }).length;
  var tiles = auditTiles([
    statBox('TDS Receivable', auditMoney(sumOfField(list, 'tdsAmount')), list.length + ' entries'),
    statBox('Mapped to Bill', mapped, 'Bill identified', 'green'),
    statBox('Mapping Pending', list.length - mapped, 'Bill number required', 'amber')
  ]);
  var row = function (r) {
    return [
      esc(unitName(r.gstUnitId)), twoLine(dash(r.financialYear), esc(r.quarter)),
      twoLine(esc(r.deductorName), esc(r.tan || r.pan), true), dash(r.section), dateCell(r.transactionDate),
      amountCell(r.baseAmount), amountCell(r.tdsAmount),
      twoLine(dash(r.relatedBillNo), r.relatedBillDate ? esc(dateFmt(r.relatedBillDate)) : ''),
      badge(r.mappingStatus), rowActions(editDeleteButtons('audRecvEdit', 'audRecvDelete', r.id, 'Map / Edit'))
    ];
  };
  var tools = exportButton('tds-receivable', 'Export') + (accountsCanEdit()
    ? importButton('tds-receivables', 'Import 26AS Data', 'Import Form 26AS / TDS Data', false, true) : '');
  return pageHead('26AS / TDS Receivable Mapping',
    'Import TDS deducted by customers/contractors from your company. See who deducted, on what base amount and map it to the related bill.',
    tools) + tiles +
    limitedTable('audTdsReceivables', '', ['GST Company', 'FY / Quarter', 'Deductor', 'Section', 'Date', 'Base Amount', 'TDS',
      'Related Bill', 'Status', 'Actions'], list, row);
}

function receivableModal(id) {
  var r = byId(auditArr('tdsReceivables'), id) || { id: 0, gstUnitId: firstActiveUnitId() };
  var html = '<div class="grid g3">' +
    fSelectRaw('GST Company', 'trUnit', unitOptions(r.gstUnitId)) +
    fText('Financial Year', 'trFY', r.financialYear) +
    fText('Quarter', 'trQuarter', r.quarter) +
    fText('Deductor Name', 'trName', r.deductorName, { span: true }) +
    fText('TAN', 'trTan', r.tan) +
    fText('Section', 'trSection', r.section) +
    fText('Transaction Date', 'trDate', r.transactionDate, { type: 'date' }) +
    fText('Base Amount', 'trBase', numberText(r.baseAmount), { type: 'number', step: '0.01' }) +
    fText('TDS Amount', 'trAmount', numberText(r.tdsAmount), { type: 'number', step: '0.01' }) +
    fText('Related Bill / Invoice No.', 'trBill', r.relatedBillNo) +
    fText('Related Bill Date', 'trBillDate', r.relatedBillDate, { type: 'date' }) +
    fArea('Notes / Issue', 'trNotes', r.notes, { rows: 2 }) + '</div>' +
    dialogActions(primaryBtn('Save Mapping', 'audRecvSave', r.id));
  modal('Map TDS to Bill / Invoice', html, true);
}

function saveReceivable(b) {
  var id = idOf(b);
  var stored = byId(auditArr('tdsReceivables'), id) || {};
  var bill = val('trBill');
  return auditSave('tds-receivables', {
    id: id, gstUnitId: num('trUnit'), financialYear: val('trFY'), quarter: val('trQuarter'), deductorName: val('trName'),
    tan: val('trTan').toUpperCase(), section: val('trSection'), transactionDate: val('trDate'),
    baseAmount: num('trBase'), tdsAmount: num('trAmount'), relatedBillNo: bill, relatedBillDate: val('trBillDate'),
    mappingStatus: bill ? 'Mapped' : 'Bill Mapping Pending', notes: val('trNotes'),
    // The PAN and source read from Form 26AS and the import batch stay with an edited line.
    pan: id ? plainText(stored.pan) : '', source: id && stored.source ? plainText(stored.source) : '26AS / TDS Data',
    sourceBatchId: Number(stored.sourceBatchId) || 0
  });
}

/* ------------------------------------------------------- bank verification */

var VERIFICATION_STATUSES = ['Pending', 'Verified', 'Issue Found', 'Not in Books', 'Duplicate'];

function bankAuditPage() {
  return auditPage(bankAuditPageBody());
}

function bankAuditPageBody() {
  var edit = accountsCanEdit();
  var accounts = auditArr('bankAccounts');
  var cards = accounts.length ? '<div class="bank-strip">' + accounts.map(function (a) {
    return '<div class="bank-card"><div class="bank-card-name">' + esc(a.bankName) + '</div>' +
      '<div class="bank-card-holder">' + esc(a.accountName || unitName(a.gstUnitId)) + '</div>' +
      '<div class="bank-card-no">' + esc(a.accountNo) + ' • ' + esc(a.ifsc) + '</div>' +
      actBtn('Edit', 'audBankEdit', a.id, 'bank-card-edit') + '</div>';
  }).join('') + '</div>'
    : '<div class="notice warn">Add at least one bank account before importing a statement.</div>';
  var txns = auditArr('bankTransactions').slice().sort(function (a, b) {
    var x = plainText(a.txnDate), y = plainText(b.txnDate);
    return x < y ? 1 : x > y ? -1 : 0;
  });
  var row = function (t) {
    return [
      dateCell(t.txnDate), esc(bankName(t.bankAccountId)), twoLine(esc(t.description), esc(t.reference)),
      amountOrDash(t.debit, 'debit'), amountOrDash(t.credit, 'credit'), amountCell(t.balance),
      twoLine(dash(t.partyName), esc(t.ledgerName)), dash(t.voucherNo), badge(t.verificationStatus || 'Pending'),
      rowActions([actBtn('Verify', 'audTxnVerify', t.id, 'outline'), actBtn('Delete', 'audTxnDelete', t.id, 'danger')])
    ];
  };
  var tools = exportButton('bank', 'Export Verified Sheet') + (edit
    ? primaryBtn('+ Bank Account', 'audBankAdd', undefined, '') +
      importButton('bank', 'Import Statement', 'Import Bank Statement', true, false, true, 'primary') : '');
  return pageHead('Bank Statement Verification',
    'Import daily statement PDF/Excel/CSV, create month-wise transaction sheet, then enter party, ledger and voucher details beside each bank entry.',
    tools) + cards +
    limitedTable('audBankTransactions', '', ['Date', 'Bank', 'Description / Ref', 'Debit', 'Credit', 'Balance', 'Party / Ledger',
      'Voucher', 'Status', 'Actions'], txns, row);
}

function bankAccountModal(id) {
  var a = id ? byId(auditArr('bankAccounts'), id) : null;
  var r = a || { id: 0, gstUnitId: firstActiveUnitId() };
  var html = '<div class="grid g3">' +
    fSelectRaw('GST Company', 'baUnit', unitOptions(r.gstUnitId)) +
    fText('Bank Name', 'baBank', r.bankName) +
    fText('Account Name', 'baName', r.accountName) +
    fText('Account Number', 'baNo', r.accountNo) +
    fText('IFSC', 'baIfsc', r.ifsc) +
    fText('Opening Balance', 'baOpening', numberText(r.openingBalance), { type: 'number', step: '0.01' }) + '</div>' +
    dialogActions(primaryBtn('Save Bank Account', 'audBankSave', r.id));
  modal(a ? 'Edit Bank Account' : 'Add Bank Account', html, true);
}

function saveBankAccount(b) {
  return auditSave('bank-accounts', {
    id: idOf(b), gstUnitId: num('baUnit'), bankName: val('baBank'), accountName: val('baName'), accountNo: val('baNo'),
    ifsc: val('baIfsc').toUpperCase(), openingBalance: num('baOpening'), active: true, createdAt: '', updatedAt: ''
  });
}

function verifyModal(id) {
  var t = byId(auditArr('bankTransactions'), id);
  if (!t) return;
  var html = '<div class="notice info"><div><b>' + esc(t.description) + '</b></div><div>' +
    esc(dateFmt(t.txnDate)) + ' • Debit ' + esc(auditMoney(t.debit)) + ' • Credit ' + esc(auditMoney(t.credit)) +
    ' • Balance ' + esc(auditMoney(t.balance)) + '</div></div>' +
    '<div class="grid g3">' +
    fText('Party Name', 'btParty', t.partyName) +
    fText('Ledger Name', 'btLedger', t.ledgerName) +
    fText('Voucher No', 'btVoucher', t.voucherNo) +
    fSelect('Verification Status', 'btStatus', VERIFICATION_STATUSES, t.verificationStatus || 'Pending') +
    fText('Issue', 'btIssue', t.issue, { span: true }) +
    fArea('Remarks', 'btRemarks', t.remarks, { rows: 2 }) + '</div>' +
    dialogActions(primaryBtn('Save Verification', 'audTxnSave', t.id));
  modal('Verify Bank Transaction', html, true);
}

function saveVerification(b) {
  var t = byId(auditArr('bankTransactions'), idOf(b));
  if (!t) return false;
  var body = {};
  Object.keys(t).forEach(function (k) { body[k] = t[k]; });
  body.partyName = val('btParty');
  body.ledgerName = val('btLedger');
  body.voucherNo = val('btVoucher');
  body.verificationStatus = val('btStatus');
  body.issue = val('btIssue');
  body.remarks = val('btRemarks');
  return auditSave('bank-transactions', body);
}

/* ------------------------------------------------------------- staff leave */

var LEAVE_TYPES = ['Casual Leave', 'Sick Leave', 'Earned Leave', 'Unpaid Leave', 'Maternity Leave', 'Compensatory Off', 'Other'];
var LEAVE_STATUSES = ['Pending', 'Approved', 'Rejected', 'Cancelled'];

function leavesPage() {
  return auditPage(leavesPageBody());
}

function leavesPageBody() {
  var row = function (l) {
    return [
      '<span class="strong">' + esc(empName(l.employeeId)) + '</span>', dash(l.leaveType),
      '<span class="nowrap">' + esc(dateFmt(l.fromDate)) + ' → ' + esc(dateFmt(l.toDate)) + '</span>',
      esc(plainText(l.days)), cutCell(l.reason), badge(l.status),
      twoLine(dash(l.approvedBy), l.approvedOn ? esc(dateFmt(l.approvedOn)) : ''),
      rowActions(editDeleteButtons('audLeaveEdit', 'audLeaveDelete', l.id, 'Edit / Approve'))
    ];
  };
  return pageHead('Staff Leave Management', 'Leave application, date range, approval status and employee-wise leave history.',
    exportButton('leaves', 'Export') + (auditCanEdit() ? primaryBtn('+ Add Leave', 'audLeaveAdd') : '')) +
    limitedTable('audLeaves', '', ['Employee', 'Leave Type', 'Period', 'Days', 'Reason', 'Status', 'Approved By', 'Actions'],
      newestFirst(auditArr('leaves')), row);
}

function employeeOptions(current) {
  var cur = Number(current) || 0;
  var found = false;
  var html = stateList('employees').map(function (e) {
    var sel = Number(e.id) === cur;
    if (sel) found = true;
    return optionTag(e.id, plainText(e.code) + ' — ' + plainText(e.name), sel);
  }).join('');
  return html + keptOption(cur, found, empName);
}

function leaveModal(id) {
  var l = id ? byId(auditArr('leaves'), id) : null;
  var r = l || { id: 0, leaveType: 'Casual Leave', status: 'Pending', fromDate: today(), toDate: today(), days: 1 };
  var html = '<div class="grid g3">' +
    fSelectRaw('Employee', 'lvEmployee', employeeOptions(r.employeeId), { span: true }) +
    fSelect('Leave Type', 'lvType', LEAVE_TYPES, r.leaveType || 'Casual Leave') +
    fSelect('Status', 'lvStatus', LEAVE_STATUSES, r.status || 'Pending') +
    fText('From Date', 'lvFrom', r.fromDate, { type: 'date' }) +
    fText('To Date', 'lvTo', r.toDate, { type: 'date' }) +
    fText('Days', 'lvDays', plainText(r.days), { type: 'number', step: '0.5' }) +
    fArea('Reason', 'lvReason', r.reason, { rows: 2 }) +
    fArea('Remarks', 'lvRemarks', r.remarks, { rows: 2 }) + '</div>' +
    dialogActions(primaryBtn('Save Leave', 'audLeaveSave', r.id));
  modal(l ? 'Edit / Approve Leave' : 'Add Leave Record', html, true);
}

function saveLeave(b) {
  return auditSave('leaves', {
    id: idOf(b), employeeId: num('lvEmployee'), leaveType: val('lvType'), fromDate: val('lvFrom'), toDate: val('lvTo'),
    days: num('lvDays'), reason: val('lvReason'), status: val('lvStatus'), approvedBy: '', approvedOn: '',
    remarks: val('lvRemarks'), createdAt: '', updatedAt: ''
  });
}

/* --------------------------------------------- browser storage and selection */

function storeGet(key) {
  try { return localStorage.getItem(key); } catch (e) { return null; }
}

function storeSet(key, value) {
  try { localStorage.setItem(key, value); } catch (e) { /* storage full or off: memory only */ }
}

function storeRemove(key) {
  try { localStorage.removeItem(key); } catch (e) { /* nothing stored */ }
}

function storeJSON(key) {
  var raw = storeGet(key);
  if (!raw) return null;
  try {
    var v = JSON.parse(raw);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
  } catch (e) {
    return null;
  }
}

state.selectedGSTUnitId = Number(storeGet('qmk_gst_reconcile_unit')) || 0;
state.selectedGSTFinancialYear = storeGet('qmk_gst_reconcile_fy') || '';
state.gstDraftSession = null;

function setSelectedUnit(id) {
  state.selectedGSTUnitId = Number(id) || 0;
  storeSet('qmk_gst_reconcile_unit', String(state.selectedGSTUnitId));
}

function setSelectedYear(name) {
  state.selectedGSTFinancialYear = plainText(name);
  storeSet('qmk_gst_reconcile_fy', state.selectedGSTFinancialYear);
}

function selectedUnitId() {
  var units = activeUnits();
  if (!units.length) return 0;
  var cur = Number(state.selectedGSTUnitId) || 0;
  if (units.some(function (u) { return Number(u.id) === cur; })) return cur;
  var pick = units.find(function (u) { return u.defaultGST; }) || units[0];
  setSelectedUnit(pick.id);
  return Number(pick.id);
}

function activeYears() {
  return auditArr('financialYears').filter(function (y) { return y && y.active !== false; }).sort(function (a, b) {
    var x = plainText(a.name), y = plainText(b.name);
    return x < y ? 1 : x > y ? -1 : 0;
  });
}

function selectedYear() {
  var years = activeYears();
  if (!years.length) return '';
  var cur = state.selectedGSTFinancialYear;
  if (years.some(function (y) { return y.name === cur; })) return cur;
  var pick = years.find(function (y) { return y.defaultFY; }) || years[0];
  setSelectedYear(pick.name);
  return pick.name;
}

function fyStart(fy) {
  return Number(String(fy).slice(0, 4));
}

// Month texts are split by hand: new Date("2026-05") would be UTC midnight
// and fall in April west of Greenwich.
function monthInFY(month, fy) {
  if (!month || !fy) return true;
  var s = fyStart(fy);
  var parts = String(month).split('-');
  var y = Number(parts[0]), m = Number(parts[1]);
  return (y === s && m >= 4) || (y === s + 1 && m <= 3);
}

function defaultMonthFor(fy) {
  var now = currentMonth();
  return monthInFY(now, fy) ? now : fyStart(fy) + '-04';
}

// A filter over many records whose months repeat: each month is tested once.
function fyFilter(fy) {
  var seen = new Map();
  return function (month) {
    var k = month || '';
    var hit = seen.get(k);
    if (hit === undefined) { hit = monthInFY(k, fy); seen.set(k, hit); }
    return hit;
  };
}

var CONTEXT_KEY = 'qmk_gst_entry_context';

function entryContext(unit, kind) {
  var all = storeJSON(CONTEXT_KEY) || {};
  var c = all[unit + ':' + kind];
  return c && typeof c === 'object' ? c : {};
}

function rememberContext(unit, kind, values) {
  if (!Number(unit)) return;
  var all = storeJSON(CONTEXT_KEY) || {};
  var key = unit + ':' + kind;
  var c = all[key] && typeof all[key] === 'object' ? all[key] : {};
  Object.keys(values).forEach(function (k) { c[k] = values[k]; });
  all[key] = c;
  storeSet(CONTEXT_KEY, JSON.stringify(all));
}

/* -------------------------------------------------- GST reconciliation page */

var NOT_IN_TALLY = ['Not in Tally Purchase Register', 'Not in Purchase Register'];

function yearOptions(current) {
  return activeYears().map(function (y) {
    return optionTag(y.name, y.name + (y.defaultFY ? ' — Default' : ''), y.name === current);
  }).join('');
}

function selectorBar(unitId, fy) {
  if (!unitId) {
    return '<div class="notice warn gst-selector-empty"><b>No active GST registration found.</b> ' +
      '<span>Add a GST registration in GST Companies before importing purchases or GSTR-2B.</span></div>';
  }
  var u = byId(auditArr('gstUnits'), unitId) || {};
  var edit = accountsCanEdit();
  return '<div class="gst-selector">' +
    '<div class="gst-selected"><div class="gst-caption">SELECTED GST REGISTRATION</div>' +
      '<div class="gst-unit-name">' + esc(u.code || 'GST') + ' — ' + esc(u.tradeName || u.legalName) + '</div>' +
      '<div class="gst-unit-sub">' + esc(u.gstin) + ' • ' + esc(u.state || 'State not set') +
        (u.defaultGST ? ' • Default GST' : '') + '</div></div>' +
    '<div class="gst-pickers">' +
      '<div class="field"><label for="gstSelUnit">Reconcile GSTIN</label><div class="inline-pick">' +
        '<select id="gstSelUnit" data-change="audSelUnit">' + unitOptions(unitId) + '</select>' +
        (allowedPage('gstcompanies') ? '<button type="button" class="btn small" data-go="gstcompanies">Manage GST</button>' : '') +
      '</div></div>' +
      '<div class="field"><label for="gstSelFY">Financial Year</label><div class="inline-pick">' +
        '<select id="gstSelFY" data-change="audSelFY">' + yearOptions(fy) + '</select>' +
        (edit ? primaryBtn('+ Add FY', 'audAddFY', undefined, 'small') : '') +
      '</div></div>' +
    '</div></div>';
}

// The browser's own figures over the lists on show; the same definitions
// as the server's dashboard figures.
function gstFigures(manual, purchases, lines) {
  var f = { missing2B: 0, missingTax: 0, matchedLater: 0, manualBillMissing: 0, notEnteredInTally: 0, notInBooks: 0 };
  purchases.forEach(function (b) {
    if (b.matchStatus === 'Missing in GSTR-2B') {
      f.missing2B++;
      f.missingTax += (Number(b.igst) || 0) + (Number(b.cgst) || 0) + (Number(b.sgst) || 0) + (Number(b.cess) || 0);
    } else if (b.matchStatus === 'Matched in Later Month') {
      f.matchedLater++;
    }
    if (b.manualMatchStatus === 'Physical Bill Missing') f.manualBillMissing++;
  });
  manual.forEach(function (b) { if (b.tallyMatchStatus === 'Not Entered in Tally') f.notEnteredInTally++; });
  lines.forEach(function (l) { if (NOT_IN_TALLY.indexOf(l.matchStatus) >= 0) f.notInBooks++; });
  return f;
}

function unitYearList(name, unitId, monthField, inYear) {
  var out = [];
  var all = auditArr(name);
  for (var i = 0; i < all.length; i++) {
    var r = all[i];
    if (r && Number(r.gstUnitId) === unitId && inYear(r[monthField])) out.push(r);
  }
  return out.sort(function (a, b) { return (Number(b.id) || 0) - (Number(a.id) || 0); });
}

// Each panel draws its first rows; the unit and year are its filter.
function panelTable(panel, headers, list, row) {
  return limitedTable(panel, selectedUnitId() + '|' + selectedYear(), headers, list, row);
}

function gstReconcilePage() {
  return auditPage(gstReconcilePageBody());
}

function gstReconcilePageBody() {
  var edit = accountsCanEdit();
  var U = selectedUnitId();
  var FY = selectedYear();
  if (!U) {
    return pageHead('GST Three-Way Reconciliation', 'Select a GST registration before importing or reconciling records.',
      edit ? primaryBtn('+ Add GST Registration', 'audGoUnits') : '') + selectorBar(0, FY);
  }
  var unit = byId(auditArr('gstUnits'), U) || {};
  var inYear = fyFilter(FY);
  var manual = unitYearList('manualBills', U, 'billMonth', inYear);
  var purchases = unitYearList('purchaseBills', U, 'bookMonth', inYear);
  var lines = unitYearList('gstr2bEntries', U, 'returnMonth', inYear);
  var f = gstFigures(manual, purchases, lines);
  var tools = edit
    ? kindButton('+ Manual Bill', 'audEntryNew', 'manual', 'primary') + kindButton('+ Tally Entry', 'audEntryNew', 'tally', 'primary') +
      importButton('manual-purchases', 'Import Manual Bills', 'Import Manual Bill Register', true, true) +
      primaryBtn('Import GST Data Pack', 'audGstPack', undefined, '') +
      importButton('purchases', 'Import Tally', 'Import Tally Purchase Register', true, true) +
      importButton('gstr2b', 'Import GSTR-2B', 'Import Official GST Portal GSTR-2B', true, true) +
      '<button type="button" class="btn" data-act="audExportFY">Export Selected FY</button>'
    : '';
  var warning = unit.profileWarning
    ? '<div class="notice warn"><b>' + esc(unit.code || unit.gstin) + ' GST Profile Review:</b> ' + esc(unit.profileWarning) + '</div>'
    : '';
  var tiles = auditTiles([
    statBox('Manual Bills • ' + FY, manual.length, f.notEnteredInTally + ' not in Tally'),
    statBox('Tally Missing Physical Bill', f.manualBillMissing, 'Document required', 'amber'),
    statBox('Missing in GSTR-2B', f.missing2B, auditMoney(f.missingTax), 'red'),
    statBox('Matched in Later Month', f.matchedLater, 'Automatically resolved', 'green'),
    statBox('2B Not in Tally', f.notInBooks, 'Book entry review', 'amber')
  ]);
  var gstin = plainText(unit.gstin);
  var manualRow = function (b) {
    return [
      esc(monthFmt(b.billMonth)), twoLine(esc(b.vendorName), esc(b.vendorGSTIN), true),
      twoLine(esc(b.invoiceNo), b.invoiceDate ? esc(dateFmt(b.invoiceDate)) : ''), amountCell(b.totalValue),
      badge(b.tallyMatchStatus), badge(b.gstr2bStatus), dash(b.matched2BMonth),
      rowActions(editDeleteButtons('audManualEdit', 'audManualDelete', b.id))
    ];
  };
  var purchaseRow = function (b) {
    var acts = [];
    if (b.attachment) acts.push(actBtn('PDF', 'audPurchaseFile', b.id, 'outline'));
    if (b.matchStatus === 'Missing in GSTR-2B') acts.push(actBtn('Vendor Message', 'audVendorMessage', b.id, 'vendor-msg'));
    var sub = [b.invoiceDate ? dateFmt(b.invoiceDate) : '', plainText(b.voucherNo)].filter(Boolean).join(' • ');
    return [
      esc(monthFmt(b.bookMonth)), twoLine(esc(b.vendorName), esc(b.vendorGSTIN), true),
      twoLine(esc(b.invoiceNo), esc(sub)), amountCell(b.totalValue), badge(b.manualMatchStatus), badge(b.matchStatus),
      dash(b.matchedMonth), amountCell(b.difference),
      rowActions(acts.concat(editDeleteButtons('audTallyEdit', 'audTallyDelete', b.id)))
    ];
  };
  var lineRow = function (l) {
    return [
      esc(monthFmt(l.returnMonth)), twoLine(esc(l.vendorName), esc(l.vendorGSTIN), true),
      twoLine(esc(l.invoiceNo), l.invoiceDate ? esc(dateFmt(l.invoiceDate)) : ''), amountCell(l.totalValue),
      badge(l.matchStatus), rowActions([actBtn('Delete', 'audLineDelete', l.id, 'danger')])
    ];
  };
  var missing = lines.filter(function (l) { return NOT_IN_TALLY.indexOf(l.matchStatus) >= 0; });
  return pageHead('GST Three-Way Reconciliation',
    'Physical/Manual Bill Register ↔ Tally Purchase Register ↔ GST Portal GSTR-2B. Showing only ' + FY +
      ' for the selected GST registration.', tools) +
    selectorBar(U, FY) + draftBanner(U, FY) + warning + tiles +
    auditPanel('1. Manual / Physical Bill Register', gstin + ' • ' + FY + ' • Bill receipt versus Tally and 2B', '',
      panelTable('gstManual', ['Bill Month', 'Vendor', 'Invoice', 'Total', 'Tally Match', 'GSTR-2B', '2B Month', 'Actions'],
        manual, manualRow), 'gstManual') +
    auditPanel('2. Tally Purchase Register', gstin + ' • ' + FY + ' • Manual bill and 2B status side by side', '',
      panelTable('gstTally', ['Book Month', 'Vendor', 'Invoice / Voucher', 'Total', 'Manual Bill', 'GSTR-2B', '2B Month',
        'Difference', 'Actions'], purchases, purchaseRow), 'gstTally') +
    auditPanel('3. GSTR-2B Entries Not Found in Tally', gstin + ' • ' + FY, '',
      panelTable('gst2b', ['2B Month', 'Vendor', 'Invoice', 'Total', 'Status', 'Action'], missing, lineRow), 'gst2b');
}

/* ------------------------------------------------ financial year, messages */

function proposedYear() {
  var top = NaN;
  activeYears().forEach(function (y) {
    var s = fyStart(y.name);
    if (isFinite(s) && !(s <= top)) top = s;
  });
  if (!isFinite(top)) return '';
  var next = top + 1;
  return next + '-' + padTwo((next + 1) % 100);
}

function financialYearModal() {
  var html = '<div class="notice info">Use Indian financial year format: April to March.</div><div class="grid g2">' +
    fText('Financial Year', 'fyName', proposedYear(), { req: true, ph: '2026-27' }) +
    fSelect('Set as Default', 'fyDefault', ['No', 'Yes'], 'No') + '</div>' +
    dialogActions(primaryBtn('Save Financial Year', 'audFYSave'));
  modal('Add Financial Year', html);
}

function saveFinancialYear() {
  var name = val('fyName');
  return auditSave('financial-years', { id: 0, name: name, defaultFY: val('fyDefault') === 'Yes', active: true },
    function () { setSelectedYear(name); }, 'Financial year added');
}

async function vendorMessage(id) {
  var b = byId(auditArr('purchaseBills'), id);
  if (!b) return;
  var reply;
  try {
    reply = await api('/api/audit/vendor-message?gstUnitId=' + encodeURIComponent(b.gstUnitId) + '&vendorGSTIN=' +
      encodeURIComponent(plainText(b.vendorGSTIN)) + '&month=' + encodeURIComponent(plainText(b.bookMonth)));
  } catch (e) {
    toast(e.message, 'error');
    return;
  }
  var layer = modal('Vendor GST Follow-up Message',
    '<div class="field"><label for="vendorMsg">Copy and send on WhatsApp / Email</label>' +
    '<textarea id="vendorMsg" rows="12" class="vendor-text"></textarea></div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Close</button>' +
    primaryBtn('Copy Message', 'audCopyMessage') + '</div>', true);
  // A value, never markup: the message carries vendor names from imported files.
  layer.querySelector('#vendorMsg').value = plainText(reply && reply.message);
}

async function copyVendorMessage() {
  var box = elById('vendorMsg');
  if (!box) return;
  try {
    await navigator.clipboard.writeText(box.value);
  } catch (e) {
    box.select();
    document.execCommand('copy');
  }
  toast('Message copied');
}

/* ---------------------------------------------------------- entry forms */

var ENTRY_KINDS = {
  manual: { prefix: 'mb', list: 'manualBills', month: 'billMonth', save: 'manual-bills', label: 'Manual / Physical Bill' },
  tally: { prefix: 'tb', list: 'purchaseBills', month: 'bookMonth', save: 'purchase-bills', label: 'Tally Purchase Entry' }
};
var AMOUNT_FIELDS = [['taxableValue', 'Taxable'], ['igst', 'Igst'], ['cgst', 'Cgst'], ['sgst', 'Sgst'], ['cess', 'Cess'],
  ['roundOff', 'Round'], ['totalValue', 'Total']];
// Fields kept as the GST data pack wrote them when a Tally entry is edited.
var PACK_FIELDS = ['sourcePage', 'sourceOwnGSTIN', 'analysisStatus', 'analysisPortalInvoice', 'analysisPortalDate',
  'analysisPortalMonth'];

// The open entry form: kind, prefix, record id, year and its supplier index.
var entryForm = null;

function cleanGSTIN(v) {
  return plainText(v).toUpperCase().replace(/\s+/g, '');
}

// Suppliers of a unit from its supplier master, GSTR-2B lines, Tally and
// manual bills, in that order; a later row refreshes name and month.
function supplierIndex(unitId) {
  var unit = Number(unitId) || 0;
  var byKey = new Map();
  var add = function (gstin, name, month) {
    var g = cleanGSTIN(gstin), n = plainText(name).trim();
    var key = g || (n ? 'NAME:' + n.toUpperCase() : '');
    if (!key) return;
    var e = byKey.get(key);
    if (!e) { byKey.set(key, { gstin: g, name: n, month: plainText(month) }); return; }
    if (n) e.name = n;
    if (month) e.month = plainText(month);
  };
  var scan = function (list, g, n, m) {
    var rows = auditArr(list);
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i];
      if (r && Number(r.gstUnitId) === unit) add(r[g], r[n], r[m]);
    }
  };
  scan('suppliers', 'gstin', 'name', 'lastUsedMonth');
  scan('gstr2bEntries', 'vendorGSTIN', 'vendorName', 'returnMonth');
  scan('purchaseBills', 'vendorGSTIN', 'vendorName', 'bookMonth');
  scan('manualBills', 'vendorGSTIN', 'vendorName', 'billMonth');
  var collator = new Intl.Collator(uiLocale());
  var list = Array.from(byKey.values()).sort(function (a, b) { return collator.compare(a.name || a.gstin, b.name || b.gstin); });
  var byGstin = new Map(), byName = new Map();
  list.forEach(function (e) {
    if (e.gstin) byGstin.set(e.gstin, e);
    var nk = e.name.toUpperCase();
    if (e.name && (!byName.has(nk) || (!byName.get(nk).gstin && e.gstin))) byName.set(nk, e);
  });
  return { list: list, byGstin: byGstin, byName: byName };
}

function supplierDatalists(p, index) {
  var gstins = '', names = '', seen = new Set();
  index.list.forEach(function (e) {
    if (e.gstin) gstins += '<option value="' + esc(e.gstin) + '">' + esc(e.name) + '</option>';
    if (e.name && !seen.has(e.name)) { seen.add(e.name); names += '<option value="' + esc(e.name) + '"></option>'; }
  });
  return '<datalist id="' + p + 'GstinList">' + gstins + '</datalist><datalist id="' + p + 'NameList">' + names + '</datalist>';
}

function baseOf(v) {
  return ['taxableValue', 'igst', 'cgst', 'sgst', 'cess'].reduce(function (s, k) { return s + (Number(v[k]) || 0); }, 0);
}

// Round-off to the nearest rupee, halves up, worked in whole paise so that
// a base of x.50 never lands a hair below the half.
function roundOffFor(base) {
  var paise = Math.round(base * 100);
  var rupees = Math.floor((paise + 50) / 100);
  return (rupees * 100 - paise) / 100;
}

function amountText(v) {
  if (v === null || v === undefined) return '';
  return String(v);
}

function draftFlag(d, key) {
  return d && typeof d[key] === 'boolean' ? d[key] : true;
}

function openEntryForm(kind, id, preferredUnit, draftValues) {
  var K = ENTRY_KINDS[kind];
  if (!K) return;
  var p = K.prefix;
  var rec = id ? byId(auditArr(K.list), id) : null;
  if (id && !rec) return;
  var unit = Number(preferredUnit) || (rec ? Number(rec.gstUnitId) : selectedUnitId());
  var fy = selectedYear();
  var ctx = entryContext(unit, kind);
  var month = ctx.month && monthInFY(ctx.month, fy) ? ctx.month : defaultMonthFor(fy);
  var draft = !rec && !draftValues ? storedDraft(kind, unit, fy) : null;
  var v = {}, flags;
  if (rec) {
    Object.keys(rec).forEach(function (k) { v[k] = rec[k]; });
    var base = baseOf(rec), ro = Number(rec.roundOff) || 0, total = Number(rec.totalValue) || 0;
    flags = {
      equalTax: Math.abs((Number(rec.cgst) || 0) - (Number(rec.sgst) || 0)) < 0.01,
      autoRound: Math.abs(ro - roundOffFor(base)) <= 0.011,
      autoTotal: total === 0 || Math.abs(total - (base + ro)) <= 0.01
    };
  } else {
    v = { gstUnitId: unit, vendorGSTIN: plainText(ctx.vendorGSTIN), vendorName: plainText(ctx.vendorName), roundOff: 0 };
    v[K.month] = month;
    if (kind === 'manual') v.receivedBy = plainText(ctx.receivedBy);
    else v.entrySource = 'Manual Tally Entry';
    var over = draft || draftValues || {};
    Object.keys(over).forEach(function (k) { if (k !== 'gstUnitId' && k !== 'savedAt') v[k] = over[k]; });
    flags = { equalTax: draftFlag(over, 'equalTax'), autoRound: draftFlag(over, 'autoRound'), autoTotal: draftFlag(over, 'autoTotal') };
  }
  var index = supplierIndex(unit);
  var isNew = !rec;
  var amount = function (key, suffix, label, extra, readonly) {
    return fieldWrap(label, p + suffix, '<input id="' + p + suffix + '" type="number" step="0.01" value="' +
      esc(amountText(v[key])) + '" data-input="audEntryAmount"' + (readonly ? ' readonly' : '') + '>' + (extra || ''), {});
  };
  var tick = function (suffix, label, on) {
    return auditCheck(p + suffix, label, on, ' data-change="audEntryAmount"');
  };
  var monthLabel = kind === 'manual' ? 'Bill Month' : 'Book Month';
  var html = (isNew ? draftBar(p, !!draft) : '') +
    '<div class="notice info">' + esc(kind === 'manual'
      ? 'Supplier details are remembered GST-wise. Your unfinished entry is saved automatically as a local draft when the window, page or software is closed.'
      : 'Supplier details are saved automatically. Your unfinished entry is also saved as a local draft if the window, page or software is closed.') +
    '</div><div class="grid g3 entry-grid">' +
    fSelectRaw('GST Company', p + 'Unit', unitOptions(unit), { req: true, attrs: ' data-change="audEntryUnit"' }) +
    fText(monthLabel, p + 'Month', v[K.month], { type: 'month', req: true, attrs: ' data-change="audEntryMonth"' }) +
    '<div class="field"><label for="' + p + 'Gstin">Supplier GSTIN</label><input id="' + p + 'Gstin" type="text" list="' +
      p + 'GstinList" autocomplete="off" value="' + esc(cleanGSTIN(v.vendorGSTIN).slice(0, 15)) +
      '" placeholder="Type GSTIN or select saved supplier" data-input="audEntryGstin">' +
      '<div class="field-note supplier-hint" id="' + p + 'Hint"></div></div>' +
    fText('Vendor Name', p + 'Name', v.vendorName, { ph: 'Auto-filled from saved GSTIN',
      attrs: ' list="' + p + 'NameList" autocomplete="off" data-input="audEntryName"' }) +
    fText('Invoice No', p + 'Invoice', v.invoiceNo, { req: true }) +
    fText('Invoice Date', p + 'Date', v.invoiceDate, { type: 'date' }) +
    amount('taxableValue', 'Taxable', 'Taxable Value') +
    amount('igst', 'Igst', 'IGST') +
    amount('cgst', 'Cgst', 'CGST', tick('Equal', 'Keep SGST equal to CGST', flags.equalTax)) +
    amount('sgst', 'Sgst', 'SGST', '', flags.equalTax) +
    amount('cess', 'Cess', 'Cess') +
    amount('roundOff', 'Round', 'Round Off (+/-)', tick('AutoRound', 'Auto round to nearest rupee', flags.autoRound),
      flags.autoRound) +
    amount('totalValue', 'Total', kind === 'manual' ? 'Total Bill Value' : 'Total Invoice Value',
      tick('AutoTotal', 'Auto calculate invoice total', flags.autoTotal), flags.autoTotal) +
    (kind === 'manual'
      ? fText('Received Date', p + 'Received', v.receivedDate, { type: 'date' }) + fText('Received By', p + 'ReceivedBy', v.receivedBy)
      : fText('Voucher No', p + 'Voucher', v.voucherNo)) +
    fArea('Notes', p + 'Notes', v.notes, { rows: 2 }) + '</div>' + supplierDatalists(p, index) +
    '<div class="actions">' + (isNew
      ? '<button type="button" class="btn ghost" data-close-modal>Close (Keep Draft)</button>' +
        '<button type="button" class="btn" data-act="audEntrySave" data-more="1">Save &amp; Add Another</button>' +
        '<button type="button" class="btn primary" data-act="audEntrySave">Save &amp; Close</button>'
      : '<button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
        '<button type="button" class="btn primary" data-act="audEntrySave">Save Changes</button>') + '</div>';
  var title = kind === 'manual'
    ? (isNew ? 'Add Manual / Physical Bill' : 'Edit Manual / Physical Bill')
    : (isNew ? 'Add Tally Purchase Entry' : 'Edit Tally Purchase Entry');
  var layer = modal(title, html, true);
  layer.querySelector('.modal').classList.add('entry-modal');
  entryForm = { kind: kind, p: p, id: rec ? Number(rec.id) : 0, fy: fy, unit: unit, index: index, layer: layer, record: rec };
  supplierHint(false);
  syncReadOnly();
  if (isNew) startDraftSession(kind, unit, fy, layer, !draft && !!draftValues);
}

function entryEl(suffix) {
  return entryForm ? entryForm.layer.querySelector('#' + entryForm.p + suffix) : null;
}

function entryNumber(suffix) {
  var e = entryEl(suffix);
  var n = e ? Number(e.value) : 0;
  return isFinite(n) ? n : 0;
}

function hintText(text, cls) {
  var h = entryEl('Hint');
  if (!h) return;
  h.textContent = trText(text);
  h.className = 'field-note supplier-hint' + (cls ? ' ' + cls : '');
}

function supplierHint(fill) {
  var g = entryEl('Gstin');
  if (!g) return;
  var hit = entryForm.index.byGstin.get(g.value);
  if (hit) {
    if (fill && hit.name) entryEl('Name').value = hit.name;
    hintText('Saved supplier found: ' + (hit.name || hit.gstin), 'found');
  } else if (g.value.length >= 15) {
    hintText('New supplier. The name will be saved after this bill is saved.');
  } else {
    hintText('Type or select a saved supplier GSTIN.');
  }
}

function entryGstinTyped(input) {
  var clean = cleanGSTIN(input.value).slice(0, 15);
  if (clean !== input.value) input.value = clean;
  supplierHint(true);
}

function entryNameTyped(input) {
  var g = entryEl('Gstin');
  if (!g || g.value) return;
  var hit = entryForm.index.byName.get(input.value.trim().toUpperCase());
  if (hit && hit.gstin) {
    g.value = hit.gstin;
    supplierHint(false);
  }
}

function syncReadOnly() {
  [['Equal', 'Sgst'], ['AutoRound', 'Round'], ['AutoTotal', 'Total']].forEach(function (pair) {
    var box = entryEl(pair[0]), field = entryEl(pair[1]);
    if (box && field) field.readOnly = box.checked;
  });
}

function recalcEntry() {
  if (!entryForm) return;
  syncReadOnly();
  if (entryEl('Equal').checked) entryEl('Sgst').value = entryNumber('Cgst').toFixed(2);
  var base = entryNumber('Taxable') + entryNumber('Igst') + entryNumber('Cgst') + entryNumber('Sgst') + entryNumber('Cess');
  if (entryEl('AutoRound').checked) entryEl('Round').value = roundOffFor(base).toFixed(2);
  if (entryEl('AutoTotal').checked) entryEl('Total').value = round2(base + entryNumber('Round')).toFixed(2);
}

function entryUnitChanged(select) {
  if (!entryForm) return;
  var before = entryForm.unit;
  var unit = Number(select.value) || 0;
  entryForm.unit = unit;
  entryForm.index = supplierIndex(unit);
  var lists = entryForm.layer.querySelectorAll('datalist');
  lists.forEach(function (l) { l.remove(); });
  entryForm.layer.querySelector('.entry-grid').insertAdjacentHTML('afterend', supplierDatalists(entryForm.p, entryForm.index));
  rememberContext(unit, entryForm.kind, { month: val(entryForm.p + 'Month') });
  hintText('GST company changed. Select a supplier for this GST registration.');
  var s = state.gstDraftSession;
  // The draft follows the form to the new unit.
  if (s && s.layer === entryForm.layer && before !== unit) {
    removeDraft(s.kind, before, s.fy);
    s.unitId = unit;
  }
}

function entryBody() {
  var F = entryForm, K = ENTRY_KINDS[F.kind], p = F.p;
  var body = { id: F.id, gstUnitId: num(p + 'Unit') };
  body[K.month] = val(p + 'Month');
  body.vendorGSTIN = cleanGSTIN(val(p + 'Gstin'));
  body.vendorName = val(p + 'Name');
  body.invoiceNo = val(p + 'Invoice');
  body.invoiceDate = val(p + 'Date');
  AMOUNT_FIELDS.forEach(function (a) { body[a[0]] = num(p + a[1]); });
  if (F.kind === 'manual') {
    body.receivedDate = val(p + 'Received');
    body.receivedBy = val(p + 'ReceivedBy');
  } else {
    body.voucherNo = val(p + 'Voucher');
    // An edit keeps the stored source (an imported bill stays imported).
    body.entrySource = F.record ? plainText(F.record.entrySource) : 'Manual Tally Entry';
    if (F.record) PACK_FIELDS.forEach(function (k) { if (F.record[k] !== undefined) body[k] = F.record[k]; });
  }
  body.notes = val(p + 'Notes');
  return body;
}

function saveEntry(button) {
  if (!entryForm) return false;
  var F = entryForm;
  var more = button.getAttribute('data-more') === '1';
  var body = entryBody();
  var K = ENTRY_KINDS[F.kind];
  var carry = { vendorGSTIN: body.vendorGSTIN, vendorName: body.vendorName };
  carry[K.month] = body[K.month];
  if (F.kind === 'manual') carry.receivedBy = body.receivedBy;
  return auditSave(K.save, body, async function () {
    var ctx = { month: body[K.month], vendorGSTIN: body.vendorGSTIN, vendorName: body.vendorName };
    if (F.kind === 'manual') ctx.receivedBy = body.receivedBy;
    rememberContext(body.gstUnitId, F.kind, ctx);
    var s = state.gstDraftSession;
    if (s && s.layer === F.layer) {
      endDraftSession();
      await removeDraft(F.kind, s.unitId, s.fy);
      if (Number(body.gstUnitId) !== s.unitId) await removeDraft(F.kind, Number(body.gstUnitId), s.fy);
    }
  }, F.kind === 'manual' ? 'Manual bill saved' : 'Tally purchase entry saved').then(function (ok) {
    if (ok && more && !F.id) {
      setTimeout(function () { openEntryForm(F.kind, 0, body.gstUnitId, carry); }, 80);
    }
    return ok;
  });
}

/* ---------------------------------------------------------------- drafts */

var AUTOSAVE_KEY = 'qmk_gst_draft_autosave';
var DRAFT_TEXT_FIELDS = ['vendorGSTIN', 'vendorName', 'invoiceNo', 'invoiceDate', 'notes', 'voucherNo', 'receivedDate', 'receivedBy'];
var DRAFT_AMOUNTS = ['taxableValue', 'igst', 'cgst', 'sgst', 'cess', 'roundOff', 'totalValue'];
// A keepalive request may carry at most 64 KiB; a bigger draft stays local.
var KEEPALIVE_LIMIT = 60000;

function autosaveOn() {
  return storeGet(AUTOSAVE_KEY) !== 'false';
}

// A browser's drafts are its signed-in user's own: another user on the same
// browser never sees them (sign-out clears them too).
function draftKey(kind, unit, fy) {
  var user = state.me ? Number(state.me.id) || 0 : 0;
  return 'qmk_gst_draft:' + user + ':' + kind + ':' + (Number(unit) || 0) + ':' + fy;
}

function meaningfulDraft(d) {
  if (!d || typeof d !== 'object') return false;
  if (DRAFT_TEXT_FIELDS.some(function (k) { return plainText(d[k]).trim() !== ''; })) return true;
  return DRAFT_AMOUNTS.some(function (k) { var n = Number(d[k]); return isFinite(n) && n !== 0; });
}

function serverDraft(kind, unit, fy) {
  return auditArr('gstEntryDrafts').find(function (d) {
    return d && Number(d.gstUnitId) === Number(unit) && d.financialYear === fy && d.kind === kind;
  }) || null;
}

function savedTime(d) {
  var t = d ? Date.parse(d.savedAt) : NaN;
  return isFinite(t) ? t : 0;
}

// The newer of the local and the server copy: a server copy whose upload
// failed last time must not replace newer typing kept in this browser.
function storedDraft(kind, unit, fy) {
  var local = storeJSON(draftKey(kind, unit, fy));
  var s = serverDraft(kind, unit, fy);
  var remote = null;
  if (s && s.payload && typeof s.payload === 'object') {
    remote = {};
    Object.keys(s.payload).forEach(function (k) { remote[k] = s.payload[k]; });
    if (!remote.savedAt) remote.savedAt = s.savedAt;
  }
  if (!local) return remote;
  if (!remote) return local;
  return savedTime(remote) > savedTime(local) ? remote : local;
}

function draftBar(p, restored) {
  var on = autosaveOn();
  var status = restored ? ['Autosaved draft restored', 'saved'] : on ? ['Autosave is on', 'saved'] : ['Autosave is off', 'off'];
  return '<div class="draft-bar">' +
    '<label class="check-line"><input type="checkbox" id="' + p + 'Autosave" data-change="audDraftToggle"' +
      (on ? ' checked' : '') + '> Autosave as Draft</label>' +
    '<span class="draft-status ' + status[1] + '" id="' + p + 'DraftStatus">' + esc(status[0]) + '</span>' +
    '<span class="draft-tools"><button type="button" class="btn small" data-act="audDraftNow">Save Draft Now</button>' +
    '<button type="button" class="btn small danger" data-act="audDraftDiscard">Discard Draft</button></span></div>';
}

function draftStatus(text, cls) {
  var s = state.gstDraftSession;
  var el = s ? s.layer.querySelector('#' + s.prefix + 'DraftStatus') : null;
  if (!el) return;
  el.textContent = trText(text);
  el.className = 'draft-status ' + cls;
}

// prefilled: the form opened with values carried from the last entry
// ("Save & Add Another"); they alone are no draft.
function startDraftSession(kind, unit, fy, layer, prefilled) {
  var s = { prefix: ENTRY_KINDS[kind].prefix, kind: kind, id: 0, unitId: Number(unit) || 0, fy: fy, enabled: autosaveOn(),
    layer: layer, timer: 0, opened: null };
  state.gstDraftSession = s;
  if (prefilled) s.opened = capturePayload();
  var edited = function (e) {
    if (state.gstDraftSession !== s || !s.enabled) return;
    if (e.target && e.target.id === s.prefix + 'Autosave') return;
    draftStatus('Saving draft…', 'saving');
    clearTimeout(s.timer);
    s.timer = setTimeout(function () { saveDraft(false); }, 500);
  };
  layer.addEventListener('input', edited);
  layer.addEventListener('change', edited);
}

function endDraftSession() {
  var s = state.gstDraftSession;
  if (s) clearTimeout(s.timer);
  state.gstDraftSession = null;
}

function capturePayload() {
  var s = state.gstDraftSession, p = s.prefix, L = s.layer;
  var raw = function (suffix) { var e = L.querySelector('#' + p + suffix); return e ? String(e.value) : ''; };
  var box = function (suffix) { var e = L.querySelector('#' + p + suffix); return !!(e && e.checked); };
  var d = {
    gstUnitId: Number(raw('Unit')) || 0, vendorGSTIN: cleanGSTIN(raw('Gstin')), vendorName: raw('Name'),
    invoiceNo: raw('Invoice'), invoiceDate: raw('Date')
  };
  AMOUNT_FIELDS.forEach(function (a) { d[a[0]] = raw(a[1]); });
  d.notes = raw('Notes');
  d.equalTax = box('Equal');
  d.autoRound = box('AutoRound');
  d.autoTotal = box('AutoTotal');
  if (s.kind === 'manual') {
    d.billMonth = raw('Month');
    d.receivedDate = raw('Received');
    d.receivedBy = raw('ReceivedBy');
  } else {
    d.bookMonth = raw('Month');
    d.voucherNo = raw('Voucher');
    d.entrySource = 'Manual Tally Entry';
  }
  return d;
}

function postDraft(body, keepalive) {
  var text = JSON.stringify(body);
  if (keepalive) {
    if (text.length > KEEPALIVE_LIMIT) return Promise.resolve();
    // A fetch that outlives the page, so the server copy survives closing it.
    return fetch('/api/audit/save/gst-drafts', {
      method: 'POST', keepalive: true, headers: authHeaders({ 'Content-Type': 'application/json' }), body: text
    }).catch(function () { /* the local copy remains */ });
  }
  return api('/api/audit/save/gst-drafts', { method: 'POST', body: text }).catch(function () { /* the local copy remains */ });
}

function setStateDraft(kind, unit, fy, payload) {
  if (!state.audit) return;
  var list = Array.isArray(state.audit.gstEntryDrafts) ? state.audit.gstEntryDrafts : (state.audit.gstEntryDrafts = []);
  var i = list.findIndex(function (d) { return d && Number(d.gstUnitId) === unit && d.financialYear === fy && d.kind === kind; });
  if (payload === null) {
    if (i >= 0) list.splice(i, 1);
  } else if (i >= 0) {
    list[i].payload = payload;
    list[i].savedAt = payload.savedAt;
  } else {
    list.push({ id: 0, gstUnitId: unit, financialYear: fy, kind: kind, payload: payload, savedAt: payload.savedAt });
  }
}

var draftTimeFormat = new Intl.DateTimeFormat('en-IN', { day: '2-digit', month: 'short', hour: '2-digit', minute: '2-digit' });

// Saves the open form's draft; resolves to true when one was stored.
function saveDraft(keepalive, manual) {
  var s = state.gstDraftSession;
  if (!s || !s.layer.isConnected) return Promise.resolve(false);
  clearTimeout(s.timer);
  if (!autosaveOn() && !manual) {
    draftStatus('Autosave is off', 'off');
    return removeDraft(s.kind, s.unitId, s.fy, keepalive).then(function () { return false; });
  }
  var payload = capturePayload();
  s.unitId = payload.gstUnitId;
  if (!meaningfulDraft(payload) || sameAsOpened(payload, s.opened)) {
    draftStatus('No unsaved data', 'off');
    return removeDraft(s.kind, s.unitId, s.fy, keepalive).then(function () { return false; });
  }
  payload.savedAt = new Date().toISOString();
  storeSet(draftKey(s.kind, s.unitId, s.fy), JSON.stringify(payload));
  setStateDraft(s.kind, s.unitId, s.fy, payload);
  draftStatus('Draft saved locally • ' + draftTimeFormat.format(new Date()), 'saved');
  return postDraft({ gstUnitId: s.unitId, financialYear: s.fy, kind: s.kind, payload: payload, delete: false }, keepalive)
    .then(function () { return true; });
}

function sameAsOpened(d, opened) {
  if (!opened) return false;
  return Object.keys(d).every(function (k) { return String(d[k]) === String(opened[k]); });
}

function removeDraft(kind, unit, fy, keepalive) {
  var key = draftKey(kind, unit, fy);
  var existed = storeGet(key) !== null || !!serverDraft(kind, unit, fy);
  storeRemove(key);
  setStateDraft(kind, Number(unit) || 0, fy, null);
  if (!existed || !Number(unit) || !fy) return Promise.resolve();
  return postDraft({ gstUnitId: Number(unit), financialYear: fy, kind: kind, payload: {}, delete: true }, keepalive);
}

function draftToggled(box) {
  var s = state.gstDraftSession;
  storeSet(AUTOSAVE_KEY, box.checked ? 'true' : 'false');
  if (!s) return;
  s.enabled = box.checked;
  if (!box.checked) {
    clearTimeout(s.timer);
    removeDraft(s.kind, s.unitId, s.fy);
    draftStatus('Autosave is off', 'off');
  } else {
    draftStatus('Autosave is on', 'saved');
    clearTimeout(s.timer);
    s.timer = setTimeout(function () { saveDraft(false); }, 500);
  }
}

async function saveDraftNow() {
  if (await saveDraft(false, true)) toast('Draft saved locally');
}

function discardDraft() {
  var s = state.gstDraftSession;
  if (!s) return;
  endDraftSession();
  removeDraft(s.kind, s.unitId, s.fy);
  closeModal();
  renderPage();
  toast('Draft discarded');
}

// Any dialog closing while a new entry form is open keeps its draft; the
// form's own closing ends the session and redraws the page (its banner).
modalCloseHook = function (layer) {
  var s = state.gstDraftSession;
  if (!s) return false;
  saveDraft(false);
  if (s.layer !== layer) return false;
  endDraftSession();
  if (entryForm && entryForm.layer === layer) entryForm = null;
  return true;
};

function flushDraft() {
  if (state.gstDraftSession) saveDraft(true);
}

window.addEventListener('pagehide', flushDraft);
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'hidden') flushDraft();
});

function draftBanner(unit, fy) {
  var chips = [];
  ['manual', 'tally'].forEach(function (kind) {
    var d = storedDraft(kind, unit, fy);
    if (!meaningfulDraft(d)) return;
    var t = savedTime(d);
    chips.push('<div class="draft-chip"><b>' + esc(ENTRY_KINDS[kind].label) + '</b> <span>' +
      esc(plainText(d.invoiceNo) || plainText(d.vendorName) || 'Entry in progress') + '</span>' +
      (t ? ' <span class="muted small">' + esc(draftTimeFormat.format(new Date(t))) + '</span>' : '') +
      '<button type="button" class="btn small primary" data-act="audDraftResume" data-kind="' + kind + '">Resume</button>' +
      '<button type="button" class="btn small" data-act="audDraftDrop" data-kind="' + kind + '">Discard</button></div>');
  });
  if (!chips.length) return '';
  return '<div class="notice info draft-banner"><div><b>Unsaved autosaved draft' + (chips.length > 1 ? 's' : '') +
    ' available.</b></div><div class="draft-chips">' + chips.join('') + '</div></div>';
}

/* -------------------------------------------------------- import dialogs */

function importContextKind(kind) {
  return kind === 'manual-purchases' ? 'manual' : kind === 'purchases' ? 'tally' : kind;
}

function importMonth(kind, unit) {
  var fy = selectedYear();
  var remembered = entryContext(unit, importContextKind(kind)).month;
  if (remembered && monthInFY(remembered, fy)) return remembered;
  return defaultMonthFor(fy);
}

function importNote(kind) {
  if (kind === 'gstr2b') {
    return 'Official GST Portal B2B GSTR-2B Excel is supported directly. The return month is detected from names such as B2B_042026, or you can select it manually.';
  }
  if (kind.indexOf('tds-') === 0) {
    return 'Excel/CSV are supported. TDS deduction import also reads repeated sections and multiple worksheets. Encoded/scanned challan PDFs should be added through Manual Challan Entry and attached.';
  }
  return 'CSV, Excel and ZIP are supported. Duplicate checking runs automatically.';
}

function importModal(kind, title, needsMonth, needsUnit, needsBank, preferredUnit) {
  var month = needsMonth !== false, unit = needsUnit !== false, bank = !!needsBank;
  var units = activeUnits();
  var pre = Number(preferredUnit) || (state.page === 'gstreconcile' ? selectedUnitId() : 0) || (units[0] ? Number(units[0].id) : 0);
  var accept = '.csv,.xlsx,.zip' + (kind === 'bank' || kind === 'tds-deposits' ? ',.pdf' : '');
  var fields = '';
  if (unit) {
    var list = units.map(function (u) { return optionTag(u.id, unitLabel(u), Number(u.id) === pre); }).join('');
    fields += fSelectRaw('GST Company', 'impUnit', list, { req: true, attrs: ' data-change="audImportUnit" data-kind="' + esc(kind) + '"' });
  }
  if (bank) fields += fSelectRaw('Bank Account', 'impBank', bankOptions(0), { req: true });
  if (month) {
    fields += kind === 'gstr2b'
      ? fText('Month (auto from file name if blank)', 'impMonth', '', { type: 'month', req: true })
      : fText('Month', 'impMonth', importMonth(kind, unit ? pre : 0), { type: 'month', req: true });
  }
  fields += fText('Import File', 'impFile', '', { req: true, attrs: ' accept="' + accept + '"', type: 'file', span: 'all' });
  var html = '<div class="notice info">' + esc(importNote(kind)) + '</div><div class="grid g2">' + fields + '</div>' +
    '<div class="safety-box"><h4>Import safety</h4><ul>' +
      '<li>Imported rows stay linked to the selected GST registration and financial year.</li>' +
      '<li>Existing records are updated by registration, supplier GSTIN, invoice number and month, never doubled.</li>' +
      '<li>GSTR-2B entries of a later month are matched automatically.</li></ul>' +
      '<button type="button" class="btn small" data-act="audTemplate" data-kind="' + esc(kind) + '">Download Template</button></div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
      '<button type="button" class="btn primary" data-act="audImportRun" data-kind="' + esc(kind) + '">Import &amp; Reconcile</button></div>';
  modal(title, html, true);
}

function importUnitChanged(select) {
  var kind = select.getAttribute('data-kind');
  var m = topModal() && topModal().querySelector('#impMonth');
  if (m && kind !== 'gstr2b') m.value = importMonth(kind, Number(select.value) || 0);
}

// Posts a dialog's upload; the dialog stays open with the server's message
// on failure.
function postUpload(button, path, form, done) {
  return commitDialog(button, function () { return api(path, { method: 'POST', body: form }); },
    function (reply) { done(reply || {}); });
}

function runAuditImport(kind, button) {
  var layer = topModal();
  var file = chosenFile('impFile');
  if (!file) { toast('Select a file', 'error'); return false; }
  var pick = function (id) { var e = layer && layer.querySelector('#' + id); return e ? String(e.value) : null; };
  var unit = pick('impUnit'), account = pick('impBank'), month = pick('impMonth');
  var fd = new FormData();
  fd.append('file', file);
  fd.append('gstUnitId', String(Number(unit) || 0));
  fd.append('accountId', account === null ? '' : account);
  fd.append('month', month || '');
  return postUpload(button, '/api/audit/import/' + kind, fd, function (reply) {
    if (Number(unit) && month) rememberContext(Number(unit), importContextKind(kind), { month: month });
    toast(countOf(reply.rows) + ' row(s) imported and reconciled');
  });
}

function letterPackModal() {
  var html = '<div class="notice info"><b>Safe merge:</b> existing company, GST, document and letter records are not deleted. ' +
    'The pack creates missing files and skips duplicate letter number and date records.</div>' +
    '<div class="grid g2">' + fText('Quillmark Letter Data Pack (.zip)', 'lpFile', '', { type: 'file', req: true, span: 'all',
      attrs: ' accept=".zip"' }) + '</div>' +
    '<div class="safety-box"><p>This import is meant for scanned letter registers prepared as a data pack. ' +
      'Review each record\'s handwritten receiving names and dates after the import.</p></div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
      primaryBtn('Merge Data', 'audLetterPackRun') + '</div>';
  modal('Restore / Merge Letter Data', html, true);
}

function runLetterPackImport(button) {
  var file = chosenFile('lpFile');
  if (!file) { toast('Select the letter data pack ZIP', 'error'); return false; }
  var fd = new FormData();
  fd.append('file', file);
  return postUpload(button, '/api/audit/import-letter-pack', fd, function (reply) {
    toast(countOf(reply.imported) + ' letter(s) imported; ' + countOf(reply.skipped) + ' duplicate(s) skipped');
  });
}

function gstDataPackModal() {
  var html = '<div class="notice warn"><b>GSTIN verification is compulsory.</b> A pack may hold the GSTIN of the GST ' +
    'certificate and a different legacy GSTIN printed in old Tally vouchers. Confirm the right GST profile before importing ' +
    'or claiming ITC.</div><div class="grid g2">' +
    fText('GST Data Pack ZIP', 'gpFile', '', { type: 'file', req: true, attrs: ' accept=".zip"' }) +
    fText('Confirmed GSTIN', 'gpGstin', '', { ph: 'Enter certificate or legacy GSTIN after verification' }) + '</div>' +
    '<div class="safety-box"><h4>Safe merge</h4><ul><li>Existing GST, TDS and purchase records are not deleted.</li>' +
      '<li>Duplicate invoices and 2B entries are skipped.</li>' +
      '<li>Every Tally voucher PDF page is attached to its purchase record.</li></ul></div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
      primaryBtn('Import, Attach & Reconcile', 'audGstPackRun') + '</div>';
  modal('Import GST Data Pack', html, true);
}

function runGSTDataPackImport(button) {
  var file = chosenFile('gpFile');
  if (!file) { toast('Select GST Data Pack ZIP', 'error'); return false; }
  var fd = new FormData();
  fd.append('file', file);
  fd.append('confirmGSTIN', val('gpGstin'));
  return postUpload(button, '/api/audit/import-gst-pack', fd, function (reply) {
    var stats = reply.stats || {};
    toast(countOf(reply.purchaseImported) + ' Tally bills, ' + countOf(reply.gstr2bImported) +
      ' GSTR-2B entries imported. Missing ITC bills: ' + countOf(stats.missing2B));
    if (reply.profileWarning) {
      var warning = plainText(reply.profileWarning);
      setTimeout(function () { window.alert(warning); }, 250);
    }
  });
}

/* ----------------------------------------------------------------- actions */

function kindOf(b) {
  return b.getAttribute('data-kind') || '';
}

registerActions({
  audExport: function (b) { return auditExport(kindOf(b)); },
  audExportFY: function () { return auditExport('gst-reconciliation', selectedUnitId(), selectedYear()); },
  audTemplate: function (b) { return auditTemplate(kindOf(b)); },
  audImport: function (b) {
    importModal(kindOf(b), b.getAttribute('data-title'), b.getAttribute('data-month') === '1',
      b.getAttribute('data-unit') === '1', b.getAttribute('data-bank') === '1',
      state.page === 'gstreconcile' ? selectedUnitId() : 0);
  },
  audImportUnit: importUnitChanged,
  audImportRun: function (b) { return runAuditImport(kindOf(b), b); },
  audLetterPack: function () { letterPackModal(); },
  audLetterPackRun: function (b) { return runLetterPackImport(b); },
  audGstPack: function () { gstDataPackModal(); },
  audGstPackRun: function (b) { return runGSTDataPackImport(b); },

  audUnitAdd: function () { unitModal(0); },
  audUnitEdit: function (b) { unitModal(idOf(b)); },
  audUnitSave: saveUnit,
  audUnitDelete: function (b) { return auditDelete('gst-units', idOf(b)); },
  audConAdd: function () { contractorModal(0); },
  audConEdit: function (b) { contractorModal(idOf(b)); },
  audConSave: saveContractor,
  audConDelete: function (b) { return auditDelete('contractors', idOf(b)); },
  audFileAdd: function () { fileModal(0); },
  audFileEdit: function (b) { fileModal(idOf(b)); },
  audFileSave: saveDocumentFile,
  audFileDelete: function (b) { return auditDelete('document-files', idOf(b)); },
  audFileOpen: function (b) { letterFileFilter = idOf(b); go('letters'); },
  audFileUnit: function (s) {
    var c = elById('dfContractor');
    if (c) c.innerHTML = contractorOptions(0, s.value);
  },

  audLetterAdd: function () { letterModal(0); },
  audLetterEdit: function (b) { letterModal(idOf(b)); },
  audLetterSave: saveLetter,
  audLetterDelete: function (b) { return auditDelete('letters', idOf(b)); },
  audLetterClear: function () { letterFileFilter = 0; renderPage(); },
  audLetterFile: function (b) {
    var l = byId(auditArr('letters'), idOf(b));
    return openAttachmentFile(l && (kindOf(b) === 'receiving' ? l.receivingAttachment : l.attachment));
  },
  audLetterUnit: function (s) {
    var c = elById('ltContractor'), f = elById('ltFile');
    if (c) c.innerHTML = contractorOptions(0, s.value);
    if (f) f.innerHTML = fileOptions(0, s.value, 0);
  },
  audLetterContractor: function (s) {
    var f = elById('ltFile');
    if (f) f.innerHTML = fileOptions(0, val('ltUnit'), s.value);
  },

  audDedAdd: function () { deductionModal(0); },
  audDedEdit: function (b) { deductionModal(idOf(b)); },
  audDedSave: saveDeduction,
  audDedDelete: function (b) { return auditDelete('tds-deductions', idOf(b)); },
  audDepAdd: function () { depositModal(0); },
  audDepEdit: function (b) { depositModal(idOf(b)); },
  audDepSave: saveDeposit,
  audDepDelete: function (b) { return auditDelete('tds-deposits', idOf(b)); },
  audDepReceipt: function (b) {
    var d = byId(auditArr('tdsDeposits'), idOf(b));
    return openAttachmentFile(d && d.receiptAttachment);
  },
  audRecvEdit: function (b) { receivableModal(idOf(b)); },
  audRecvSave: saveReceivable,
  audRecvDelete: function (b) { return auditDelete('tds-receivables', idOf(b)); },

  audBankAdd: function () { bankAccountModal(0); },
  audBankEdit: function (b) { bankAccountModal(idOf(b)); },
  audBankSave: saveBankAccount,
  audTxnVerify: function (b) { verifyModal(idOf(b)); },
  audTxnSave: saveVerification,
  audTxnDelete: function (b) { return auditDelete('bank-transactions', idOf(b)); },

  audLeaveAdd: function () { leaveModal(0); },
  audLeaveEdit: function (b) { leaveModal(idOf(b)); },
  audLeaveSave: saveLeave,
  audLeaveDelete: function (b) { return auditDelete('leaves', idOf(b)); },

  audGoUnits: function () { go('gstcompanies'); },
  audSelUnit: function (s) { setSelectedUnit(s.value); renderPage(); },
  audSelFY: function (s) { setSelectedYear(s.value); renderPage(); },
  audAddFY: function () { financialYearModal(); },
  audFYSave: saveFinancialYear,
  audVendorMessage: function (b) { return vendorMessage(idOf(b)); },
  audCopyMessage: copyVendorMessage,
  audManualEdit: function (b) { openEntryForm('manual', idOf(b)); },
  audManualDelete: function (b) { return auditDelete('manual-bills', idOf(b)); },
  audTallyEdit: function (b) { openEntryForm('tally', idOf(b)); },
  audTallyDelete: function (b) { return auditDelete('purchase-bills', idOf(b)); },
  audLineDelete: function (b) { return auditDelete('gstr2b', idOf(b)); },
  audPurchaseFile: function (b) {
    var p = byId(auditArr('purchaseBills'), idOf(b));
    return openAttachmentFile(p && p.attachment);
  },

  audEntryNew: function (b) { openEntryForm(kindOf(b), 0, selectedUnitId()); },
  audEntrySave: saveEntry,
  audEntryUnit: entryUnitChanged,
  audEntryMonth: function (m) { if (entryForm) rememberContext(num(entryForm.p + 'Unit'), entryForm.kind, { month: m.value }); },
  audEntryGstin: entryGstinTyped,
  audEntryName: entryNameTyped,
  audEntryAmount: function () { recalcEntry(); },
  audDraftToggle: draftToggled,
  audDraftNow: saveDraftNow,
  audDraftDiscard: discardDraft,
  audDraftResume: function (b) { openEntryForm(kindOf(b), 0, selectedUnitId()); },
  audDraftDrop: async function (b) {
    await removeDraft(kindOf(b), selectedUnitId(), selectedYear());
    renderPage();
    toast('Draft discarded');
  }
});
