/* ------------------------------------------- dashboard, Issue Centre, reports */

// A figure of a module's statistics; a module not loaded, or a figure it does
// not send, counts as 0.
function statFigure(module, key) {
  var stats = state[module] && state[module].stats;
  var n = stats ? Number(stats[key]) : 0;
  return isFinite(n) ? n : 0;
}

// Every open issue of the role's pages, recomputed from the four states on each drawing. Dated
// alerts come first, oldest due date first; the module counts follow in a
// fixed order. Each count and its words make one text, so the Hindi patterns
// can match it whole.
function getAlerts() {
  var d = state.data || {};
  var dated = [];
  asList(d.certificates).forEach(function (c) {
    if (!c) return;
    var days = daysUntil(c.expiryDate);
    var status = certificateStatusOfDays(days);
    if (status === 'Expired') {
      dated.push({ type: 'red', title: 'Certificate expired: ' + plainText(c.name),
        detail: 'Expired ' + (-days) + ' day(s) ago — ' + dateFmt(c.expiryDate), due: c.expiryDate, module: 'certificates' });
    } else if (status === 'Expiring Soon') {
      dated.push({ type: 'amber', title: 'Renewal due: ' + plainText(c.name),
        detail: days + ' day(s) remaining — ' + dateFmt(c.expiryDate), due: c.expiryDate, module: 'certificates' });
    }
  });
  asList(d.documents).forEach(function (doc) {
    if (!doc || !doc.followUpDate || doc.status !== 'Pending') return;
    var n = daysUntil(doc.followUpDate);
    if (!(n <= 7)) return;
    dated.push({ type: n < 0 ? 'red' : 'amber', title: 'Letter follow-up: ' + plainText(doc.refNumber),
      detail: plainText(doc.subject) + ' — due ' + dateFmt(doc.followUpDate), due: doc.followUpDate, module: 'documents' });
  });
  asList(d.dispatches).forEach(function (x) {
    if (!x || x.status === 'Delivered' || !x.expectedDelivery) return;
    var n = daysUntil(x.expectedDelivery);
    if (!(n <= 3)) return;
    dated.push({ type: n < 0 ? 'red' : 'amber', title: 'Dispatch pending: ' + plainText(x.dispatchNo),
      detail: plainText(x.partyName || x.destination) + ' — expected ' + dateFmt(x.expectedDelivery),
      due: x.expectedDelivery, module: 'dispatches' });
  });
  // Array sort is stable: equal dates keep their record order.
  dated.sort(function (a, b) {
    var x = plainText(a.due), y = plainText(b.due);
    return x < y ? -1 : x > y ? 1 : 0;
  });

  var alerts = dated;
  var now = today();
  var add = function (type, title, detail, module) {
    alerts.push({ type: type, title: title, detail: detail, due: now, module: module });
  };
  var count = function (key) { return statFigure('audit', key); };
  if (count('missing2B')) {
    add('red', count('missing2B') + ' purchase bill(s) missing in GSTR-2B',
      'Potential GST input pending: ' + money(count('missingTax')), 'gstreconcile');
  }
  if (count('notInBooks')) {
    add('amber', count('notInBooks') + ' GSTR-2B invoice(s) not in purchase register',
      'Check duplicate, wrong GSTIN or missing book entry.', 'gstreconcile');
  }
  if (count('tdsIssues')) {
    add('red', count('tdsIssues') + ' TDS deposit matching issue(s)',
      'Difference under review: ' + money(count('tdsDifference')), 'tds');
  }
  if (count('bankPending')) {
    add('amber', count('bankPending') + ' bank transaction(s) pending verification',
      'Party, ledger and voucher mapping required.', 'bankaudit');
  }
  if (count('leavePending')) {
    add('amber', count('leavePending') + ' leave request(s) pending', 'Approval or rejection required.', 'leaves');
  }
  // A certificate kept both in the tracker and in the vault is one issue:
  // the tracker's row above stands for it.
  var tracked = {};
  asList(d.certificates).forEach(function (c) { if (c) tracked[certificateKey(c.name, c.number)] = true; });
  var vaultDocs = {};
  asList(state.vault && state.vault.documents).forEach(function (doc) { if (doc) vaultDocs[doc.id] = doc; });
  asList(state.vault && state.vault.alerts).forEach(function (a) {
    if (!a || a.status !== 'Open') return;
    var doc = a.documentId ? vaultDocs[a.documentId] : null;
    if (doc && tracked[certificateKey(doc.title, doc.documentNo)]) return;
    add(a.severity === 'Critical' ? 'red' : 'amber', plainText(a.title), plainText(a.detail),
      a.documentId ? 'vault' : 'automation');
  });
  var exits = asList(d.employeeExits).filter(function (x) {
    return x && x.status !== 'Closed' && x.status !== 'Cancelled';
  }).length;
  if (exits) {
    add('amber', exits + ' employee exit case(s) pending',
      'Complete clearance, full-and-final settlement and issue exit letters.', 'employeeexit');
  }
  // A role is shown only the issues of pages it may open.
  return alerts.filter(function (a) { return roleMayOpen(a.module); });
}

