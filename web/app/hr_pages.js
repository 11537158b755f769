/* ------------------------------ people: locations, employees, attendance */

var EMPLOYEE_STATUSES = ['Active', 'Inactive', 'Resigned', 'Terminated', 'Retired'];
var EMPLOYMENT_TYPES = ['Permanent', 'Contract', 'Temporary', 'Daily Wage', 'Trainee', 'Consultant'];
var ATTENDANCE_MARKS = ['Present', 'Absent', 'Half-day', 'Leave', 'Late'];

// View settings of the HR pages, kept until the tab closes. A month or date
// left null means "the current one" when the page is drawn.
var employeeLocationFilter = 0;
var attendanceView = { search: '', location: 0, month: null, selected: 0, date: null };

/* ---------- work location helpers */

function locationLabel(l) {
  return String(l.code || '') + ' — ' + String(l.name || '') + (l.zone ? ' • ' + l.zone : '');
}

// Option markup: 0 with the first label, then the active locations and the
// current one, in stored order.
function locationChoices(current, firstLabel) {
  var cur = Number(current) || 0;
  var html = '<option value="0"' + (cur === 0 ? ' selected' : '') + '>' + esc(firstLabel) + '</option>';
  stateList('workLocations').forEach(function (l) {
    var id = Number(l.id);
    if (l.active === false && id !== cur) return;
    html += '<option value="' + esc(id) + '"' + (id === cur ? ' selected' : '') + '>' + esc(locationLabel(l)) + '</option>';
  });
  return html;
}

function locationFilter(act, current) {
  return '<select class="filter" aria-label="Work location" data-change="' + act + '">' +
    locationChoices(current, 'All Work Locations') + '</select>';
}

function locationName(locs, id) {
  var l = locs.get(Number(id));
  return l ? String(l.name || '') : 'Unassigned';
}

function chosenId(id) {
  return parseInt(val(id), 10) || 0;
}

/* ---------- employee chooser */

// Twenty thousand staff are too many for a select: the chooser finds an
// employee by code or by any part of the name as typed, in any script, and
// goes by mouse or by keys (arrows, Enter, Esc). The chosen id is in a
// hidden field of the given id, read as a select's value was; a choice
// fires that field's data-change.
var CHOOSER_SHOWN = 50;
var choosers = Object.create(null);

function searchKey(s) {
  return String(s === null || s === undefined ? '' : s).normalize('NFC').toLocaleLowerCase().replace(/\s+/g, ' ').trim();
}

// list: the employees offered, in the order offered; label(e) their text;
// chosen: the id shown as chosen (0: none).
function employeeChooser(label, id, list, chosen, labelOf, opt) {
  var o = opt || {};
  var items = asList(list);
  var keys = new Array(items.length);
  var current = null;
  for (var i = 0; i < items.length; i++) {
    keys[i] = { code: searchKey(items[i].code), name: searchKey(items[i].name) };
    if (chosen && Number(items[i].id) === Number(chosen)) current = items[i];
  }
  choosers[id] = { items: items, keys: keys, labelOf: labelOf, active: -1, shown: [] };
  var control = '<div class="chooser">' +
    '<input type="hidden" id="' + id + '" value="' + esc(current ? current.id : 0) + '"' + (o.attrs || '') + '>' +
    '<input type="text" id="' + id + 'Search" role="combobox" aria-autocomplete="list" aria-expanded="false" ' +
      'aria-controls="' + id + 'List" autocomplete="off" spellcheck="false" placeholder="Type code or name…" ' +
      'value="' + esc(current ? labelOf(current) : '') + '" data-chooser="' + id + '" data-input="chooserType">' +
    '<ul class="chooser-list" id="' + id + 'List" role="listbox" hidden></ul></div>';
  return fieldWrap(label, id + 'Search', control, o);
}

// The positions of the employees the text finds, codes that match whole
// first, at most `limit`; and how many there are in all.
function chooserMatches(c, text, limit) {
  var q = searchKey(text);
  var exact = [], other = [], total = 0;
  for (var i = 0; i < c.keys.length; i++) {
    var k = c.keys[i];
    if (q && k.code !== q && k.code.indexOf(q) < 0 && k.name.indexOf(q) < 0) continue;
    total++;
    if (q && k.code === q) exact.push(i);
    else if (other.length < limit) other.push(i);
  }
  return { shown: exact.concat(other).slice(0, limit), total: total };
}

function chooserOf(input) {
  var id = input && input.getAttribute('data-chooser');
  return id ? { id: id, c: choosers[id] } : null;
}

