/* ------------------------------------------ salary records and slips */

var EARNINGS = [['basic', 'Basic'], ['hra', 'HRA'], ['allowance', 'Allowance'], ['bonus', 'Bonus'],
  ['overtime', 'Overtime'], ['incentive', 'Incentive'], ['arrears', 'Arrears']];
var DEDUCTIONS = [['pf', 'PF'], ['esi', 'ESI'], ['tds', 'TDS'], ['advance', 'Advance'], ['loan', 'Loan'],
  ['professionalTax', 'Professional Tax'], ['otherDeduction', 'Other Deduction']];
var SLIP_STATUSES = ['Not Sent', 'Sent'];
// Marks that count as a paid day; a half day counts half.
var PAID_MARKS = ['Present', 'Late', 'Leave'];

var payrollView = { location: 0, month: null };

function payrollMonth() {
  return payrollView.month === null ? currentMonth() : payrollView.month;
}

// Days of a YYYY-MM month on the local calendar; 0 for any other text.
function daysInMonth(month) {
  var m = /^(\d{4})-(\d{2})$/.exec(String(month || ''));
  if (!m || Number(m[2]) < 1 || Number(m[2]) > 12) return 0;
  return new Date(Number(m[1]), Number(m[2]), 0).getDate();
}

// The fields, and the lines a salary sheet named that have no field
// ("DA", "LWF"), which the record keeps under their own names.
function sumOf(p, fields) {
  var t = 0;
  for (var i = 0; i < fields.length; i++) t += Number(p[fields[i][0]]) || 0;
  asList(fields === EARNINGS ? p.namedEarnings : fields === DEDUCTIONS ? p.namedDeductions : null).forEach(function (l) {
    t += Number(l && l.amount) || 0;
  });
  return t;
}

function namedLines(lines) {
  return asList(lines).map(function (l) { return plainText(l.name) + ' ' + money(l.amount); }).join(', ');
}

function payrollPage() {
  var month = payrollMonth();
  var loc = Number(payrollView.location) || 0;
  var emps = indexById(stateList('employees'));
  var locs = indexById(stateList('workLocations'));
  var list = stateList('payroll').filter(function (p) {
    if (month && p.monthYear !== month) return false;
    var e = emps.get(Number(p.employeeId));
    return !!e && (!loc || Number(e.workLocationId) === loc);
  });
  var rows = newestFirst(filterRows(list, ['monthYear', 'sentStatus']));
  // The tiles total every listed record, drawn or not.
  var gross = 0, deduct = 0, net = 0;
  for (var i = 0; i < rows.length; i++) {
    gross += sumOf(rows[i], EARNINGS);
    deduct += sumOf(rows[i], DEDUCTIONS);
    net += Number(rows[i].netPay) || 0;
  }
  var row = function (p) {
    var e = emps.get(Number(p.employeeId));
    var g = sumOf(p, EARNINGS), d = sumOf(p, DEDUCTIONS);
    return [
      '<span class="nowrap">' + esc(monthFmt(p.monthYear)) + '</span>', twoLine(esc(e.name), esc(locationName(locs, e.workLocationId)), true),
      esc(p.payableDays) + ' / ' + esc(p.totalDays), money(g), money(d), '<span class="strong">' + money(p.netPay) + '</span>',
      badge(p.sentStatus),
      rowActions([actBtn('Print / PDF', 'payPrint', p.id), actBtn('Edit', 'payEdit', p.id), actBtn('Delete', 'payDelete', p.id, 'danger')])
    ];
  };
  return pageHead('Salary Master & Salary Slips', 'Review and print month-wise salary totals for each mill, project site or all work locations.',
    searchBox('Search salary slips…') + locationFilter('payLocation', loc) +
    '<input type="month" class="filter" aria-label="Month" value="' + esc(month) + '" data-change="payMonthFilter">' +
    exportBtn('payroll') + primaryBtn('Print Salary Master', 'payMaster', undefined, '') +
    primaryBtn('Import Salary Excel', 'payImport', undefined, 'gold') + primaryBtn('+ Generate Slip', 'payAdd')) +
    '<div class="stats">' + statBox('Salary Records', rows.length, monthFmt(month)) +
    statBox('Gross Salary', money(gross), loc ? locationName(locs, loc) : 'All Units', 'blue') +
    statBox('Deductions', money(deduct), 'PF, ESI, TDS & Others', 'amber') +
    statBox('Net Salary', money(net), 'Payable', 'green') + '</div>' +
    limitedTable('payroll', [month, loc, pageSearch || ''].join('\n'),
      ['Month', 'Employee / Unit', 'Payable Days', 'Gross', 'Deductions', 'Net Pay', 'Status', 'Actions'], rows, row);
}

