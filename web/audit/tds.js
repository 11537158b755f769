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
    problemBox('Issues', issues, 'Section/month mismatch', 'amber')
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