function chooserOpen(input) {
  var at = chooserOf(input);
  if (!at || !at.c) return;
  var c = at.c;
  var found = chooserMatches(c, input.value, CHOOSER_SHOWN);
  c.shown = found.shown;
  c.active = found.shown.length ? 0 : -1;
  var html = '';
  for (var i = 0; i < found.shown.length; i++) {
    html += '<li role="option" id="' + at.id + 'Opt' + i + '" data-chooser-pick="' + i + '"' +
      (i === c.active ? ' aria-selected="true"' : '') + '>' + esc(c.labelOf(c.items[found.shown[i]])) + '</li>';
  }
  if (!found.total) html = '<li class="chooser-note">No employee found</li>';
  else if (found.total > found.shown.length) {
    html += '<li class="chooser-note">' + esc(found.shown.length + ' of ' + found.total + ' shown: type more of the code or name') + '</li>';
  }
  var box = elById(at.id + 'List');
  box.innerHTML = html;
  box.hidden = false;
  input.setAttribute('aria-expanded', 'true');
  if (c.active >= 0) input.setAttribute('aria-activedescendant', at.id + 'Opt' + c.active);
  else input.removeAttribute('aria-activedescendant');
}

function chooserClose(input) {
  var at = chooserOf(input);
  if (!at) return;
  var box = elById(at.id + 'List');
  if (box) box.hidden = true;
  input.setAttribute('aria-expanded', 'false');
  input.removeAttribute('aria-activedescendant');
}

function chooserMove(input, step) {
  var at = chooserOf(input);
  if (!at || !at.c.shown.length) return;
  var c = at.c;
  c.active = (c.active + step + c.shown.length) % c.shown.length;
  var box = elById(at.id + 'List');
  Array.prototype.forEach.call(box.querySelectorAll('[role="option"]'), function (li, i) {
    if (i === c.active) { li.setAttribute('aria-selected', 'true'); li.scrollIntoView({ block: 'nearest' }); }
    else li.removeAttribute('aria-selected');
  });
  input.setAttribute('aria-activedescendant', at.id + 'Opt' + c.active);
}

function chooserPick(input, n) {
  var at = chooserOf(input);
  if (!at) return;
  var e = at.c.items[at.c.shown[n]];
  if (!e) return;
  var field = elById(at.id);
  input.value = at.c.labelOf(e);
  chooserClose(input);
  if (field.value === String(e.id)) return;
  field.value = String(e.id);
  field.dispatchEvent(new Event('change', { bubbles: true }));
}

registerActions({ chooserType: function (input) { chooserOpen(input); } });

// Ahead of the dialog's own keys: Esc closes an open list before the dialog,
// and Enter picks rather than saves.
document.addEventListener('keydown', function (e) {
  var input = e.target;
  if (!(input instanceof HTMLInputElement) || !input.hasAttribute('data-chooser') || e.isComposing) return;
  var box = elById(input.getAttribute('data-chooser') + 'List');
  var open = box && !box.hidden;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    if (!open) chooserOpen(input);
    else chooserMove(input, e.key === 'ArrowDown' ? 1 : -1);
  } else if (e.key === 'Enter' && open) {
    e.preventDefault();
    e.stopPropagation();
    var c = choosers[input.getAttribute('data-chooser')];
    if (c && c.active >= 0) chooserPick(input, c.active);
  } else if (e.key === 'Escape' && open) {
    e.preventDefault();
    e.stopPropagation();
    chooserClose(input);
  }
}, true);

document.addEventListener('mousedown', function (e) {
  var li = e.target instanceof Element ? e.target.closest('[data-chooser-pick]') : null;
  if (!li) return;
  // The field keeps focus, so the list is not closed before the pick.
  e.preventDefault();
  var input = li.closest('.chooser').querySelector('[data-chooser]');
  chooserPick(input, Number(li.getAttribute('data-chooser-pick')));
});

document.addEventListener('focusin', function (e) {
  var t = e.target;
  if (t instanceof HTMLInputElement && t.hasAttribute('data-chooser')) t.select();
});

document.addEventListener('focusout', function (e) {
  var t = e.target;
  if (!(t instanceof HTMLInputElement) || !t.hasAttribute('data-chooser')) return;
  chooserClose(t);
  // What is left typed names the chosen employee again: a half-typed name
  // chooses no one by itself.
  var c = choosers[t.getAttribute('data-chooser')];
  var field = elById(t.getAttribute('data-chooser'));
  if (!c || !field) return;
  var e2 = byId(c.items, field.value);
  t.value = e2 ? c.labelOf(e2) : '';
});