// The alert rows; module keys come from the fixed list above, never from records.
function alertList(alerts, buttonLabel) {
  if (!alerts.length) {
    return '<div class="empty-state"><div class="empty-icon ok">✓</div><div class="empty-text">No pending issue.</div></div>';
  }
  return '<div class="alert-list">' + alerts.map(function (a) {
    return '<div class="alert-row"><span class="alert-dot ' + (a.type === 'red' ? 'red' : 'amber') + '"></span>' +
      '<div class="alert-text"><div class="alert-title">' + esc(a.title) + '</div>' +
      '<div class="alert-detail">' + esc(a.detail) + '</div></div>' +
      '<button type="button" class="btn small" data-go="' + esc(a.module) + '">' + esc(buttonLabel) + '</button></div>';
  }).join('') + '</div>';
}

// The certificates the tracker shows as due: the ones with a renewal alert.
function certificatesDue() {
  return asList(state.data && state.data.certificates).filter(function (c) {
    var status = c ? certificateStatusOfDays(daysUntil(c.expiryDate)) : '';
    return status === 'Expired' || status === 'Expiring Soon';
  }).length;
}

function dashboardPage() {
  var f = function (m, k) { return statFigure(m, k); };
  var invIssues = f('enterprise', 'gstIssues');
  var review = f('enterprise', 'manualReview');
  var alerts = getAlerts();
  return pageHead('Quillmark Dashboard', 'Open issues, renewals and compliance figures across the whole office.',
      '<button type="button" class="btn" data-act="refreshData">↻ Refresh</button>') +
    '<div class="stats stats-6">' +
      statBox('Vault Documents', f('vault', 'total'), 'Certificates, bills and records') +
      problemBox('Vault Alerts', f('vault', 'openAlerts'), 'Expiry and missing files', 'red') +
      problemBox('Expiring Certificates', certificatesDue(), 'Within alert window', 'amber') +
      problemBox('GST Missing in 2B', f('audit', 'missing2B'), money(f('audit', 'missingTax')), 'red') +
      problemBox('TDS Issues', f('audit', 'tdsIssues'), money(f('audit', 'tdsDifference')), 'red') +
      problemBox('Bank Pending', f('audit', 'bankPending'), 'Verification required', 'amber') +
    '</div>' +
    '<div class="stats stats-4">' +
      statBox('Purchase Invoice OCR', f('enterprise', 'purchaseInvoices'), invIssues + ' GST issue(s)', invIssues ? 'red' : 'green') +
      statBox('Versioned Documents', f('enterprise', 'documents'), review + ' manual review', review ? 'amber' : 'green') +
      statBox('Correspondence', f('enterprise', 'letters'), 'Inward + outward', 'blue') +
      problemBox('Document Expiry', f('enterprise', 'expired') + f('enterprise', 'expiring'), f('enterprise', 'expired') + ' expired', 'red') +
    '</div>' +
    '<div class="panel" id="priorityIssues"><div class="panel-head"><h3>Priority Issues</h3>' +
      '<button type="button" class="btn small" data-go="notifications">Open Issue Centre</button></div>' +
      alertList(alerts.slice(0, 12), 'Open') + '</div>';
}

