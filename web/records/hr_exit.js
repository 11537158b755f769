/* Quillmark: employee exit cases, from resignation to the experience and
   relieving letters. Loaded after app.js and uses its helpers. */
'use strict';

var EXIT_TYPES = ['Resignation', 'Termination', 'Retirement', 'Contract Completion', 'Absconding', 'Other'];
var EXIT_STATUSES = ['Initiated', 'Notice Period', 'Under Clearance', 'Cleared', 'Closed', 'Cancelled'];
var CLEARANCE_STATUSES = ['Pending', 'Partially Cleared', 'Cleared', 'Not Required'];
var SETTLEMENT_STATUSES = ['Pending', 'Under Process', 'Paid', 'Hold', 'Not Applicable'];
var ASSET_STATUSES = ['Pending', 'Returned', 'Partially Returned', 'Not Applicable'];
var CONDUCT_RATINGS = ['Excellent', 'Very Good', 'Good', 'Satisfactory', 'Needs Improvement'];
var REHIRE_CHOICES = ['Eligible', 'Not Eligible', 'Management Review'];
var INTERVIEW_STATUSES = ['Pending', 'Completed', 'Not Required'];

var EXIT_DEFAULTS = {
  id: 0, employeeId: 0, exitType: 'Resignation', noticePeriodDays: 30, clearanceStatus: 'Pending',
  fullFinalStatus: 'Pending', assetsReturned: 'Pending', conduct: 'Satisfactory', rehireEligibility: 'Eligible',
  status: 'Initiated'
};

// Latest last working day first (as text), then the highest number.
function exitOrder(list) {
  return asList(list).slice().sort(function (a, b) {
    var x = String(a.lastWorkingDate || ''), y = String(b.lastWorkingDate || '');
    if (x !== y) return x < y ? 1 : -1;
    return (Number(b.id) || 0) - (Number(a.id) || 0);
  });
}

// As the server's write rights on exit cases: Management only reads them.
function employeeExitCanEdit() {
  return roleIn(['Super Admin', 'Admin', 'Accounts', 'HR']);
}

function employeeExitPage() {
  var edit = employeeExitCanEdit();
  var emps = indexById(stateList('employees'));
  var rows = filterRows(exitOrder(stateList('employeeExits')), ['exitType', 'lastWorkingDate', 'clearanceStatus',
    'fullFinalStatus', 'status', 'approvedBy', 'experienceLetterNo', 'relievingLetterNo']);
  var row = function (x) {
    var e = emps.get(Number(x.employeeId));
    return [
      e ? twoLine(esc(e.name), esc(e.code) + (e.designation ? ' • ' + esc(e.designation) : ''), true) : '<div class="strong">Unknown</div>',
      badge(x.exitType),
      twoLine(dateCell(x.resignationDate), 'Last day: ' + dateCell(x.lastWorkingDate)),
      twoLine(badge(x.clearanceStatus), 'F&amp;F: ' + esc(x.fullFinalStatus || 'Pending')),
      badge(x.status),
      '<div class="cell-sub">' + dash(x.experienceLetterNo) + '</div><div class="cell-sub">' + dash(x.relievingLetterNo) + '</div>',
      rowActions([actBtn('Experience', 'exitExperience', x.id), actBtn('Relieving', 'exitRelieving', x.id)].concat(edit
        ? [actBtn('Edit', 'exitEdit', x.id), actBtn('Delete', 'exitDelete', x.id, 'danger')] : []))
    ];
  };
  return pageHead('Employee Exit & Experience Letters',
    'Record resignations, notice, clearance and full & final settlement, and print experience and relieving letters.',
    searchBox('Search exit records…') + exportBtn('employee-exits') + (edit ? primaryBtn('+ Start Employee Exit', 'exitAdd') : '')) +
    limitedTable('employeeExits', String(pageSearch || ''),
      ['Employee', 'Exit Type', 'Resignation / Last Day', 'Clearance / F&F', 'Status', 'Letter Numbers', 'Actions'], rows, row);
}

// The case the server edits when a new case is posted for the employee:
// the first one, in stored order, that is not cancelled.
function openExitOf(employeeId) {
  return stateList('employeeExits').find(function (x) {
    return Number(x.employeeId) === Number(employeeId) && x.status !== 'Cancelled';
  }) || null;
}

// Resignation date plus the notice days, on the local calendar.
function lastWorkingDay(resignation, noticeDays) {
  var d = parseLocalDate(resignation);
  if (!d) return '';
  var n = Math.max(0, Math.trunc(Number(noticeDays) || 0));
  return localDateText(new Date(d.getFullYear(), d.getMonth(), d.getDate() + n));
}

