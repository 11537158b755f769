/* -------------------------------------------------------------- GST master */

var REGISTRATION_TYPES = ['Regular', 'Composition', 'SEZ', 'ISD', 'TDS', 'TCS', 'Casual', 'Other'];
var REGISTRATION_STATUSES = ['Active', 'Suspended', 'Cancelled', 'Inactive'];

function gstCompaniesPage() {
  return auditPage(gstCompaniesPageBody());
}

function gstCompaniesPageBody() {
  var rows = auditArr('gstUnits').map(function (u) {
    var st = [dash(u.state), u.stateCode ? '(' + esc(u.stateCode) + ')' : '(—)'].join(' ');
    return [
      twoLine('<span class="strong">' + dash(u.code) + '</span>', u.defaultGST ? 'Default GST' : ''),
      twoLine(esc(u.tradeName || u.legalName), esc(u.legalName), true),
      '<span class="mono">' + dash(u.gstin) + '</span>', st,
      badge(u.registrationType || 'Regular'),
      '<span class="nowrap">' + esc(dateFmt(u.effectiveFrom)) + ' — ' + esc(dateFmt(u.effectiveTo)) + '</span>',
      badge(u.registrationStatus || (u.active === false ? 'Inactive' : 'Active')),
      rowActions(editDeleteButtons('audUnitEdit', 'audUnitDelete', u.id))
    ];
  });
  return pageHead('GST Master',
    'Single-GST mode automatically uses the default GST. Multi-GST mode keeps purchases and GSTR-2B strictly separated by registration.',
    accountsCanEdit() ? primaryBtn('+ Add GST Registration', 'audUnitAdd') : '') +
    tableCard(['Code', 'Legal / Trade Name', 'GSTIN', 'State', 'Type', 'Effective Period', 'Status', 'Actions'], rows);
}

function unitModal(id) {
  var u = id ? byId(auditArr('gstUnits'), id) : null;
  var r = u || { id: 0, registrationType: 'Regular', registrationStatus: 'Active', letterPrefix: 'LTR', active: true };
  var html = '<div class="grid g3">' +
    fText('Registration ID / Code', 'guCode', r.code) +
    fText('Legal Business Name', 'guLegal', r.legalName, { req: true, span: true }) +
    fText('Trade Name', 'guTrade', r.tradeName) +
    fText('GSTIN', 'guGstin', r.gstin, { req: true, attrs: ' maxlength="15"' }) +
    fText('PAN', 'guPan', r.pan) +
    fText('State', 'guState', r.state) +
    fText('State Code', 'guStateCode', r.stateCode, { attrs: ' maxlength="2"' }) +
    fSelect('Registration Type', 'guType', REGISTRATION_TYPES, r.registrationType || 'Regular') +
    fSelect('GST Registration Status', 'guStatus', REGISTRATION_STATUSES, r.registrationStatus || 'Active') +
    fText('Effective From', 'guFrom', r.effectiveFrom, { type: 'date' }) +
    fText('Effective To', 'guTo', r.effectiveTo, { type: 'date' }) +
    fText('Letter Prefix', 'guPrefix', r.letterPrefix) +
    '<div class="field span-all">' +
      auditCheck('guDefault', 'Use as Default GST (Single-GST automatic selection)', !!r.defaultGST) +
      auditCheck('guActive', 'Active registration', r.active !== false) + '</div>' +
    fArea('Registered Address', 'guAddress', r.address) + '</div>' +
    dialogActions(primaryBtn('Save GST Registration', 'audUnitSave', r.id));
  modal(u ? 'Edit GST Registration' : 'Add GST Registration', html, true);
}

function saveUnit(b) {
  var id = idOf(b);
  var stored = byId(auditArr('gstUnits'), id) || {};
  return auditSave('gst-units', {
    id: id, code: val('guCode'), legalName: val('guLegal'), tradeName: val('guTrade'),
    gstin: val('guGstin').toUpperCase(), pan: val('guPan').toUpperCase(), state: val('guState'),
    stateCode: val('guStateCode'), address: val('guAddress'), registrationType: val('guType'),
    registrationStatus: val('guStatus'), effectiveFrom: val('guFrom'), effectiveTo: val('guTo'),
    defaultGST: checked('guDefault'), letterPrefix: val('guPrefix'), active: checked('guActive'),
    // Only the GST data pack fills these; an edit keeps them.
    legacyGSTIN: plainText(stored.legacyGSTIN), certificateAttachment: plainText(stored.certificateAttachment),
    profileWarning: plainText(stored.profileWarning),
    createdAt: '', updatedAt: ''
  });
}

