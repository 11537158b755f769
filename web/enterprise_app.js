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
function entCommit(button, work, message, then) {
  return commitDialog(button, work, function (reply) {
    if (then) then(reply);
    if (reply && reply.warning) toast(reply.warning, 'error'); else toast(message);
  });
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

/* ------------------------------------------------------- purchase invoices */

var ENT_PURCHASE_SEARCH = ['supplierName', 'supplierGSTIN', 'invoiceNumber', 'reviewStatus', 'reconciliation'];

function filteredPurchases() {
  var all = entArr('purchaseInvoices');
  var q = String(entPurchaseQ || '').toLowerCase();
  if (!q) return all;
  return all.filter(function (p) {
    return p && entSearchText('purchase', p, function (r) { return entJoin(r, ENT_PURCHASE_SEARCH); }).indexOf(q) >= 0;
  });
}

function entPurchaseRow(p, unitLabel) {
  var conf = Number(p.ocrConfidence) || 0;
  return entRow([
    entMain(entOr(p.invoiceNumber, 'Review Required'), true) +
      entNote(dateFmt(p.invoiceDate) + ' • ' + unitLabel(p.gstUnitId)),
    entMain(entOr(p.supplierName, 'Unknown Supplier')) + entNote(entOr(p.supplierGSTIN, 'GSTIN not detected')),
    ['num', esc(money(p.taxableAmount))],
    ['num', esc(money(p.totalTax))],
    ['num', '<span class="strong">' + esc(money(p.grandTotal)) + '</span>'],
    badge(conf + '%') + entNote(p.reviewStatus),
    badge(entOr(p.reconciliation, 'Not Reconciled')) + (p.matched2BMonth ? entNote('2B: ' + p.matched2BMonth) : ''),
    rowActions([
      p.attachment ? actBtn('PDF', 'entPurchaseFile', p.id) : '',
      actBtn('Print', 'entPurchasePrint', p.id),
      actBtn('Review', 'entPurchaseReview', p.id, 'outline'),
      actBtn('Delete', 'entPurchaseDelete', p.id, 'danger')
    ])
  ]);
}

function purchaseInvoicesPage() {
  var unitLabel = entUnitLabels();
  var list = filteredPurchases().filter(Boolean);
  return pageHead('Purchase Invoice & OCR Review',
    'Upload purchase bills, review the extracted fields and reconcile them with GSTR-2B registration-wise.',
    entSearchBox('entPurchaseSearch', 'entPurchaseSearch', 'Search invoice…', entPurchaseQ) +
    entExportBtn('purchases') +
    primaryBtn('Run Reconciliation', 'entReconcile', undefined, '') +
    primaryBtn('Upload Bill PDF', 'entPurchaseUpload', undefined, '') +
    primaryBtn('+ Manual Invoice', 'entPurchaseManual')) +
    '<div class="notice info">Duplicate validation checks selected company GST registration + supplier GSTIN + invoice number. ' +
    'Low-confidence extraction is never auto-approved.</div>' +
    limitedTable('entPurchases', String(entPurchaseQ || ''),
      ['Invoice', 'Supplier', 'Taxable', 'Tax', 'Grand Total', 'OCR Review', '2B Status', 'Actions'],
      list, function (p) { return entPurchaseRow(p, unitLabel); });
}

async function runEnterpriseReconcile(button) {
  return busyButton(button, async function () {
    var r;
    try {
      r = await api('/api/enterprise/reconcile', { method: 'POST' });
      await refreshSilent();
      renderPage();
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    toast(countOf(r && r.matched) + ' matched; ' + countOf(r && r.issues) + ' issue(s) require review');
  });
}

function purchaseUploadModal() {
  var unit = entDefaultUnit(entActive);
  var html = '<div class="notice info">Select the company GST registration. The original PDF is stored and extracted ' +
    'fields open for manual review.</div><div class="grid g2">' +
    fSelectRaw('Select GST Registration', 'entPuUnit', entUnitOptions(unit ? unit.id : 0), { req: true, span: 'all' }) +
    entFile('Purchase Bill PDF / Image', 'entPuFile', '.pdf,.png,.jpg,.jpeg') + '</div>' +
    dialogActions(primaryBtn('Read Invoice', 'entPurchaseRead'));
  modal('Upload Purchase Bill PDF', html);
}

function uploadPurchaseInvoice(button) {
  var file = chosenFile('entPuFile');
  if (!file) { toast('Select invoice file', 'error'); return; }
  var fd = new FormData();
  fd.append('file', file);
  fd.append('gstUnitId', val('entPuUnit'));
  return entCommit(button, function () { return entUpload('/api/enterprise/purchase/upload', fd); },
    'Invoice read. Verify extracted fields before final save', function (bill) { purchaseInvoiceModal(bill && bill.id, bill && bill.warning); });
}

function entNewPurchase() {
  var unit = entDefaultUnit();
  return {
    id: 0, gstUnitId: unit ? Number(unit.id) : 0, invoiceDate: today(), purchaseDate: today(), bookMonth: currentMonth(),
    source: 'Manual Entry', reviewStatus: 'Verified', reconciliation: 'Not Reconciled', items: []
  };
}

var ENT_TAX_FIELDS = [['Taxable Amount', 'taxableAmount'], ['Discount', 'discount'], ['CGST', 'cgst'], ['SGST', 'sgst'],
  ['IGST', 'igst'], ['Cess', 'cess'], ['Grand Total', 'grandTotal']];

// The first n characters (code points, so no character is split).
function entFirstChars(text, n) {
  var s = String(text || '');
  if (s.length <= n) return s;
  var out = '', count = 0;
  for (var ch of s) {
    if (count++ >= n) break;
    out += ch;
  }
  return out;
}

function purchaseInvoiceModal(id, warning) {
  var stored = id ? byId(entArr('purchaseInvoices'), id) : null;
  var p = stored || entNewPurchase();
  var taxes = ENT_TAX_FIELDS.map(function (f) {
    return fText(f[0], 'entPi_' + f[1], Number(p[f[1]]) || 0, { type: 'number', step: '0.01' });
  }).join('') +
    '<div class="field"><label for="entPi2B">2B Status</label><input id="entPi2B" type="text" disabled value="' +
    esc(entOr(p.reconciliation, 'Not Reconciled')) + '"></div>';
  var html = '<div class="grid g3">' +
    fSelectRaw('Company GST Registration', 'entPiUnit', entUnitOptions(p.gstUnitId), { req: true }) +
    fText('Supplier Name', 'entPiSupplier', p.supplierName, { req: true }) +
    fText('Supplier GSTIN', 'entPiGSTIN', p.supplierGSTIN, { attrs: ' maxlength="15"' }) +
    fText('Invoice Number', 'entPiNumber', p.invoiceNumber, { req: true }) +
    fText('Invoice Date', 'entPiDate', p.invoiceDate, { type: 'date' }) +
    fText('Purchase / Entry Date', 'entPiPurchaseDate', p.purchaseDate, { type: 'date' }) +
    fText('Book Month', 'entPiBookMonth', p.bookMonth, { type: 'month' }) +
    fText('Voucher Number', 'entPiVoucher', p.voucherNo) +
    fText('Purchase Order Number', 'entPiOrder', p.purchaseOrderNo) +
    fText('Payment Terms', 'entPiTerms', p.paymentTerms) +
    fSelect('Review Status', 'entPiReview', ENT_REVIEW_STATUSES, p.reviewStatus || 'Verified') +
    fText('OCR Confidence', 'entPiConfidence', Number(p.ocrConfidence) || 0, { type: 'number', min: 0, attrs: ' max="100"' }) +
    '</div>' + formSection('Tax Values', taxes, 'g4') +
    (warning ? '<div class="notice warn">' + esc(warning) + '</div>' : '') +
    (Number(p.duplicateOf) ? '<div class="notice warn">Possible duplicate invoice detected. Existing invoice ID: ' +
      esc(p.duplicateOf) + '. Verify before continuing.</div>' : '') +
    (p.extractedText ? '<details class="form-section"><summary>Extracted OCR / PDF Text</summary><div class="ocr-text">' +
      esc(entFirstChars(p.extractedText, 10000)) + '</div></details>' : '') +
    '<div class="grid g2">' + fArea('Notes', 'entPiNotes', p.notes) + '</div>' +
    dialogActions(primaryBtn('Save Verified Invoice', 'entPurchaseSave', stored ? stored.id : 0));
  modal(stored ? 'Review / Edit Purchase Invoice' : 'Manual Purchase Invoice', html, true);
}

// Saving from "Save Verified Invoice" verifies the bill; a review status
// picked by hand in the form stands.
function entReviewOnSave(stored, picked) {
  var before = (stored && stored.reviewStatus) || 'Verified';
  return picked && picked !== before ? picked : 'Verified';
}

function savePurchaseInvoice(button) {
  var id = idOf(button);
  var stored = id ? byId(entArr('purchaseInvoices'), id) : null;
  var body = Object.assign({}, stored || {}, {
    id: id, gstUnitId: Number(val('entPiUnit')) || 0, supplierName: val('entPiSupplier'),
    supplierGSTIN: val('entPiGSTIN').toUpperCase(), invoiceNumber: val('entPiNumber'), invoiceDate: val('entPiDate'),
    purchaseDate: val('entPiPurchaseDate'), purchaseOrderNo: val('entPiOrder'), paymentTerms: val('entPiTerms'),
    totalTax: 0, bookMonth: val('entPiBookMonth'), voucherNo: val('entPiVoucher'),
    source: (stored && stored.source) || 'Manual Entry', reviewStatus: entReviewOnSave(stored, val('entPiReview')),
    ocrConfidence: entWhole('entPiConfidence'), notes: val('entPiNotes'),
    items: stored && Array.isArray(stored.items) ? stored.items : []
  });
  ENT_TAX_FIELDS.forEach(function (f) { body[f[1]] = num('entPi_' + f[1]); });
  return entCommit(button, function () { return entSave('purchase', body); }, 'Purchase invoice saved');
}

/* ------------------------------------------------------------ documents */

var ENT_DOC_SEARCH = ['title', 'documentNumber', 'referenceNumber', 'category', 'documentType', 'issuingAuthority',
  'relatedPerson', 'relatedCompany', 'tags', 'extractedText'];

function filteredEnterpriseDocs() {
  var f = entDocFilter;
  var q = String(f.q || '').toLowerCase();
  return entArr('documents').filter(function (d) {
    if (!d) return false;
    if (f.category && String(d.categoryId) !== f.category) return false;
    if (f.status && d.status !== f.status) return false;
    return !q || entSearchText('document', d, function (r) { return entJoin(r, ENT_DOC_SEARCH); }).indexOf(q) >= 0;
  });
}

function entDocRow(d) {
  var category = d.category || categoryLabel(d.categoryId);
  var versions = asList(d.versions).length || 1;
  return entRow([
    entMain(d.title, true) + entNote(d.documentType || d.originalName),
    esc(category), dash(d.documentNumber), dateCell(d.issueDate), dateCell(d.expiryDate), badge(d.status),
    badge((Number(d.ocrConfidence) || 0) + '%') + entNote(d.ocrStatus),
    esc(versions),
    rowActions([
      actBtn('Open', 'entDocOpen', d.id), actBtn('Print', 'entDocPrint', d.id),
      actBtn('New Version', 'entDocReplace', d.id, 'outline'), actBtn('Edit', 'entDocEdit', d.id),
      actBtn('Delete', 'entDocDelete', d.id, 'danger')
    ])
  ]);
}

// key: the page's own row limit; both pages share the one filter.
function documentListPage(key, title, uploadLabel) {
  var f = entDocFilter;
  var filter = '<div class="panel"><div class="grid g4">' +
    fText('Search OCR / Metadata', 'entDocQ', f.q, { span: true }) +
    fSelectRaw('Category', 'entDocCategory', '<option value=""' + (f.category ? '' : ' selected') + '>All Categories</option>' +
      categoryOpts(f.category), {}) +
    fSelectRaw('Status', 'entDocStatus', '<option value="">All Status</option>' +
      ENT_DOC_STATUSES.map(function (s) {
        return '<option value="' + esc(s) + '"' + (s === f.status ? ' selected' : '') + '>' + esc(s) + '</option>';
      }).join(''), {}) +
    '</div><div class="actions">' + primaryBtn('Clear', 'entDocClear', undefined, 'ghost') +
    primaryBtn('Search', 'entDocSearch') + '</div></div>';
  return pageHead(title, 'Versioned uploads with searchable extracted text, expiry tracking and manual review.',
    entExportBtn('documents') + primaryBtn('Scan Document', 'entDocScan', undefined, '') +
    primaryBtn(uploadLabel, 'entDocUpload')) + filter +
    limitedTable(key, [f.q, f.category, f.status].join('\n'),
      ['Document', 'Category', 'Number', 'Issue', 'Expiry', 'Status', 'OCR', 'Versions', 'Actions'],
      filteredEnterpriseDocs(), entDocRow);
}

function entExportBtn(kind) {
  return '<button type="button" class="btn" data-act="entExport" data-kind="' + esc(kind) + '">Export</button>';
}

function documentMasterPage() {
  return documentListPage('docmaster', 'Document File Master', '+ Upload PDF');
}

function documentSearchPage() {
  return documentListPage('docsearch', 'Advanced Document Search', 'Upload PDF');
}

function entTakeDocFilter() {
  entDocFilter = { q: val('entDocQ'), category: val('entDocCategory'), status: val('entDocStatus') };
  renderPage();
}

async function enterpriseScanNotice(button) {
  return busyButton(button, async function () {
    try {
      var r = await api('/api/enterprise/scan?kind=document', { method: 'POST' });
      toast((r && r.message) || 'Scan completed');
    } catch (e) {
      toast(e.message, 'error');
    }
  });
}

function entDocCategoryName(id) {
  var c = byId(entArr('categories'), id);
  return c ? String(c.name || '') : '';
}

function documentUploadModal() {
  var html = '<div class="grid g3">' +
    fSelectRaw('Category', 'entDuCategory', categoryOpts(0), { req: true }) +
    fText('Document Type', 'entDuType', '', { ph: 'Licence, Agreement, Certificate…' }) +
    fText('Document Title', 'entDuTitle', '', { req: true }) +
    fText('Reference Number', 'entDuReference', '') +
    fText('Document Number', 'entDuNumber', '') +
    fText('Issuing Authority', 'entDuAuthority', '') +
    fText('Issue Date', 'entDuIssue', '', { type: 'date' }) +
    fText('Expiry Date', 'entDuExpiry', '', { type: 'date' }) +
    fSelect('Related Module', 'entDuModule', ENT_RELATED_MODULES, 'Company') +
    fText('Related Person', 'entDuPerson', '') +
    fText('Related Company', 'entDuCompany', '') +
    fText('Tags', 'entDuTags', '') +
    fArea('Description', 'entDuDescription', '') +
    entFile('PDF / Image / Office File', 'entDuFile', '.pdf,.png,.jpg,.jpeg,.docx,.xlsx,.csv,.txt', true) + '</div>' +
    dialogActions(primaryBtn('Upload & OCR Review', 'entDocUploadSend'));
  modal('Upload Document to File Master', html, true);
}

function uploadEnterpriseDocument(button) {
  var file = chosenFile('entDuFile');
  if (!file) { toast('Select a document file', 'error'); return; }
  var categoryId = val('entDuCategory');
  var fields = {
    categoryId: categoryId, category: entDocCategoryName(categoryId), documentType: val('entDuType'), title: val('entDuTitle'),
    referenceNumber: val('entDuReference'), documentNumber: val('entDuNumber'), issueDate: val('entDuIssue'),
    expiryDate: val('entDuExpiry'), issuingAuthority: val('entDuAuthority'), relatedPerson: val('entDuPerson'),
    relatedCompany: val('entDuCompany'), relatedModule: val('entDuModule'), description: val('entDuDescription'),
    tags: val('entDuTags')
  };
  var fd = new FormData();
  fd.append('file', file);
  Object.keys(fields).forEach(function (k) { fd.append(k, fields[k]); });
  return entCommit(button, function () { return entUpload('/api/enterprise/document/upload', fd); },
    'Document uploaded and indexed');
}

function documentEditModal(id) {
  var d = byId(entArr('documents'), id);
  if (!d) return;
  var html = '<div class="grid g3">' +
    fSelectRaw('Category', 'entDmCategory', categoryOpts(d.categoryId), {}) +
    fText('Document Type', 'entDmType', d.documentType) +
    fText('Title', 'entDmTitle', d.title) +
    fText('Document Number', 'entDmNumber', d.documentNumber) +
    fText('Reference Number', 'entDmReference', d.referenceNumber) +
    fText('Issuing Authority', 'entDmAuthority', d.issuingAuthority) +
    fText('Issue Date', 'entDmIssue', d.issueDate, { type: 'date' }) +
    fText('Expiry Date', 'entDmExpiry', d.expiryDate, { type: 'date' }) +
    fText('Related Person', 'entDmPerson', d.relatedPerson) +
    fText('Related Company', 'entDmCompany', d.relatedCompany) +
    fText('Related Module', 'entDmModule', d.relatedModule) +
    fText('Tags', 'entDmTags', d.tags) +
    fArea('Description', 'entDmDescription', d.description) + '</div>' +
    '<div class="notice info">OCR: ' + esc(Number(d.ocrConfidence) || 0) + '% — ' + esc(d.ocrStatus) +
    '. The file and all previous versions remain unchanged.</div>' +
    dialogActions(primaryBtn('Save Metadata', 'entDocMetaSave', d.id));
  modal('Edit Document Metadata', html, true);
}

function saveDocumentMeta(button) {
  var d = byId(entArr('documents'), idOf(button));
  if (!d) return;
  var categoryId = Number(val('entDmCategory')) || 0;
  var body = Object.assign({}, d, {
    categoryId: categoryId, category: entDocCategoryName(categoryId) || d.category || '',
    documentType: val('entDmType'), title: val('entDmTitle'), documentNumber: val('entDmNumber'),
    referenceNumber: val('entDmReference'), issuingAuthority: val('entDmAuthority'), issueDate: val('entDmIssue'),
    expiryDate: val('entDmExpiry'), relatedPerson: val('entDmPerson'), relatedCompany: val('entDmCompany'),
    relatedModule: val('entDmModule'), tags: val('entDmTags'), description: val('entDmDescription')
  });
  return entCommit(button, function () { return entSave('document', body); }, 'Document metadata saved');
}

function replaceDocumentModal(id) {
  var html = '<div class="notice warn">The old file will not be destroyed. It remains available in version history.</div>' +
    '<div class="grid g2">' + entFile('Replacement File', 'entDrFile', '', true) +
    fText('Change Reason', 'entDrReason', '', { ph: 'Renewed / corrected / revised copy', span: 'all' }) + '</div>' +
    dialogActions(primaryBtn('Create New Version', 'entDocReplaceSend', id));
  modal('Upload New Document Version', html);
}

function replaceDocument(button) {
  var file = chosenFile('entDrFile');
  if (!file) { toast('Select replacement file', 'error'); return; }
  var fd = new FormData();
  fd.append('file', file);
  fd.append('changeReason', val('entDrReason'));
  var path = '/api/enterprise/document/replace/' + encodeURIComponent(idOf(button));
  return entCommit(button, function () { return entUpload(path, fd); }, 'New document version stored');
}

function documentCategoriesPage() {
  var counts = new Map();
  entArr('documents').forEach(function (d) {
    if (d) counts.set(Number(d.categoryId), (counts.get(Number(d.categoryId)) || 0) + 1);
  });
  var rows = entArr('categories').filter(Boolean).map(function (c) {
    return [
      '<span class="strong">' + esc(c.name) + '</span>', esc(c.code), esc(counts.get(Number(c.id)) || 0),
      badge(c.active === false ? 'Inactive' : 'Active'),
      rowActions([actBtn('Edit', 'entCategoryEdit', c.id), actBtn('Delete', 'entCategoryDelete', c.id, 'danger')])
    ];
  });
  return pageHead('Document Categories', 'Categories that file every uploaded document; inactive ones are not offered for new uploads.',
    entAdmin() ? primaryBtn('+ Add Category', 'entCategoryAdd') : '') +
    tableCard(['Category', 'Code', 'Documents', 'Status', 'Actions'], rows, rows.length);
}

function categoryModal(id) {
  var c = id ? byId(entArr('categories'), id) : null;
  var r = c || { id: 0, active: true };
  var html = '<div class="grid g2">' +
    fText('Category Name', 'entCatName', r.name) + fText('Code', 'entCatCode', r.code) + '</div>' +
    '<div class="check-grid">' + entSwitch('entCatActive', 'Active category', r.active !== false) + '</div>' +
    dialogActions(primaryBtn('Save Category', 'entCategorySave', c ? c.id : 0));
  modal(c ? 'Edit Category' : 'Add Category', html);
}

function saveCategory(button) {
  var body = { id: idOf(button), name: val('entCatName'), code: val('entCatCode'), active: checked('entCatActive'),
    createdAt: '', updatedAt: '' };
  return entCommit(button, function () { return entSave('category', body); }, 'Category saved');
}

function documentExpiryPage() {
  var due = entArr('documents').filter(function (d) {
    return d && (d.expiryStatus === 'Expired' || d.expiryStatus === 'Expiring Soon');
  });
  return pageHead('Document Expiry', 'Documents that have expired or expire soon, as of today.', '') +
    limitedTable('entDocExpiry', '', ['Document', 'Number', 'Expiry', 'Days', 'Status', 'Action'], due, function (d) {
      var days = daysUntil(d.expiryDate);
      return [
        esc(d.title), dash(d.documentNumber), dateCell(d.expiryDate),
        isFinite(days) && days !== 99999 ? esc(days + ' day(s)') : '—',
        badge(d.expiryStatus), actBtn('Update / Renew', 'entDocEdit', d.id, 'outline')
      ];
    });
}

/* ------------------------------------------------------------ letters */

function entLetterRow(l, inward) {
  var party = inward ? entOr(l.senderName, entOr(l.senderOrg, '')) : entOr(l.receiverName, entOr(l.receiverOrg, ''));
  return entRow([
    entMain(l.letterNumber, true) + entNote(l.referenceNumber),
    dateCell(inward ? entOr(l.receivedDate, l.letterDate) : l.letterDate),
    entMain(party, true) + entNote(l.department),
    esc(l.subject),
    badge(entOr(l.priority, 'Normal')),
    esc(entOr(l.assignedTo, entOr(l.preparedBy, '—'))),
    badge(l.status),
    rowActions([
      l.attachment ? actBtn('PDF', 'entLetterFile', l.id) : '',
      actBtn('Preview', 'entLetterPrint', l.id), actBtn('Edit', 'entLetterEdit', l.id, 'outline'),
      actBtn('Delete', 'entLetterDelete', l.id, 'danger')
    ])
  ]);
}

function lettersEnterprisePage(direction) {
  var inward = direction === 'Inward';
  var all = entArr('letters');
  var found = [];
  for (var i = 0; i < all.length; i++) {
    if (all[i] && all[i].direction === direction) found.push(all[i]);
  }
  return pageHead(direction + ' Letter Register',
    inward ? 'Received letters with sender, receipt time, assignment and due-date control.'
      : 'Outgoing letters with automatic numbering, approval, dispatch and attachment control.',
    entExportBtn('letters') + '<button type="button" class="btn primary" data-act="entLetterAdd" data-direction="' +
    (inward ? 'Inward' : 'Outward') + '">' + esc('+ Add ' + direction + ' Letter') + '</button>') +
    limitedTable('ent' + direction + 'Letters', '',
      ['Letter No', 'Date', 'Party / Department', 'Subject', 'Priority', 'Assigned / Prepared', 'Status', 'Actions'],
      found, function (l) { return entLetterRow(l, inward); });
}

function entNewLetter(direction) {
  return { id: 0, direction: direction, letterDate: today(), receivedDate: today(), priority: 'Normal', status: 'Open' };
}

function enterpriseLetterModal(direction, id) {
  var inward = direction === 'Inward';
  var stored = id ? byId(entArr('letters'), id) : null;
  var l = stored || entNewLetter(direction);
  var html = '<div class="grid g3">' +
    fText('Letter Number', 'entLtNumber', l.letterNumber, { ph: 'Auto-generated if blank' }) +
    fText('Reference Number', 'entLtReference', l.referenceNumber) +
    (inward
      ? fText('Received Date', 'entLtDate', entOr(l.receivedDate, l.letterDate), { type: 'date' }) +
        fText('Received Time', 'entLtTime', l.receivedTime, { type: 'time' }) +
        fText('Sender Name', 'entLtSender', l.senderName) + fText('Sender Organization', 'entLtSenderOrg', l.senderOrg)
      : fText('Letter Date', 'entLtDate', l.letterDate, { type: 'date' }) +
        fText('Receiver Name', 'entLtReceiver', l.receiverName) +
        fText('Receiver Organization', 'entLtReceiverOrg', l.receiverOrg) +
        fText('Dispatch Date', 'entLtDispatchDate', l.dispatchDate, { type: 'date' })) +
    fText('Department', 'entLtDepartment', l.department) +
    fSelect('Priority', 'entLtPriority', ENT_PRIORITIES, l.priority || 'Normal') +
    fText('Due Date', 'entLtDue', l.dueDate, { type: 'date' }) +
    (inward
      ? fText('Assigned To', 'entLtAssigned', l.assignedTo)
      : fText('Prepared By', 'entLtPrepared', l.preparedBy) + fText('Approved By', 'entLtApproved', l.approvedBy) +
        fSelect('Dispatch Mode', 'entLtMode', ENT_DISPATCH_MODES, l.dispatchMode || 'By Hand')) +
    fSelect('Status', 'entLtStatus', ENT_LETTER_STATUSES, l.status || 'Open') +
    fArea('Address', 'entLtAddress', l.address) +
    fText('Subject', 'entLtSubject', l.subject, { req: true, span: 'all' }) +
    fArea('Remarks / Letter Body Summary', 'entLtRemarks', l.remarks) +
    entFile('PDF / Scanned Letter', 'entLtFile', '.pdf,.png,.jpg,.jpeg') + '</div>' +
    dialogActions(primaryBtn('Save Letter', 'entLetterSave'));
  var layer = modal((stored ? 'Edit ' : 'Add ') + direction + ' Letter', html, true);
  layer.dataset.letterId = String(stored ? Number(stored.id) : 0);
  layer.dataset.direction = direction;
}

function entLetterBody(direction, stored) {
  var inward = direction === 'Inward';
  var s = stored || {};
  var keep = function (k) { return s[k] === undefined || s[k] === null ? '' : s[k]; };
  var date = val('entLtDate');
  return Object.assign({}, s, {
    id: stored ? Number(stored.id) : 0, direction: direction, letterNumber: val('entLtNumber'),
    referenceNumber: val('entLtReference'), address: val('entLtAddress'), department: val('entLtDepartment'),
    subject: val('entLtSubject'), priority: val('entLtPriority'), dueDate: val('entLtDue'), status: val('entLtStatus'),
    remarks: val('entLtRemarks'),
    letterDate: inward ? (s.letterDate || date) : date,
    receivedDate: inward ? date : keep('receivedDate'),
    receivedTime: inward ? val('entLtTime') : '',
    senderName: inward ? val('entLtSender') : keep('senderName'),
    senderOrg: inward ? val('entLtSenderOrg') : keep('senderOrg'),
    receiverName: inward ? keep('receiverName') : val('entLtReceiver'),
    receiverOrg: inward ? keep('receiverOrg') : val('entLtReceiverOrg'),
    assignedTo: inward ? val('entLtAssigned') : keep('assignedTo'),
    preparedBy: inward ? keep('preparedBy') : val('entLtPrepared'),
    approvedBy: inward ? keep('approvedBy') : val('entLtApproved'),
    dispatchDate: inward ? keep('dispatchDate') : val('entLtDispatchDate'),
    dispatchMode: inward ? keep('dispatchMode') : val('entLtMode')
  });
}

// Save, find the saved letter, then attach the chosen file to it. Once the
// letter is saved the dialog holds its id, so a save again after a failed
// upload edits that letter instead of numbering a second one.
function saveEnterpriseLetter(button) {
  // The subject names the letter in every list; a blank one would also use up a number.
  if (!val('entLtSubject')) { toast('Subject is required', 'error'); return false; }
  var file = chosenFile('entLtFile');
  return entCommit(button, async function (layer) {
    var direction = layer.dataset.direction;
    var id = Number(layer.dataset.letterId) || 0;
    var stored = id ? byId(entArr('letters'), id) : null;
    var body = entLetterBody(direction, stored);
    await entSave('letter', body);
    await refreshSilent();
    var saved = id ? byId(entArr('letters'), id) : entArr('letters').find(function (l) {
      return l && l.direction === direction && l.subject === body.subject;
    });
    if (saved) {
      layer.dataset.letterId = String(Number(saved.id));
      // An empty number would be given a new one again on the next save.
      var number = layer.querySelector('#entLtNumber');
      if (number && !number.value.trim()) number.value = saved.letterNumber || '';
    }
    if (file && saved) {
      var fd = new FormData();
      fd.append('file', file);
      return entUpload('/api/enterprise/letter/upload/' + encodeURIComponent(saved.id), fd);
    }
  }, 'Letter saved');
}

function letterSearchPage() {
  var q = String(entLetterQ || '').toLowerCase();
  var all = entArr('letters');
  var found = [];
  for (var i = 0; i < all.length; i++) {
    var l = all[i];
    if (!l) continue;
    if (q && entSearchText('letter', l, function (r) { return entJoin(r, Object.keys(r)); }).indexOf(q) < 0) continue;
    found.push(l);
  }
  return pageHead('Letter Search', 'Search every inward and outward letter by number, party, subject or any other detail.',
    entSearchBox('entLetterSearch', 'entLetterSearch', 'Search all letters…', entLetterQ)) +
    limitedTable('entLetterSearch', String(entLetterQ || ''),
      ['Direction', 'Letter No', 'Date', 'Department', 'Subject', 'Status', 'Action'], found, function (l) {
        return [
          badge(l.direction), '<span class="strong">' + esc(l.letterNumber) + '</span>',
          dateCell(entOr(l.letterDate, l.receivedDate)), dash(l.department), esc(l.subject), badge(l.status),
          actBtn('Open', 'entLetterEdit', l.id, 'outline')
        ];
      });
}

/* ---------------------------------------------------------- page setups */

function entMargin(v) {
  var n = Number(v);
  return n ? n : 12;
}

function pageSetupPage() {
  var rows = entArr('pageSetups').filter(Boolean).map(function (p) {
    return [
      '<span class="strong">' + esc(p.name) + '</span>', badge(p.module),
      esc(String(p.pageSize || '') + ' ' + String(p.orientation || '')),
      esc([p.marginTopMM, p.marginRightMM, p.marginBottomMM, p.marginLeftMM].map(function (m) { return Number(m) || 0; })
        .join('/') + ' mm'),
      esc(p.headerAlignment),
      rowActions([actBtn('Edit', 'entSetupEdit', p.id),
        Number(p.id) === 1 ? '' : actBtn('Delete', 'entSetupDelete', p.id, 'danger')])
    ];
  });
  return pageHead('Central Page Setup',
    'Paper sizes, orientation, margins, header and footer for every print module.',
    entAdmin() ? primaryBtn('+ Add Page Setup', 'entSetupAdd') : '') +
    tableCard(['Setup Name', 'Module', 'Paper / Orientation', 'Margins T/R/B/L', 'Header', 'Actions'], rows, rows.length);
}

function entNewPageSetup() {
  var p = { id: 0, module: 'All', pageSize: 'A4', orientation: 'Portrait', headerAlignment: 'Center',
    marginTopMM: 12, marginRightMM: 12, marginBottomMM: 12, marginLeftMM: 12 };
  ENT_HEADER_FLAGS.concat(ENT_FOOTER_FLAGS).forEach(function (f) { p[f[1]] = true; });
  return p;
}

function entFlagSwitches(flags, record) {
  return '<div class="check-grid">' + flags.map(function (f) {
    return entSwitch('entPs_' + f[1], f[0], !!record[f[1]]);
  }).join('') + '</div>';
}

function pageSetupModal(id) {
  var stored = id ? byId(entArr('pageSetups'), id) : null;
  var p = stored || entNewPageSetup();
  var html = '<div class="grid g3">' +
    fText('Setup Name', 'entPsName', p.name) +
    fSelect('Module', 'entPsModule', ENT_SETUP_MODULES, p.module || 'All') +
    fSelect('Page Size', 'entPsSize', ENT_PAGE_SIZES, p.pageSize || 'A4') +
    fText('Custom Width mm', 'entPsWidth', Number(p.customWidthMM) || 0, { type: 'number' }) +
    fText('Custom Height mm', 'entPsHeight', Number(p.customHeightMM) || 0, { type: 'number' }) +
    fSelect('Orientation', 'entPsOrientation', ['Portrait', 'Landscape'], p.orientation || 'Portrait') +
    fText('Top Margin mm', 'entPsTop', entMargin(p.marginTopMM), { type: 'number' }) +
    fText('Right Margin mm', 'entPsRight', entMargin(p.marginRightMM), { type: 'number' }) +
    fText('Bottom Margin mm', 'entPsBottom', entMargin(p.marginBottomMM), { type: 'number' }) +
    fText('Left Margin mm', 'entPsLeft', entMargin(p.marginLeftMM), { type: 'number' }) +
    fSelect('Header Alignment', 'entPsAlign', ['Left', 'Center', 'Right'], p.headerAlignment || 'Center') +
    fText('Custom Footer Text', 'entPsFooter', p.customFooter) + '</div>' +
    '<div class="form-section"><h4>Header Controls</h4>' + entFlagSwitches(ENT_HEADER_FLAGS, p) + '</div>' +
    '<div class="form-section"><h4>Footer Controls</h4>' + entFlagSwitches(ENT_FOOTER_FLAGS, p) + '</div>' +
    dialogActions(primaryBtn('Save Page Setup', 'entSetupSave', stored ? stored.id : 0));
  modal(stored ? 'Edit Page Setup' : 'Add Page Setup', html, true);
}

function savePageSetup(button) {
  var body = {
    id: idOf(button), name: val('entPsName'), module: val('entPsModule'), pageSize: val('entPsSize'),
    customWidthMM: num('entPsWidth'), customHeightMM: num('entPsHeight'), orientation: val('entPsOrientation'),
    marginTopMM: num('entPsTop'), marginRightMM: num('entPsRight'), marginBottomMM: num('entPsBottom'),
    marginLeftMM: num('entPsLeft'), headerAlignment: val('entPsAlign'), customFooter: val('entPsFooter'), updatedAt: ''
  };
  ENT_HEADER_FLAGS.concat(ENT_FOOTER_FLAGS).forEach(function (f) { body[f[1]] = checked('entPs_' + f[1]); });
  return entCommit(button, function () { return entSave('pagesetup', body); }, 'Page setup saved');
}

/* ------------------------------------------------------------- printers */

function printerMasterPage() {
  var rows = entArr('printers').filter(Boolean).map(function (p) {
    return [
      entMain(p.name, true) + (p['default'] ? entNote('Default Printer') : ''),
      esc(p.type), esc(p.connectionType), esc(entOr(p.address, 'Windows managed')), esc(p.paperSize),
      esc(Number(p.defaultCopies) || 0), badge(p.active === false ? 'Inactive' : 'Active'),
      rowActions([actBtn('Edit', 'entPrinterEdit', p.id), actBtn('Delete', 'entPrinterDelete', p.id, 'danger')])
    ];
  });
  return pageHead('Printer Master', 'The printers of this office with their paper, copies and connection.',
    entAdmin() ? primaryBtn('Detect Windows Printers', 'entPrinterDetect', undefined, '') +
      primaryBtn('+ Add Printer', 'entPrinterAdd') : '') +
    tableCard(['Printer', 'Type', 'Connection', 'Address', 'Paper', 'Copies', 'Status', 'Actions'], rows, rows.length);
}

async function detectPrinters(button) {
  return busyButton(button, async function () {
    var r;
    try {
      r = await api('/api/enterprise/printers/detect');
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    entDetectedPrinters = asList(r && r.printers).map(function (n) { return String(n); });
    var list = entDetectedPrinters.map(function (n, i) {
      return '<button type="button" class="btn detected-printer" data-act="entPrinterPick" data-index="' + i + '">' +
        esc(n) + '</button>';
    }).join('');
    var html = '<div class="notice info">' + esc((r && r.warning) || 'Select a printer name and add it to Printer Master.') +
      '</div>' + (list || '<p class="muted">No printers detected.</p>') +
      '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Close</button></div>';
    modal('Detected Windows Printers', html);
  });
}

function printerModal(id, detected) {
  var stored = id ? byId(entArr('printers'), id) : null;
  var p = stored || { id: 0, name: detected || '', type: 'Windows Printer', connectionType: 'Windows', paperSize: 'A4',
    defaultCopies: 1, active: true };
  var html = '<div class="grid g3">' +
    fText('Printer Name', 'entPrName', p.name, { span: true }) +
    fSelect('Printer Type', 'entPrType', ENT_PRINTER_TYPES, p.type || 'Windows Printer') +
    fSelect('Connection Type', 'entPrConnection', ENT_CONNECTIONS, p.connectionType || 'Windows') +
    fText('Printer Address', 'entPrAddress', p.address, { span: true }) +
    fSelect('Paper Size', 'entPrPaper', ENT_PRINTER_PAPERS, p.paperSize || 'A4') +
    fText('Default Copies', 'entPrCopies', Math.max(1, Number(p.defaultCopies) || 1), { type: 'number', min: 1 }) +
    fSelect('Thermal Width', 'entPrThermal', ENT_THERMAL_WIDTHS, p.thermalWidth || '') + '</div>' +
    '<div class="check-grid">' + entSwitch('entPrDefault', 'Company default printer', !!p['default']) +
    entSwitch('entPrActive', 'Active printer', p.active !== false) + '</div>' +
    dialogActions(primaryBtn('Save Printer', 'entPrinterSave', stored ? stored.id : 0));
  modal(stored ? 'Edit Printer' : 'Add Printer', html);
}

function savePrinter(button) {
  var body = {
    id: idOf(button), name: val('entPrName'), type: val('entPrType'), address: val('entPrAddress'),
    connectionType: val('entPrConnection'), 'default': checked('entPrDefault'), paperSize: val('entPrPaper'),
    defaultCopies: entWhole('entPrCopies'), active: checked('entPrActive'), thermalWidth: val('entPrThermal'),
    createdAt: '', updatedAt: ''
  };
  return entCommit(button, function () { return entSave('printer', body); }, 'Printer saved');
}

/* -------------------------------------------------------- print templates */

function printTemplatesPage() {
  var setups = indexById(entArr('pageSetups'));
  var printers = indexById(entArr('printers'));
  var rows = entArr('printTemplates').filter(Boolean).map(function (t) {
    var s = setups.get(Number(t.pageSetupId));
    var p = printers.get(Number(t.printerId));
    return [
      '<span class="strong">' + esc(t.module) + '</span>', esc(t.templateName), esc(s ? s.name : 'Default'),
      esc(p ? p.name : 'Windows Default'), esc(Number(t.copies) || 0),
      esc((t.qrCode ? 'QR ' : '') + (t.barcode ? 'Barcode' : '')), badge(t.active === false ? 'Inactive' : 'Active'),
      rowActions([actBtn('Edit', 'entTemplateEdit', t.id), actBtn('Delete', 'entTemplateDelete', t.id, 'danger')])
    ];
  });
  return pageHead('Module-wise Print Templates', 'Which page setup, printer and copies each module prints with.',
    entAdmin() ? primaryBtn('+ Add Print Template', 'entTemplateAdd') : '') +
    tableCard(['Module', 'Template', 'Page Setup', 'Printer', 'Copies', 'Codes', 'Status', 'Actions'], rows, rows.length);
}

function printTemplateModal(id) {
  var stored = id ? byId(entArr('printTemplates'), id) : null;
  var t = stored || { id: 0, module: 'Letters', copies: 1, active: true };
  var html = '<div class="grid g3">' +
    fSelect('Module', 'entPtModule', ENT_TEMPLATE_MODULES, t.module || ENT_TEMPLATE_MODULES[0]) +
    fText('Template Name', 'entPtName', t.templateName, { span: true }) +
    fSelectRaw('Page Setup', 'entPtSetup', pageSetupOpts(t.pageSetupId), {}) +
    fSelectRaw('Printer', 'entPtPrinter', printerOpts(t.printerId), {}) +
    fText('Copies', 'entPtCopies', Math.max(1, Number(t.copies) || 1), { type: 'number', min: 1 }) + '</div>' +
    '<div class="check-grid">' + entSwitch('entPtQR', 'Print QR code', !!t.qrCode) +
    entSwitch('entPtBarcode', 'Print barcode', !!t.barcode) + entSwitch('entPtDirect', 'Allow direct print', !!t.directPrint) +
    entSwitch('entPtDuplex', 'Duplex where supported', !!t.duplex) +
    entSwitch('entPtActive', 'Active template', t.active !== false) + '</div>' +
    dialogActions(primaryBtn('Save Template', 'entTemplateSave', stored ? stored.id : 0));
  modal(stored ? 'Edit Print Template' : 'Add Print Template', html, true);
}

function savePrintTemplate(button) {
  var body = {
    id: idOf(button), module: val('entPtModule'), templateName: val('entPtName'),
    pageSetupId: Number(val('entPtSetup')) || 0, printerId: Number(val('entPtPrinter')) || 0,
    qrCode: checked('entPtQR'), barcode: checked('entPtBarcode'), directPrint: checked('entPtDirect'),
    copies: entWhole('entPtCopies'), duplex: checked('entPtDuplex'), active: checked('entPtActive'), updatedAt: ''
  };
  return entCommit(button, function () { return entSave('printtemplate', body); }, 'Print template saved');
}

/* -------------------------------------------------------------- audit log */

var ENT_AUDIT_ROWS = 1000;

function auditLogRow(e) {
  var stamp = String(e.createdAt || '');
  var info = String(e.computerInfo || '');
  return [
    dateCell(stamp) + entNote(stamp.slice(11, 19)),
    '<span class="strong">' + esc(e.user) + '</span>', badge(e.action), esc(e.module),
    Number(e.recordId) ? esc(e.recordId) : '—',
    '<span title="' + esc(info) + '">' + esc(entFirstChars(info, 45)) + '</span>'
  ];
}

function auditLogPage() {
  var events = entArr('auditEvents').slice(0, ENT_AUDIT_ROWS).filter(Boolean);
  return pageHead('Enterprise Audit Log', 'Who saved, changed, deleted, printed or exported what, and from which computer.',
    '<button type="button" class="btn" data-act="entExport" data-kind="audit">Export Audit CSV</button>') +
    limitedTable('entAuditLog', '', ['Date / Time', 'User', 'Action', 'Module', 'Record ID', 'Computer / IP'], events, auditLogRow);
}

/* ---------------------------------------------------------------- actions */

function entFileAction(route) {
  return function (b) { return entOpen('/api/enterprise/' + route + '/' + encodeURIComponent(idOf(b))); };
}

// A letter opens in the form of its stored direction; one stored in
// another case keeps that direction when saved.
function entLetterDirection(id) {
  var l = byId(entArr('letters'), id);
  return l && l.direction ? String(l.direction) : 'Outward';
}

registerActions({
  entExport: function (b) { return entExport(b.getAttribute('data-kind')); },

  entPurchaseSearch: function (i) { entPurchaseQ = i.value; redrawKeepingFocus('entPurchaseSearch'); },
  entReconcile: runEnterpriseReconcile,
  entPurchaseUpload: function () { purchaseUploadModal(); },
  entPurchaseRead: uploadPurchaseInvoice,
  entPurchaseManual: function () { purchaseInvoiceModal(0); },
  entPurchaseReview: function (b) { purchaseInvoiceModal(idOf(b)); },
  entPurchaseSave: savePurchaseInvoice,
  entPurchaseFile: entFileAction('purchase/file'),
  entPurchasePrint: function (b) { return entPrint('purchase', idOf(b)); },
  entPurchaseDelete: function (b) { return entDelete('purchase', idOf(b)); },

  entDocClear: function () { entDocFilter = { q: '', category: '', status: '' }; renderPage(); },
  entDocSearch: entTakeDocFilter,
  entDocScan: enterpriseScanNotice,
  entDocUpload: function () { documentUploadModal(); },
  entDocUploadSend: uploadEnterpriseDocument,
  entDocOpen: entFileAction('document/file'),
  entDocPrint: function (b) { return entPrint('document', idOf(b)); },
  entDocReplace: function (b) { replaceDocumentModal(idOf(b)); },
  entDocReplaceSend: replaceDocument,
  entDocEdit: function (b) { documentEditModal(idOf(b)); },
  entDocMetaSave: saveDocumentMeta,
  entDocDelete: function (b) { return entDelete('document', idOf(b)); },

  entLetterAdd: function (b) { enterpriseLetterModal(b.getAttribute('data-direction') === 'Inward' ? 'Inward' : 'Outward', 0); },
  entLetterEdit: function (b) { enterpriseLetterModal(entLetterDirection(idOf(b)), idOf(b)); },
  entLetterSave: saveEnterpriseLetter,
  entLetterFile: entFileAction('letter/file'),
  entLetterPrint: function (b) { return entPrint('letter', idOf(b)); },
  entLetterDelete: function (b) { return entDelete('letter', idOf(b)); },
  entLetterSearch: function (i) { entLetterQ = i.value; redrawKeepingFocus('entLetterSearch'); },

  entPrinterDetect: detectPrinters,
  entPrinterPick: function (b) {
    var name = entDetectedPrinters[Number(b.getAttribute('data-index'))];
    closeModal();
    printerModal(0, name === undefined ? '' : name);
  }
});

// The add, edit, save and delete actions of a register whose dialog opens by id.
function entRegisterActions(name, open, save, kind) {
  var m = {};
  m[name + 'Add'] = function () { open(0); };
  m[name + 'Edit'] = function (b) { open(idOf(b)); };
  m[name + 'Save'] = save;
  m[name + 'Delete'] = function (b) { return entDelete(kind, idOf(b)); };
  registerActions(m);
}

entRegisterActions('entCategory', categoryModal, saveCategory, 'category');
entRegisterActions('entSetup', pageSetupModal, savePageSetup, 'pagesetup');
entRegisterActions('entPrinter', printerModal, savePrinter, 'printer');
entRegisterActions('entTemplate', printTemplateModal, savePrintTemplate, 'printtemplate');