/* ---------- employees */

var EMPLOYEE_SEARCH = ['code', 'name', 'designation', 'department', 'phone', 'email', 'status', 'employmentType', 'reportingManager'];

function employeesPage() {
  var locs = indexById(stateList('workLocations'));
  var f = Number(employeeLocationFilter) || 0;
  var list = stateList('employees');
  if (f) list = list.filter(function (e) { return Number(e.workLocationId) === f; });
  var rows = sortByName(filterRows(list, EMPLOYEE_SEARCH));
  var row = function (e) {
    var l = locs.get(Number(e.workLocationId));
    return [
      '<span class="strong">' + esc(e.code) + '</span>', twoLine(esc(e.name), esc(e.email), true),
      twoLine(dash(e.designation), esc(e.employmentType)), dash(e.department),
      l ? twoLine(esc(l.name), esc(l.zone), true) : '<span class="muted">Unassigned</span>',
      dateCell(e.joiningDate), dash(e.phone), money(e.monthlySalary), badge(e.status),
      rowActions([actBtn('Edit', 'empEdit', e.id), actBtn('Delete', 'empDelete', e.id, 'danger')])
    ];
  };
  return pageHead('Employee Master', 'Register every employee under the correct mill, project, office, warehouse or zone.',
    searchBox('Search employees…') + locationFilter('empFilter', f) + exportBtn('employees') +
    primaryBtn('+ Add Employee', 'empAdd')) +
    limitedTable('employees', f + '\n' + String(pageSearch || ''), ['Code', 'Employee', 'Designation', 'Department',
      'Work Location / Unit', 'Joining', 'Phone', 'Monthly Salary', 'Status', 'Actions'], rows, row);
}

function openEmployeeDialog(id) {
  var e = id ? byId(stateList('employees'), id) : null;
  var r = e || { id: 0, status: 'Active', employmentType: 'Permanent', workLocationId: employeeLocationFilter, monthlySalary: 0 };
  var html = formSection('Personal & Employment Details',
    fText('Employee Code', 'empCode', r.code, { ph: 'Auto if blank' }) +
    fText('Full Name', 'empName', r.name, { req: true }) +
    fSelect('Status', 'empStatus', EMPLOYEE_STATUSES, r.status) +
    fText('Designation', 'empDesignation', r.designation) +
    fText('Department', 'empDepartment', r.department) +
    fSelectRaw('Work Location / Unit', 'empLocation', locationChoices(r.workLocationId, 'Select work location / unit'), { req: true }) +
    fSelect('Employment Type', 'empType', EMPLOYMENT_TYPES, r.employmentType) +
    fText('Reporting Manager', 'empManager', r.reportingManager) +
    fText('Date of Joining', 'empJoining', r.joiningDate, { type: 'date' }) +
    fText('Phone', 'empPhone', r.phone) +
    fText('Email', 'empEmail', r.email) +
    fText('Monthly Salary', 'empSalary', r.monthlySalary === undefined ? 0 : r.monthlySalary, { type: 'number', step: '0.01' })) +
    formSection('Bank & Statutory Details',
      fText('Bank Account', 'empBank', r.bankAccount) + fText('IFSC', 'empIfsc', r.ifsc) +
      fText('PAN', 'empPan', r.pan) + fText('UAN', 'empUan', r.uan), 'g4') +
    dialogActions(primaryBtn('Save Employee', 'empSave', e ? e.id : 0));
  modal(e ? 'Edit Employee' : 'Add Employee', html, true);
}

function saveEmployee(b) {
  return saveRecord('employees', {
    id: idOf(b), code: val('empCode'), name: val('empName'), status: val('empStatus'), designation: val('empDesignation'),
    department: val('empDepartment'), workLocationId: chosenId('empLocation'), employmentType: val('empType'),
    reportingManager: val('empManager'), joiningDate: val('empJoining'), phone: val('empPhone'), email: val('empEmail'),
    monthlySalary: num('empSalary'), bankAccount: val('empBank'), ifsc: val('empIfsc'), pan: val('empPan'),
    uan: val('empUan'), createdAt: '', updatedAt: ''
  }, null, { patch: recordPatch(function () { return state.data; }, 'employees') });
}

/* ---------- attendance */

function attendanceMonth() {
  return attendanceView.month === null ? currentMonth() : attendanceView.month;
}

