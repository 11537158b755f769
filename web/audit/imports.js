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
  if (kind === 'bank') {
    return 'Bank statements as net banking downloads them are supported: CSV, Excel, ZIP and text PDF. Leave the month blank to take it from the file name or the statement\'s own dates.';
  }
  if (kind === 'tds-receivables') {
    return 'Form 26AS as the income-tax portal gives it (the Text download, the same saved as CSV or Excel, or its PDF) or the 26AS template. Part I\'s TDS lines are read under their deductors.';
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
  var accept = '.csv,.xlsx,.zip' + (kind === 'bank' || kind === 'tds-deposits' ? ',.pdf' : kind === 'tds-receivables' ? ',.txt,.pdf' : '');
  var fields = '';
  if (unit) {
    var list = units.map(function (u) { return optionTag(u.id, unitLabel(u), Number(u.id) === pre); }).join('');
    fields += fSelectRaw('GST Company', 'impUnit', list, { req: true, attrs: ' data-change="audImportUnit" data-kind="' + esc(kind) + '"' });
  }
  if (bank) fields += fSelectRaw('Bank Account', 'impBank', bankOptions(0), { req: true });
  if (month) {
    // A statement or a portal file says its own month: the current one
    // would put an April file in another month.
    fields += kind === 'gstr2b' || kind === 'bank'
      ? fText('Month (auto from file name if blank)', 'impMonth', '', { type: 'month', req: kind === 'gstr2b' })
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
  if (m && kind !== 'gstr2b' && kind !== 'bank') m.value = importMonth(kind, Number(select.value) || 0);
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