function notificationsPage() {
  return pageHead('Issue Centre', 'All GST, TDS, bank, leave, renewal and letter follow-up issues in one place.',
      '<button type="button" class="btn" data-act="refreshData">↻ Recheck All</button>') +
    '<div class="panel" id="issueList">' + alertList(getAlerts(), 'Fix / Review') + '</div>';
}

// Kind, name and the page whose roles the server lets download it.
var AUDIT_REPORTS = [
  ['letters', 'Letter & Receiving Register', 'letters'],
  ['gst-reconciliation', 'GST 2B Reconciliation', 'gstreconcile'],
  ['tds', 'TDS Deducted Register', 'tds'],
  ['tds-receivable', '26AS / TDS Receivable', 'tdsreceivable'],
  ['bank', 'Bank Verification Sheet', 'bankaudit'],
  ['leaves', 'Staff Leave Register', 'leaves']
];

// The pages of each row are those that show its list, as the server admits
// the export.
var OFFICE_REPORTS = [
  ['documents', 'Legacy Document Register', ['documents']],
  ['certificates', 'Certificate Register', ['certificates']],
  ['employees', 'Employee Master', ['employees', 'attendance', 'payroll', 'employeeexit', 'worklocations', 'leaves']],
  ['attendance', 'Attendance Sheet', ['attendance', 'payroll']],
  ['payroll', 'Salary Register', ['payroll', 'worklocations']],
  ['dispatches', 'Dispatch Register', ['dispatches']]
];

// Rows with page keys are offered only to the roles that may open one of them.
function reportBoxes(list, kicker, act) {
  var mine = list.filter(function (r) { return !r[2] || [].concat(r[2]).some(roleMayOpen); });
  return '<div class="report-grid">' + mine.map(function (r) {
    return '<div class="report-box"><div class="report-kicker">' + esc(kicker) + '</div>' +
      '<div class="report-name">' + esc(r[1]) + '</div>' +
      '<button type="button" class="btn small" data-act="' + act + '" data-kind="' + esc(r[0]) + '">Download CSV</button></div>';
  }).join('') + '</div>';
}

function reportsPage() {
  var d = state.data || {};
  var units = asList(state.audit && state.audit.gstUnits).length;
  var active = asList(d.employees).filter(function (e) { return e && e.status === 'Active'; }).length;
  var net = asList(d.payroll).reduce(function (sum, p) {
    var n = Number(p && p.netPay);
    return sum + (isFinite(n) ? n : 0);
  }, 0);
  return pageHead('Reports & Exports', 'Download office, GST, TDS, bank and leave working in Excel-compatible CSV format.', '') +
    '<div class="stats stats-4">' +
      statBox('GST Companies', units, 'Registrations') +
      statBox('Active Employees', active, 'Employee master') +
      statBox('Bank Pending', statFigure('audit', 'bankPending'), 'Verification') +
      statBox('Net Payroll', money(net), 'All records') +
    '</div>' +
    '<div class="panel"><div class="panel-head"><h3>Accounts &amp; Audit Reports</h3></div>' +
      reportBoxes(AUDIT_REPORTS, 'Excel-compatible report', 'auditReport') + '</div>' +
    '<div class="panel"><div class="panel-head"><h3>Office Operations Reports</h3></div>' +
      reportBoxes(OFFICE_REPORTS, 'Office module report', 'officeReport') + '</div>';
}

function reportKind(list, button) {
  var kind = button.getAttribute('data-kind');
  return list.some(function (r) { return r[0] === kind; }) ? kind : '';
}

registerActions({
  refreshData: function (b) { return busyButton(b, refreshData); },
  auditReport: function (b) {
    var kind = reportKind(AUDIT_REPORTS, b);
    if (!kind) return undefined;
    return busyButton(b, function () {
      // The audit pages' own download helper, once their script is loaded.
      if (typeof auditExport === 'function') return auditExport(kind);
      return downloadWithAuth('/api/audit/export/' + kind, kind + '_' + today() + '.csv');
    });
  },
  officeReport: function (b) {
    var kind = reportKind(OFFICE_REPORTS, b);
    if (!kind) return undefined;
    return busyButton(b, function () { return downloadExport(kind); });
  }
});
