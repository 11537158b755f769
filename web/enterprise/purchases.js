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
  return entCommit(button, function () { return entSave('purchase', body); }, 'Purchase invoice saved', null,
    recordPatch(function () { return state.enterprise; }, 'purchaseInvoices', 'newest'));
}

