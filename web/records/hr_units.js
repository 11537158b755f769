/* Quillmark: work locations and units (mills, project sites, offices,
   warehouses), each with its active staff and the month's salary totals.
   Loaded after app.js and uses its helpers. */
'use strict';

var UNIT_TYPES = ['Rice Mill Unit', 'Project Site', 'Head Office', 'Branch Office', 'Warehouse', 'Plant', 'Other'];

var workLocationMonth = null;

function workLocationsMonth() {
  return workLocationMonth === null ? currentMonth() : workLocationMonth;
}

// As the server's write rights on work locations: Management only reads them.
function workLocationsCanEdit() {
  return roleIn(['Super Admin', 'Admin', 'Accounts', 'HR']);
}

function workLocationsPage() {
  var month = workLocationsMonth();
  var edit = workLocationsCanEdit();
  var staffPage = allowedPage('employees');
  // Active staff by location, and the month's salaries of those staff, in
  // one pass each.
  var staff = new Map(), unitOf = new Map();
  stateList('employees').forEach(function (e) {
    if (e.status !== 'Active') return;
    var loc = Number(e.workLocationId);
    staff.set(loc, (staff.get(loc) || 0) + 1);
    if (!unitOf.has(Number(e.id))) unitOf.set(Number(e.id), loc);
  });
  var records = new Map(), nets = new Map();
  stateList('payroll').forEach(function (p) {
    if (p.monthYear !== month) return;
    var loc = unitOf.get(Number(p.employeeId));
    if (loc === undefined) return;
    records.set(loc, (records.get(loc) || 0) + 1);
    nets.set(loc, (nets.get(loc) || 0) + (Number(p.netPay) || 0));
  });
  // A role without the payroll page gets the server's counts, not the lines.
  stateList('payrollByUnit').forEach(function (u) {
    if (u.monthYear !== month) return;
    var loc = Number(u.workLocationId);
    records.set(loc, (records.get(loc) || 0) + (Number(u.records) || 0));
    nets.set(loc, (nets.get(loc) || 0) + (Number(u.netPay) || 0));
  });
  var rows = sortByName(stateList('workLocations')).map(function (l) {
    var id = Number(l.id);
    return [
      '<span class="strong">' + esc(l.code) + '</span>', twoLine(esc(l.name), esc(l.type || 'Project Site'), true),
      dash(l.zone), dash(l.district) + ', ' + dash(l.state), twoLine(dash(l.manager), esc(l.phone)),
      String(staff.get(id) || 0), String(records.get(id) || 0), money(nets.get(id) || 0),
      badge(l.active === false ? 'Inactive' : 'Active'),
      rowActions((staffPage ? [actBtn('Staff', 'unitStaff', l.id, 'outline')] : []).concat(edit
        ? [actBtn('Edit', 'unitEdit', l.id), actBtn('Delete', 'unitDelete', l.id, 'danger')] : []))
    ];
  });
  return pageHead('Work Locations & Units',
    'Create every mill, project site, office, warehouse and zone, then assign each employee to the correct unit.',
    '<input type="month" class="filter" aria-label="Month" value="' + esc(month) + '" data-change="unitMonth">' +
    exportBtn('work-locations') + (edit ? primaryBtn('+ Add Work Location', 'unitAdd') : '')) +
    tableCard(['Code', 'Location / Unit', 'Zone', 'District / State', 'Manager', 'Active Staff', 'Salary Records',
      'Net Salary', 'Status', 'Actions'], rows, rows.length);
}

function openWorkLocationDialog(id) {
  var l = id ? byId(stateList('workLocations'), id) : null;
  var r = l || { id: 0, type: 'Project Site', active: true };
  var html = '<div class="grid g3">' +
    fText('Unit Code', 'unitCode', r.code, { ph: 'Auto if blank' }) +
    fText('Location / Unit Name', 'unitName', r.name, { req: true, ph: 'e.g. Rice Mill Unit', span: true }) +
    fSelect('Unit Type', 'unitType', UNIT_TYPES, r.type) +
    fText('Zone / Region', 'unitZone', r.zone, { ph: 'e.g. Bihar East Zone' }) +
    fText('State', 'unitState', r.state, { ph: 'Bihar' }) +
    fText('District', 'unitDistrict', r.district) +
    fText('Site / Unit Manager', 'unitManager', r.manager) +
    fText('Contact Number', 'unitPhone', r.phone) +
    fSelect('Status', 'unitActive', ['Active', 'Inactive'], r.active === false ? 'Inactive' : 'Active') +
    fArea('Complete Address', 'unitAddress', r.address) + '</div>' +
    dialogActions(primaryBtn('Save Work Location', 'unitSave', l ? l.id : 0));
  modal(l ? 'Edit Work Location / Unit' : 'Add Work Location / Unit', html, true);
}

function saveWorkLocation(b) {
  return saveRecord('work-locations', {
    id: idOf(b), code: val('unitCode'), name: val('unitName'), type: val('unitType'), zone: val('unitZone'),
    state: val('unitState'), district: val('unitDistrict'), address: val('unitAddress'), manager: val('unitManager'),
    phone: val('unitPhone'), active: val('unitActive') !== 'Inactive', createdAt: '', updatedAt: ''
  });
}

registerActions({
  unitMonth: function (i) { workLocationMonth = i.value; renderPage(); },
  unitAdd: function () { openWorkLocationDialog(0); },
  unitEdit: function (b) { openWorkLocationDialog(idOf(b)); },
  unitSave: saveWorkLocation,
  unitDelete: function (b) { return del('work-locations', idOf(b)); },
  unitStaff: function (b) { employeeLocationFilter = idOf(b); go('employees'); }
});
