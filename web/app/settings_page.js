/* ------------------------------------------------------------ settings page */

// One page edits four records: the company, the application settings, and
// the audit and vault preferences. Control ids carry the record's prefix, so
// the vault switch of the module list and the vault preference of the same
// name stay two controls.

var SETTINGS_MODULES = [
  ['Documents & Letter Register', 'enableDocuments'],
  ['Certificate Renewal Tracker', 'enableCertificates'],
  ['Document Vault & PDF Storage', 'enableDocumentVault'],
  ['Compliance Automation', 'enableComplianceAutomation'],
  ['Scanner & Local AI', 'enableScannerAI'],
  ['GST Audit & GSTR-2B', 'enableGSTAudit'],
  ['TDS & 26AS', 'enableTDS'],
  ['Bank Verification', 'enableBank'],
  ['Employee Master', 'enableEmployees'],
  ['Attendance', 'enableAttendance'],
  ['Staff Leave', 'enableLeave'],
  ['Salary & Salary Slips', 'enablePayroll'],
  ['Dispatch', 'enableDispatch']
];

var SETTINGS_ENTERPRISE = [
  ['Purchase Invoice PDF / OCR', 'enablePurchaseInvoices'],
  ['Document File Master & Version Control', 'enableDocumentMaster'],
  ['Inward / Outward Correspondence', 'enableCorrespondence'],
  ['Central Page Setup', 'enablePageSetup'],
  ['Printer Master & Print Templates', 'enablePrintingSetup'],
  ['Enterprise Audit Log', 'enableEnterpriseAuditLog'],
  ['Work Locations / Units', 'enableWorkLocations'],
  ['Unit-wise Salary Master', 'enableSalaryMaster']
];

var SETTINGS_SALARY_CHECKS = [
  ['Auto-create employee during salary import', 'salaryAutoCreateEmployee'],
  ['Show bank account', 'salaryShowBank'],
  ['Show PAN', 'salaryShowPAN'],
  ['Show UAN', 'salaryShowUAN'],
  ['Show PF', 'salaryShowPF'],
  ['Show ESI', 'salaryShowESI'],
  ['Show TDS', 'salaryShowTDS'],
  ['Show Advance', 'salaryShowAdvance'],
  ['Show signature area', 'salaryShowSignature'],
  ['Round net salary', 'salaryRoundNet']
];

var SETTINGS_PRINT_CHECKS = [
  ['Show logo', 'printShowLogo'],
  ['Show company header', 'printShowHeader'],
  ['Show software footer', 'printShowFooter']
];

var SETTINGS_EXIT_CHECKS = [
  ['Employee Exit, Experience & Relieving Letters', 'enableEmployeeExit'],
  ['Show service period in experience letter', 'exitShowServicePeriod'],
  ['Show conduct/performance statement', 'exitShowConduct']
];

// Text settings with the default shown when the stored text is blank.
var SETTINGS_TEXTS = [
  ['Salary Slip Title', 'salarySlipTitle', 'SALARY SLIP'],
  ['Footer Note', 'salarySlipFooter', 'This is a computer-generated salary slip.'],
  ['Experience Letter Title', 'experienceLetterTitle', 'EXPERIENCE CERTIFICATE'],
  ['Relieving Letter Title', 'relievingLetterTitle', 'RELIEVING LETTER'],
  ['Letter Signatory Name', 'exitLetterSignatory', 'Authorised Signatory'],
  ['Signatory Designation', 'exitLetterDesignation', 'Management']
];

var VAULT_CHECKS = [
  ['Enable document vault', 'enableDocumentVault'],
  ['Enable compliance alerts', 'enableCompliance'],
  ['Enable Windows scanner capture', 'enableScanner'],
  ['Enable local AI review', 'enableLocalAI'],
  ['Analyze searchable files during import', 'autoAnalyzeOnImport'],
  ['Run daily automation task', 'dailyAutomation']
];

var AUDIT_CHECKS = [
  ['Enable probable invoice-number mismatch detection', 'enableProbableMatches'],
  ['Require physical/manual bill matching', 'requireManualBill']
];

function textOrDefault(v, def) {
  var t = v === null || v === undefined ? '' : String(v);
  return t.trim() === '' ? def : t;
}

// Empty or zero shows the default.
function numberOrDefault(v, def) {
  var n = Number(v);
  return v === null || v === undefined || v === '' || !isFinite(n) || n === 0 ? def : n;
}

// Absent shows the default; a stored 0 stays 0.
function numberOrAbsent(v, def) {
  var n = Number(v);
  return v === null || v === undefined || v === '' || !isFinite(n) ? def : n;
}

function setCheck(id, label, stored) {
  return '<label class="check"><input type="checkbox" id="' + id + '"' + (stored === false ? '' : ' checked') + '>' +
    '<span>' + esc(label) + '</span></label>';
}

function setChecks(prefix, list, record) {
  return '<div class="check-grid">' + list.map(function (c) {
    return setCheck(prefix + c[1], c[0], record[c[1]]);
  }).join('') + '</div>';
}

