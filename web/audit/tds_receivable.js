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
    problemBox('Mapping Pending', list.length - mapped, 'Bill number required', 'amber')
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

