/* ------------------------------------------------------------- contractors */

function contractorsPage() {
  return auditPage(contractorsPageBody());
}

function contractorsPageBody() {
  var row = function (c) {
    return [
      '<span class="strong">' + dash(c.code) + '</span>', esc(unitName(c.gstUnitId)),
      twoLine(esc(c.name), esc(c.workType), true), dash(c.contactPerson), dash(c.phone),
      badge(c.active === false ? 'Inactive' : 'Active'),
      rowActions(editDeleteButtons('audConEdit', 'audConDelete', c.id))
    ];
  };
  return pageHead('Contractor Master', 'Separate contractor-wise document files and correspondence.',
    accountsCanEdit() ? primaryBtn('+ Add Contractor', 'audConAdd') : '') +
    limitedTable('audContractors', '', ['Code', 'GST Company', 'Contractor', 'Contact Person', 'Phone', 'Status', 'Actions'],
      auditArr('contractors'), row);
}

function contractorModal(id) {
  var c = id ? byId(auditArr('contractors'), id) : null;
  var r = c || { id: 0, active: true };
  var html = '<div class="grid g3">' +
    fSelectRaw('GST Company', 'ctUnit', unitOptions(r.gstUnitId), { req: true }) +
    fText('Code', 'ctCode', r.code, { ph: 'Auto if blank' }) +
    fText('Contractor / Agency Name', 'ctName', r.name, { req: true }) +
    fText('Work Type / Project', 'ctWork', r.workType) +
    fText('Contact Person', 'ctContact', r.contactPerson) +
    fText('Phone', 'ctPhone', r.phone) +
    fText('Email', 'ctEmail', r.email) +
    fSelect('Status', 'ctActive', ['Active', 'Inactive'], r.active === false ? 'Inactive' : 'Active') +
    fArea('Address', 'ctAddress', r.address) + '</div>' +
    dialogActions(primaryBtn('Save Contractor', 'audConSave', r.id));
  modal(c ? 'Edit Contractor' : 'Add Contractor', html, true);
}

function saveContractor(b) {
  return auditSave('contractors', {
    id: idOf(b), gstUnitId: num('ctUnit'), code: val('ctCode'), name: val('ctName'), workType: val('ctWork'),
    contactPerson: val('ctContact'), phone: val('ctPhone'), email: val('ctEmail'), address: val('ctAddress'),
    active: val('ctActive') !== 'Inactive', createdAt: '', updatedAt: ''
  });
}