function setField(id, label, control, cls) {
  return '<div class="field' + (cls ? ' ' + cls : '') + '"><label for="' + id + '">' + esc(label) + '</label>' + control + '</div>';
}

function setInput(id, label, value, cls) {
  return setField(id, label, '<input id="' + id + '" type="text" value="' + esc(value) + '">', cls);
}

function setNumber(id, label, value, attrs) {
  return setField(id, label, '<input id="' + id + '" type="number" ' + attrs + ' value="' + esc(value) + '">');
}

function setSelect(id, label, items, current) {
  return setField(id, label, '<select id="' + id + '">' + opts(items, current) + '</select>');
}

function setPanel(title, body, extra) {
  return '<section class="panel settings-panel"' + (extra || '') + '><h3>' + esc(title) + '</h3>' + body + '</section>';
}

function settingsPage() {
  var d = state.data || {};
  var c = d.company || {};
  var s = d.settings || {};
  var hasVault = state.vault !== undefined;
  var hasAudit = state.audit !== undefined;
  var vp = (state.vault && state.vault.preferences) || {};
  var ap = (state.audit && state.audit.preferences) || {};

  var company = setPanel('Company & Language', '<div class="grid g4">' +
    setInput('co_name', 'Company Name', c.name, 'span2') +
    setInput('co_code', 'Company Code', c.code) +
    setSelect('co_language', 'Application Language', ['English', 'Hindi'], c.language === 'Hindi' ? 'Hindi' : 'English') +
    setInput('co_phone', 'Phone', c.phone) +
    setInput('co_email', 'Email', c.email) +
    setInput('co_website', 'Website', c.website, 'span2') +
    setInput('co_pan', 'PAN', c.pan) +
    setInput('co_gstin', 'GSTIN', c.gstin) +
    setInput('co_refPrefix', 'Letter Prefix', textOrDefault(c.refPrefix, 'LTR')) +
    setInput('co_dispPrefix', 'Dispatch Prefix', textOrDefault(c.dispPrefix, 'DSP')) +
    setField('co_address', 'Registered Address', '<textarea id="co_address" rows="2">' + esc(c.address) + '</textarea>', 'span-all') +
    '</div>');

  var modules = setPanel('All Module Controls', setChecks('st_', SETTINGS_MODULES, s));

  var vault = hasVault ? setPanel('Document Vault, Scanner & Local AI', '<div class="grid g3">' +
    setSelect('vp_defaultConfidentiality', 'Default Confidentiality', ['Public', 'Internal', 'Confidential', 'Restricted'],
      textOrDefault(vp.defaultConfidentiality, 'Internal')) +
    setNumber('vp_certificateAlertDays', 'Certificate Alert Days', numberOrDefault(vp.certificateAlertDays, 30), 'min="1" step="1"') +
    setNumber('vp_maxImportFileMB', 'Maximum File Size (MB)', numberOrDefault(vp.maxImportFileMB, 100), 'min="10" max="500" step="1"') +
    '</div>' + setChecks('vp_', VAULT_CHECKS, vp) +
    '<div class="notice info">Local AI works offline. It classifies files, extracts searchable PDF/Office text, finds GSTIN/PAN/dates ' +
    'and flags missing expiry data. Image-only scanned PDFs remain marked for manual review.</div>') : '';

  var printing = setPanel('Printing Settings', '<div class="grid g3">' +
    setSelect('st_printPageSize', 'Page Size', ['A4', 'Letter', 'Legal'], textOrDefault(s.printPageSize, 'A4')) +
    setSelect('st_printOrientation', 'Orientation', ['portrait', 'landscape'], textOrDefault(s.printOrientation, 'portrait')) +
    setNumber('st_printMarginMM', 'Margins (mm)', numberOrDefault(s.printMarginMM, 12), 'min="5" max="30" step="1"') +
    '</div>' + setChecks('st_', SETTINGS_PRINT_CHECKS, s));

  var matching = hasAudit ? setPanel('GST / TDS Matching Controls', '<div class="grid g3">' +
    setNumber('ap_gstAmountTolerance', 'GST Amount Tolerance (₹)', numberOrAbsent(ap.gstAmountTolerance, 2), 'min="0" step="0.01"') +
    setNumber('ap_gstCrossMonthWindow', 'Later Month Search Window', numberOrAbsent(ap.gstCrossMonthWindow, 18), 'min="0" max="60" step="1"') +
    setNumber('ap_tdsAmountTolerance', 'TDS Amount Tolerance (₹)', numberOrAbsent(ap.tdsAmountTolerance, 1), 'min="0" step="0.01"') +
    '</div>' + setChecks('ap_', AUDIT_CHECKS, ap)) : '';

  var salary = setPanel('Salary Slip & Salary Import', '<div class="grid g2">' +
    SETTINGS_TEXTS.slice(0, 2).map(function (t) { return setInput('st_' + t[1], t[0], textOrDefault(s[t[1]], t[2])); }).join('') +
    '</div>' + setChecks('st_', SETTINGS_SALARY_CHECKS, s));

  var save = '<div class="settings-save"><button type="button" class="btn primary" data-act="saveSettings">Save All Settings</button></div>';

  var enterprise = setPanel('Enterprise v3.3 Module Controls', setChecks('st_', SETTINGS_ENTERPRISE, s) +
    '<div class="notice info">Disabled modules disappear from navigation. Existing data remains safe and becomes visible again when re-enabled.</div>');

  var exit = setPanel('Employee Exit & Letter Controls', setChecks('st_', SETTINGS_EXIT_CHECKS, s) + '<div class="grid g2">' +
    SETTINGS_TEXTS.slice(2).map(function (t) { return setInput('st_' + t[1], t[0], textOrDefault(s[t[1]], t[2])); }).join('') +
    '</div><div class="notice info">When an exit record is closed, the employee status changes to Resigned, Terminated or Retired. ' +
    'Existing attendance and salary history remains safe.</div>');

  var party = setPanel('Party Master Controls', setChecks('st_', [['Party Master, Contact & Bank Verification', 'enablePartyMaster']], s) +
    '<div class="notice info">CSV imports are payment-blocked by default. Only Admin and Accounts roles can independently match bank ' +
    'details and use Final Submit.</div>');

  return pageHead('Application Settings', 'Company profile, language, module switches, vault, printing, matching and salary slip options.', '') +
    '<div class="settings">' + company + modules + vault + printing + matching + salary + save + enterprise + exit + party + '</div>';
}

