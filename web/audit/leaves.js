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
      rowActions(editDeleteButtons('audLeaveEdit', 'audLeaveDelete', l.id, 'Edit / Approve', auditCanEdit()))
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