// started: the dialog was opened to start a new exit, so choosing an
// employee with an open case loads that case.
function openExitDialog(id, started, employeeId) {
  var x = id ? byId(stateList('employeeExits'), id) : null;
  var r = x || Object.assign({}, EXIT_DEFAULTS, { employeeId: employeeId || 0 });
  var html = (x && started ? '<div class="notice warn" id="exitOpenCase">This employee already has an open exit case. ' +
      'It is loaded here for editing; saving updates that case.</div>' : '') +
    formSection('Resignation & Service Details',
      employeeChooser('Employee', 'exitEmployee', stateList('employees'), r.employeeId,
        function (e) { return e.code + ' — ' + e.name + ' (' + e.status + ')'; },
        { req: true, span: true, attrs: ' data-change="exitEmployeeChosen"' }) +
      fSelect('Exit Type', 'exitType', EXIT_TYPES, r.exitType) +
      fSelect('Exit Workflow Status', 'exitStatus', EXIT_STATUSES, r.status) +
      fText('Resignation Date', 'exitResignation', r.resignationDate, { type: 'date', attrs: ' data-change="exitRecompute"' }) +
      fText('Notice Period (Days)', 'exitNotice', r.noticePeriodDays === undefined ? 30 : r.noticePeriodDays,
        { type: 'number', min: 0, attrs: ' data-input="exitRecompute"' }) +
      fText('Last Working Date', 'exitLastDay', r.lastWorkingDate, { type: 'date', req: true }) +
      fArea('Reason for Exit', 'exitReason', r.exitReason)) +
    formSection('Handover, Clearance & Settlement',
      fText('Handover To', 'exitHandover', r.handoverTo) +
      fSelect('Clearance Status', 'exitClearance', CLEARANCE_STATUSES, r.clearanceStatus) +
      fSelect('Full & Final Settlement', 'exitSettlement', SETTLEMENT_STATUSES, r.fullFinalStatus) +
      fSelect('Company Assets Returned', 'exitAssets', ASSET_STATUSES, r.assetsReturned) +
      fText('Dues Outstanding', 'exitDues', r.duesOutstanding, { ph: 'None / amount / details' }) +
      fText('Approved By', 'exitApprover', r.approvedBy)) +
    formSection('Experience Letter Details',
      fSelect('Conduct / Performance', 'exitConduct', CONDUCT_RATINGS, r.conduct) +
      fSelect('Rehire Eligibility', 'exitRehire', REHIRE_CHOICES, r.rehireEligibility) +
      fSelect('Exit Interview', 'exitInterview', INTERVIEW_STATUSES, r.exitInterview || 'Pending') +
      fArea('Notes / Special wording', 'exitNotes', r.notes)) +
    fileBox('Resignation Letter / Exit Approval PDF', '.pdf,.png,.jpg,.jpeg,.doc,.docx', 'employee-exits', x, 'Open attachment') +
    dialogActions((x ? primaryBtn('Experience Letter', 'exitExperience', x.id, 'outline') +
      primaryBtn('Relieving Letter', 'exitRelieving', x.id, 'outline') : '') +
      '<button type="button" class="btn primary" data-act="exitSave" data-id="' + esc(x ? x.id : 0) + '"' +
      (started ? ' data-started="1"' : '') + '>Save Exit Record</button>');
  modal(x ? 'Edit Employee Exit' : 'Start Employee Exit', html, true);
}

// Redraws the start dialog for another case; a file already chosen stays.
function reopenExitDialog(id, employeeId) {
  var file = elById('attachmentFile');
  closeModal();
  openExitDialog(id, true, employeeId);
  var fresh = elById('attachmentFile');
  if (file && fresh && file.files && file.files.length) fresh.replaceWith(file);
}

// In a dialog opened to start an exit: an employee with an open case gets
// that case loaded; any other employee gets a new case.
function exitEmployeeChosen(select) {
  var save = topModal() && topModal().querySelector('[data-act="exitSave"]');
  if (!save || !save.hasAttribute('data-started')) return;
  var emp = Number(select.value) || 0;
  var open = emp ? openExitOf(emp) : null;
  if (open) reopenExitDialog(open.id);
  else if (idOf(save)) reopenExitDialog(0, emp);
}

function recomputeLastDay() {
  var last = lastWorkingDay(val('exitResignation'), val('exitNotice'));
  if (last) elById('exitLastDay').value = last;
}

function saveExit(b) {
  var id = idOf(b);
  var stored = id ? byId(stateList('employeeExits'), id) : null;
  var employeeId = chosenId('exitEmployee');
  if (!employeeId) { toast('Select employee', 'error'); return false; }
  var body = {
    id: id, employeeId: employeeId, exitType: val('exitType'), status: val('exitStatus'),
    resignationDate: val('exitResignation'), noticePeriodDays: Math.max(0, Math.trunc(num('exitNotice'))),
    lastWorkingDate: val('exitLastDay'), exitReason: val('exitReason'), handoverTo: val('exitHandover'),
    clearanceStatus: val('exitClearance'), fullFinalStatus: val('exitSettlement'), assetsReturned: val('exitAssets'),
    duesOutstanding: val('exitDues'), approvedBy: val('exitApprover'), conduct: val('exitConduct'),
    rehireEligibility: val('exitRehire'), exitInterview: val('exitInterview'), notes: val('exitNotes'),
    experienceLetterNo: stored ? stored.experienceLetterNo || '' : '',
    relievingLetterNo: stored ? stored.relievingLetterNo || '' : '',
    resignationAttachment: '', createdAt: '', updatedAt: ''
  };
  return saveWithFile('employee-exits', body, 'attachmentFile', function () {
    return highestMatch(stateList('employeeExits'), function (x) { return Number(x.employeeId) === employeeId; });
  }, { message: 'Employee exit record saved', frame: true });
}

registerActions({
  exitAdd: function () { openExitDialog(0, true); },
  exitEdit: function (b) { openExitDialog(idOf(b), false); },
  exitSave: saveExit,
  exitDelete: function (b) { return del('employee-exits', idOf(b)); },
  exitExperience: function (b) { return printWindow('/api/print/experience/' + idOf(b)); },
  exitRelieving: function (b) { return printWindow('/api/print/relieving/' + idOf(b)); },
  exitEmployeeChosen: exitEmployeeChosen,
  exitRecompute: recomputeLastDay
});