function attendanceDate() {
  return attendanceView.date === null ? today() : attendanceView.date;
}

function markCounts() {
  return { Present: 0, Absent: 0, Leave: 0, 'Half-day': 0, Late: 0, marked: 0 };
}

function addCounts(into, from) {
  Object.keys(into).forEach(function (k) { into[k] += from[k]; });
}

// One pass over the marks: the month's marks by employee, their counts, and
// the first mark of the entry date by employee (the one a save replaces).
function indexMarks(month, date) {
  var byEmp = new Map(), counts = new Map(), onDate = new Map();
  var marks = stateList('attendance');
  for (var i = 0; i < marks.length; i++) {
    var a = marks[i];
    var d = a && typeof a.date === 'string' ? a.date : '';
    var emp = Number(a && a.employeeId);
    if (d === date && !onDate.has(emp)) onDate.set(emp, a);
    if (!d.startsWith(month)) continue;
    var c = counts.get(emp);
    if (!c) { c = markCounts(); counts.set(emp, c); byEmp.set(emp, []); }
    c.marked++;
    if (Object.prototype.hasOwnProperty.call(c, a.status) && a.status !== 'marked') c[a.status]++;
    byEmp.get(emp).push(a);
  }
  return { byEmp: byEmp, counts: counts, onDate: onDate };
}

function firstMarksOn(date) {
  var onDate = new Map();
  stateList('attendance').forEach(function (a) {
    var emp = Number(a && a.employeeId);
    if (a && a.date === date && !onDate.has(emp)) onDate.set(emp, a);
  });
  return onDate;
}

function attendanceStaff(locs) {
  var v = attendanceView;
  var q = String(v.search || '').trim().toLowerCase();
  var loc = Number(v.location) || 0;
  var has = function (x) { return x !== null && x !== undefined && String(x).toLowerCase().indexOf(q) >= 0; };
  return sortByName(stateList('employees').filter(function (e) {
    if (loc && Number(e.workLocationId) !== loc) return false;
    if (!q) return true;
    var l = locs.get(Number(e.workLocationId));
    return has(e.name) || has(e.code) || has(e.department) || has(e.designation) || has(l && l.name);
  }));
}

function staffLine(e, locs) {
  return twoLine(esc(e.name), esc(e.code) + ' • ' + esc(locationName(locs, e.workLocationId)), true);
}

var TIME_TEXT = /^\d{2}:\d{2}(:\d{2})?$/;

// A time box; a stored time in another form stays a text box so that a
// save sends it back unchanged.
function timeBox(cls, v, label) {
  var t = v === null || v === undefined ? '' : String(v);
  return '<input class="' + cls + '" type="' + (t === '' || TIME_TEXT.test(t) ? 'time' : 'text') + '" value="' + esc(t) +
    '" aria-label="' + label + '" data-input="attEdit">';
}

function attendancePage() {
  var v = attendanceView;
  var month = attendanceMonth(), date = attendanceDate();
  var locs = indexById(stateList('workLocations'));
  var staff = attendanceStaff(locs);
  var marks = indexMarks(month, date);
  var selected = v.selected ? byId(stateList('employees'), v.selected) : null;
  var covered = selected ? [selected] : staff;
  // The tiles count every listed employee's marks, drawn or not.
  var total = markCounts();
  covered.forEach(function (e) { addCounts(total, marks.counts.get(Number(e.id)) || markCounts()); });
  var summaryRow = function (e) {
    var c = marks.counts.get(Number(e.id)) || markCounts();
    return [staffLine(e, locs), String(c.Present), String(c.Absent), String(c.Leave), String(c['Half-day']),
      String(c.Late), String(c.marked), actBtn('View Details', 'attView', e.id)];
  };
  var mlabel = monthFmt(month);
  var html = pageHead('Attendance Management', 'Search staff by name, month and work location to see present, absent and leave details.',
    '<input id="attSearch" class="search" type="search" autocomplete="off" placeholder="Search staff…" value="' +
      esc(v.search) + '" data-input="attSearch">' +
    locationFilter('attLocation', v.location) +
    '<input type="month" class="filter" aria-label="Month" value="' + esc(month) + '" data-change="attMonth">' +
    exportBtn('attendance')) +
    '<div class="stats">' + statBox('Present', total.Present, mlabel, 'green') + statBox('Absent', total.Absent, mlabel, 'red') +
    statBox('Leave', total.Leave, mlabel, 'amber') + statBox('Half-day', total['Half-day'], mlabel, 'teal') +
    statBox('Late', total.Late, mlabel) + '</div>' +
    limitedTable('attendance', [month, v.search, v.location, v.selected].join('\n'),
      ['Employee / Unit', 'Present', 'Absent', 'Leave', 'Half-day', 'Late', 'Marked Days', 'Action'], covered, summaryRow, true);
  if (selected) html += attendanceDetail(selected, asList(marks.byEmp.get(Number(selected.id))), mlabel);
  return html + attendanceEntry(staff, marks.onDate, date, locs);
}

