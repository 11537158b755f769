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
    problemBox('Tally Missing Physical Bill', f.manualBillMissing, 'Document required', 'amber'),
    problemBox('Missing in GSTR-2B', f.missing2B, auditMoney(f.missingTax), 'red'),
    statBox('Matched in Later Month', f.matchedLater, 'Automatically resolved', 'green'),
    problemBox('2B Not in Tally', f.notInBooks, 'Book entry review', 'amber')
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
      badge(l.matchStatus), edit ? rowActions([actBtn('Delete', 'audLineDelete', l.id, 'danger')]) : ''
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