function amountFields(list, r) {
  return list.map(function (f) {
    return fText(f[1], 'pay_' + f[0], r[f[0]] === undefined ? 0 : r[f[0]], { type: 'number', step: '0.01' });
  }).join('');
}

function openSalaryDialog(id) {
  var p = id ? byId(stateList('payroll'), id) : null;
  var month = currentMonth();
  var r = p || { id: 0, monthYear: month, totalDays: daysInMonth(month), payableDays: 30, sentStatus: 'Not Sent' };
  var offered = stateList('employees').filter(function (e) {
    return e.status === 'Active' || Number(e.id) === Number(r.employeeId);
  });
  var html = formSection('Employee & Attendance',
    employeeChooser('Employee', 'payEmployee', offered, r.employeeId, function (e) { return e.code + ' — ' + e.name; },
      { attrs: ' data-change="payEmployeeChosen"' }) +
    fText('Salary Month', 'payMonth', r.monthYear, { type: 'month' }) +
    fText('Total Days', 'payTotal', r.totalDays, { type: 'number', step: '0.5' }) +
    fText('Payable Days', 'payPayable', r.payableDays, { type: 'number', step: '0.5' }), 'g4') +
    formSection('Earnings', amountFields(EARNINGS, r), 'g4') +
    (asList(r.namedEarnings).length ? '<p class="muted">Also from the salary sheet: ' + esc(namedLines(r.namedEarnings)) + '</p>' : '') +
    formSection('Deductions', amountFields(DEDUCTIONS, r) + fSelect('Status', 'payStatus', SLIP_STATUSES, r.sentStatus), 'g4') +
    (asList(r.namedDeductions).length ? '<p class="muted">Also from the salary sheet: ' + esc(namedLines(r.namedDeductions)) + '</p>' : '') +
    dialogActions(primaryBtn('Save & Generate Slip', 'paySave', p ? p.id : 0),
      primaryBtn('Calculate from Attendance', 'payCalc', undefined, 'outline'));
  modal(p ? 'Edit Salary Record' : 'Manual Salary Entry', html, true);
}

// A stored day count shows and saves as stored, 0 included; only an
// emptied field means the usual 30.
function dayCount(id) {
  return val(id) === '' ? 30 : num(id);
}

function saveSalary(b) {
  var stored = byId(stateList('payroll'), idOf(b));
  var body = {
    id: idOf(b), employeeId: chosenId('payEmployee'), monthYear: val('payMonth'),
    totalDays: dayCount('payTotal'), payableDays: dayCount('payPayable')
  };
  EARNINGS.concat(DEDUCTIONS).forEach(function (f) { body[f[0]] = num('pay_' + f[0]); });
  // Kept as the sheet named them: the dialog has no field for them.
  if (stored && asList(stored.namedEarnings).length) body.namedEarnings = stored.namedEarnings;
  if (stored && asList(stored.namedDeductions).length) body.namedDeductions = stored.namedDeductions;
  body.netPay = 0;
  body.sentStatus = val('payStatus');
  body.source = stored && stored.source ? stored.source : 'Manual Entry';
  body.sourceFile = stored ? stored.sourceFile || '' : '';
  body.sourceSheet = stored ? stored.sourceSheet || '' : '';
  body.generatedAt = '';
  return saveRecord('payroll', body);
}

function salaryEmployeeChosen(select) {
  var e = byId(stateList('employees'), select.value);
  var basic = elById('pay_basic');
  if (e && basic && (basic.value.trim() === '' || Number(basic.value) === 0)) basic.value = String(Number(e.monthlySalary) || 0);
}