function attendanceDetail(e, list, mlabel) {
  var rows = list.slice().sort(function (a, b) { return a.date < b.date ? -1 : a.date > b.date ? 1 : 0; }).map(function (a) {
    return [dateCell(a.date), badge(a.status), dash(a.checkIn), dash(a.checkOut), dash(a.remarks)];
  });
  return '<div class="panel" id="attDetail"><div class="panel-head"><h3>' + esc(e.name) + ' — ' + esc(mlabel) + '</h3>' +
    '<button type="button" class="btn small" data-act="attShowAll">Show All Staff</button></div>' +
    tableCard(['Date', 'Status', 'Check In', 'Check Out', 'Remarks'], rows, rows.length) + '</div>';
}

// What the entry rows hold that the person has typed or picked, by employee,
// for one entry date: a redraw ("Show more", a new search) keeps it.
var attendanceEdits = { date: null, marks: new Map() };

function attendanceEditsOn(date) {
  if (attendanceEdits.date !== date) attendanceEdits = { date: date, marks: new Map() };
  return attendanceEdits.marks;
}

// The row's values: the person's edit, else the stored mark of the date, else Present.
function entryMark(emp, onDate, date) {
  var edited = attendanceEditsOn(date).get(emp);
  if (edited) return edited;
  var m = onDate.get(emp) || {};
  return { status: m.status || 'Present', checkIn: m.checkIn, checkOut: m.checkOut };
}

function attendanceEntry(staff, onDate, date, locs) {
  var active = staff.filter(function (e) { return e.status === 'Active'; });
  // Thousands of staff draw a step at a time, like the registers.
  var key = 'attendanceEntry';
  var n = Math.min(active.length, rowLimit(key, [date, attendanceView.search, attendanceView.location].join('\n')));
  var draw = function (from, to) {
    var rows = new Array(to - from);
    for (var i = from; i < to; i++) {
      var e = active[i];
      var m = entryMark(Number(e.id), onDate, date);
      rows[i - from] = '<tr data-emp="' + esc(e.id) + '"><td>' + staffLine(e, locs) + '</td>' +
        '<td><select class="att-status" aria-label="Status" data-change="attEdit">' + choiceOpts(ATTENDANCE_MARKS, m.status) + '</select></td>' +
        '<td>' + timeBox('att-in', m.checkIn, 'Check In') + '</td><td>' + timeBox('att-out', m.checkOut, 'Check Out') + '</td></tr>';
    }
    return rows.join('');
  };
  appendableRows(key, active.length, draw);
  var rows = n ? [draw(0, n)] : [];
  var more = moreRowsBox(key, n, active.length);
  var body = rows.length
    ? '<div class="table-scroll entry-scroll"><table class="data-table" id="attEntry"><thead><tr><th>Employee</th><th>Status</th>' +
      '<th>Check In</th><th>Check Out</th></tr></thead><tbody>' + rows.join('') + '</tbody></table></div>' + more
    : '<div class="empty-line">No employee found for this filter.</div>';
  return '<div class="panel"><div class="panel-head"><h3>Daily Attendance Entry</h3><div class="toolbar">' +
    '<input type="date" aria-label="Entry date" value="' + esc(date) + '" data-change="attDate">' +
    '<button type="button" class="btn primary" data-act="attSaveAll">Save All</button></div></div>' + body + '</div>';
}

function rowValues(tr) {
  return {
    status: tr.querySelector('.att-status').value,
    checkIn: tr.querySelector('.att-in').value.trim(), checkOut: tr.querySelector('.att-out').value.trim()
  };
}

function keepAttendanceEdit(field) {
  var tr = field.closest('tr[data-emp]');
  if (tr) attendanceEditsOn(attendanceDate()).set(Number(tr.getAttribute('data-emp')), rowValues(tr));
}

function sameMark(stored, v) {
  var text = function (x) { return x === null || x === undefined ? '' : String(x); };
  return !!stored && stored.status === v.status && text(stored.checkIn) === v.checkIn && text(stored.checkOut) === v.checkOut;
}