function readChecks(prefix, list, into) {
  list.forEach(function (c) { into[c[1]] = checked(prefix + c[1]); });
  return into;
}

function wholeNumber(id) {
  return Math.round(num(id));
}

// The four records as the page shows them; the settings record is sent
// whole, since the server turns off every switch the body leaves out.
function settingsForms() {
  var stored = (state.data && state.data.company) || {};
  var company = {
    name: val('co_name'), code: val('co_code'), address: val('co_address'), phone: val('co_phone'),
    email: val('co_email'), website: val('co_website'), pan: val('co_pan'), gstin: val('co_gstin'),
    logo: stored.logo || '', refPrefix: val('co_refPrefix'), dispPrefix: val('co_dispPrefix'),
    language: val('co_language') === 'Hindi' ? 'Hindi' : 'English'
  };
  var settings = { configured: true };
  readChecks('st_', SETTINGS_MODULES, settings);
  readChecks('st_', SETTINGS_ENTERPRISE, settings);
  readChecks('st_', SETTINGS_EXIT_CHECKS.slice(0, 1), settings);
  readChecks('st_', [['', 'enablePartyMaster']], settings);
  readChecks('st_', SETTINGS_SALARY_CHECKS, settings);
  readChecks('st_', SETTINGS_EXIT_CHECKS.slice(1), settings);
  readChecks('st_', SETTINGS_PRINT_CHECKS, settings);
  SETTINGS_TEXTS.forEach(function (t) { settings[t[1]] = val('st_' + t[1]); });
  settings.printPageSize = val('st_printPageSize');
  settings.printOrientation = val('st_printOrientation');
  settings.printMarginMM = num('st_printMarginMM');
  var audit = null;
  if (elById('ap_gstAmountTolerance')) {
    audit = readChecks('ap_', AUDIT_CHECKS, {
      configured: true,
      gstAmountTolerance: num('ap_gstAmountTolerance'),
      gstCrossMonthWindow: wholeNumber('ap_gstCrossMonthWindow'),
      tdsAmountTolerance: num('ap_tdsAmountTolerance')
    });
  }
  var vault = null;
  if (elById('vp_defaultConfidentiality')) {
    vault = readChecks('vp_', VAULT_CHECKS, { configured: true });
    vault.defaultConfidentiality = val('vp_defaultConfidentiality');
    vault.certificateAlertDays = wholeNumber('vp_certificateAlertDays');
    vault.maxImportFileMB = wholeNumber('vp_maxImportFileMB');
  }
  return { company: company, settings: settings, audit: audit, vault: vault };
}

// One request after another, each only after the previous one succeeded; a
// refusal stops there and what was saved before it stays saved. A module
// whose state this build does not serve has no panel and is not sent.
async function saveSettings(button) {
  await busyButton(button, async function () {
    var f = settingsForms();
    var post = function (path, body) { return api(path, { method: 'POST', body: body }); };
    try {
      await post('/api/save/company', f.company);
      // The sign-in screens follow the company's language after a sign-out.
      if (state.bootstrap) state.bootstrap.language = f.company.language;
      await post('/api/save/settings', f.settings);
      if (f.audit) await post('/api/audit/save/preferences', f.audit);
      if (f.vault) await post('/api/vault/save/preferences', f.vault);
      await refreshSilent();
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    redrawApp();
    toast('All settings saved');
  });
}

registerActions({
  saveSettings: function (b) { return saveSettings(b); }
});