function calculateFromAttendance() {
  var empId = chosenId('payEmployee'), month = val('payMonth');
  var total = daysInMonth(month);
  if (!empId || !total) { toast('Select employee and salary month', 'error'); return; }
  var payable = 0, found = 0;
  stateList('attendance').forEach(function (a) {
    if (Number(a.employeeId) !== empId || typeof a.date !== 'string' || !a.date.startsWith(month)) return;
    found++;
    if (PAID_MARKS.indexOf(a.status) >= 0) payable += 1;
    else if (a.status === 'Half-day') payable += 0.5;
  });
  if (!found) { toast('No attendance entries found for selected month', 'error'); return; }
  var e = byId(stateList('employees'), empId);
  var salary = Number(e && e.monthlySalary) || 0;
  elById('payTotal').value = String(total);
  elById('payPayable').value = String(payable);
  elById('pay_basic').value = String(Math.round(salary * payable / total * 100) / 100);
  toast('Payable days calculated: ' + payable + ' / ' + total);
}

function openSalaryImport() {
  var html = '<div class="notice info"><b>Select the work location before importing.</b> New employees created from the salary ' +
    'file will be assigned to this mill, project or office. Existing unassigned employees will also receive this location.</div>' +
    '<div class="grid g2">' +
    fSelectRaw('Work Location / Unit', 'impLocation', locationChoices(payrollView.location, 'Select work location / unit'), { req: true }) +
    fText('Default Month (optional)', 'impMonth', payrollMonth(), { type: 'month' }) +
    '<div class="field span-all"><label for="impFile" class="req">Salary Excel / CSV / ZIP</label>' +
    '<input id="impFile" type="file" accept=".xlsx,.csv,.zip"></div></div>' +
    '<div class="notice warn"><b>Supported:</b> one Excel workbook, CSV, or ZIP containing monthly salary files.' +
    '<div>Existing employee + month records are updated instead of duplicated.</div></div>' +
    dialogActions(primaryBtn('Import Salary Data', 'payImportRun'));
  modal('Import Salary Excel / ZIP', html, true);
}

function runSalaryImport(b) {
  var loc = chosenId('impLocation');
  if (!loc) { toast('Select work location / unit', 'error'); return false; }
  var file = chosenFile('impFile');
  if (!file) { toast('Select salary file', 'error'); return false; }
  var fd = new FormData();
  fd.append('file', file);
  fd.append('month', val('impMonth'));
  fd.append('locationId', String(loc));
  return busyButton(b, async function () {
    b.textContent = 'Importing…';
    var r;
    try {
      r = await api('/api/import/salary', { method: 'POST', body: fd });
    } catch (e) {
      b.textContent = 'Import Salary Data';
      toast(e.message, 'error');
      return;
    }
    closeModal();
    await refreshSilent();
    renderPage();
    var res = (r && r.result) || {};
    var warnings = res.warnings || [];
    var text = countOf(res.payrollImported) + ' salary records imported; ' + countOf(res.employeesCreated) + ' employees created';
    if (warnings.length) text += '. ' + warnings.length + ' warning(s): ' + warnings.slice(0, 3).join('; ') + (warnings.length > 3 ? '; …' : '');
    toast(text, warnings.length ? 'error' : 'success');
  });
}

function printSalaryMaster() {
  return printWindow('/api/print/salary-master?month=' + encodeURIComponent(payrollMonth()) +
    '&locationId=' + (Number(payrollView.location) || 0));
}

registerActions({
  payLocation: function (s) { payrollView.location = Number(s.value) || 0; renderPage(); },
  payMonthFilter: function (i) { payrollView.month = i.value; renderPage(); },
  payAdd: function () { openSalaryDialog(0); },
  payEdit: function (b) { openSalaryDialog(idOf(b)); },
  paySave: saveSalary,
  payDelete: function (b) { return del('payroll', idOf(b)); },
  payPrint: function (b) { return printWindow('/api/print/salary/' + idOf(b)); },
  payEmployeeChosen: salaryEmployeeChosen,
  payCalc: calculateFromAttendance,
  payImport: openSalaryImport,
  payImportRun: runSalaryImport,
  payMaster: printSalaryMaster
});