// The server takes a batch of at most this many marks in one body of at
// most 2 MiB; larger runs go as several batches.
var ATTENDANCE_BATCH_ROWS = 5000;
var ATTENDANCE_BATCH_BYTES = 1536 * 1024;

function attendanceBatches(marks) {
  var batches = [], rows = [], bytes = 0;
  var utf8 = new TextEncoder();
  marks.forEach(function (m) {
    var size = utf8.encode(JSON.stringify(m)).length + 1;
    if (rows.length && (rows.length >= ATTENDANCE_BATCH_ROWS || bytes + size > ATTENDANCE_BATCH_BYTES)) {
      batches.push(rows);
      rows = [];
      bytes = 0;
    }
    rows.push(m);
    bytes += size;
  });
  if (rows.length) batches.push(rows);
  return batches;
}

// Every drawn row whose values differ from the stored mark of the date (a
// row with no mark counts) goes in one batch, saved in one change: a
// refused row saves none of its batch.
// A batch's marks with the ids and time the reply gave them, as the store
// now holds them; null when the reply does not say.
function storedMarks(batch, reply) {
  var ids = reply && Array.isArray(reply.ids) ? reply.ids : null;
  if (!ids || ids.length !== batch.length || !reply.updatedAt) return null;
  return batch.map(function (m, k) { return Object.assign({}, m, { id: ids[k], updatedAt: reply.updatedAt }); });
}

function saveAllAttendance(b) {
  var date = attendanceDate();
  var rows = Array.prototype.slice.call(document.querySelectorAll('#attEntry tr[data-emp]'));
  var onDate = firstMarksOn(date);
  var marks = [];
  rows.forEach(function (tr) {
    var emp = Number(tr.getAttribute('data-emp'));
    var stored = onDate.get(emp);
    var v = rowValues(tr);
    if (sameMark(stored, v)) return;
    marks.push({
      id: 0, employeeId: emp, date: date, status: v.status, checkIn: v.checkIn, checkOut: v.checkOut,
      // A replaced mark keeps its remarks; this form has no field for them.
      remarks: stored && stored.remarks ? stored.remarks : '', updatedAt: ''
    });
  });
  if (!marks.length) { toast('No attendance changes to save'); return; }
  return busyButton(b, async function () {
    var failure = null, saved = 0;
    // The marks as stored, when every reply said their ids.
    var stored = [];
    var batches = attendanceBatches(marks);
    for (var i = 0; i < batches.length; i++) {
      b.textContent = 'Saving ' + (saved + batches[i].length) + ' / ' + marks.length + '…';
      try {
        var reply = await api('/api/save/attendance/batch', { method: 'POST', body: { marks: batches[i] } });
        batches[i].forEach(function (m) { attendanceEditsOn(date).delete(m.employeeId); });
        saved += reply && typeof reply.saved === 'number' ? reply.saved : batches[i].length;
        var more = stored && storedMarks(batches[i], reply);
        stored = more ? stored.concat(more) : null;
      } catch (e) {
        failure = e;
        break;
      }
    }
    var shown = !failure && patchedFrom(function () {
      return !!stored && !!state.data && putStateRecords(state.data.attendance, stored);
    });
    if (!shown) await refreshSilent();
    renderPage();
    if (failure) toast(failure.message, 'error');
    else toast('Attendance saved for ' + saved + ' employee(s)');
    if (shown) refreshBehind();
  });
}

registerActions({
  empAdd: function () { openEmployeeDialog(0); },
  empEdit: function (b) { openEmployeeDialog(idOf(b)); },
  empSave: saveEmployee,
  empDelete: function (b) { return del('employees', idOf(b)); },
  empFilter: function (s) { employeeLocationFilter = Number(s.value) || 0; renderPage(); },
  attSearch: function (i) { attendanceView.search = i.value; redrawKeepingFocus('attSearch'); },
  attLocation: function (s) { attendanceView.location = Number(s.value) || 0; attendanceView.selected = 0; renderPage(); },
  attMonth: function (i) { attendanceView.month = i.value; renderPage(); },
  attDate: function (i) { attendanceView.date = i.value; renderPage(); },
  attView: function (b) { attendanceView.selected = idOf(b); renderPage(); },
  attShowAll: function () { attendanceView.selected = 0; renderPage(); },
  attEdit: keepAttendanceEdit,
  attSaveAll: saveAllAttendance
});
