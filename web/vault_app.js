/* Document vault pages: the vault register with its document, import and
   scan dialogs, and the compliance automation page with its open alerts and
   monthly rules. Drawn from state.vault with the shell's helpers (app.js);
   record data reaches the markup only through esc, and the actions find
   their records by id. */
'use strict';

var VAULT_CATEGORIES = ['Certificates & Licences', 'Balance Sheets', 'GST Purchase Bills', 'Electricity Bills',
  'EPFO Challans', 'ESIC Challans', 'Director KYC', 'Land & Property', 'Loans & Banking', 'Registers & Data',
  'Other Documents'];
var VAULT_FILTER_STATUSES = ['Active', 'Stored', 'Archived', 'Filed', 'Expiring Soon', 'Expired'];
var VAULT_DOCUMENT_STATUSES = ['Stored', 'Active', 'Filed', 'Archived', 'Expiring Soon', 'Expired', 'Pending Review'];
var VAULT_CONFIDENTIALITY = ['Public', 'Internal', 'Confidential', 'Restricted'];
var VAULT_SEARCH_FIELDS = ['title', 'category', 'subcategory', 'documentNo', 'partyName', 'partyGSTIN',
  'financialYear', 'periodMonth', 'tags', 'aiSummary', 'aiFlags'];
var VAULT_FILE_TYPES = '.pdf,.png,.jpg,.jpeg,.doc,.docx,.xls,.xlsx,.csv,.txt';

// The register's filter, kept until the interface is reloaded; q in lower case.
var vaultFilter = { q: '', category: '', status: '', period: '' };

function vaultCanEdit() {
  return roleIn(['Super Admin', 'Admin', 'Accounts']);
}

// A list of the vault state; a fresh store sends null for those never filled.
function vaultList(name) {
  return asList(state.vault && state.vault[name]);
}

function vaultStats() {
  return (state.vault && state.vault.stats) || {};
}

function vaultPrefs() {
  return (state.vault && state.vault.preferences) || {};
}

function vaultStatus(d) {
  return plainText(d && d.status) || 'Stored';
}

function vaultConfidentiality() {
  return plainText(vaultPrefs().defaultConfidentiality) || 'Internal';
}

function vaultFigure(v) {
  return Number(v) || 0;
}

/* ------------------------------------------------------- register page */

function vaultPasses(d, f) {
  if (f.q) {
    var text = '';
    for (var i = 0; i < VAULT_SEARCH_FIELDS.length; i++) text += (i ? ' ' : '') + plainText(d[VAULT_SEARCH_FIELDS[i]]);
    if (text.toLowerCase().indexOf(f.q) < 0) return false;
  }
  if (f.category && plainText(d.category) !== f.category) return false;
  if (f.status && vaultStatus(d) !== f.status) return false;
  if (f.period && plainText(d.periodMonth) !== f.period && plainText(d.financialYear) !== f.period) return false;
  return true;
}

function vaultExportButton() {
  return primaryBtn('Export Register', 'vaultExport', undefined, '');
}

function vaultPage() {
  var edit = vaultCanEdit();
  var stats = vaultStats();
  var tools = edit
    ? primaryBtn('Import ZIP / Data Pack', 'vaultImport', undefined, '') +
      primaryBtn('Scan Document', 'vaultScan', undefined, '') + primaryBtn('+ Add Document', 'vaultAdd')
    : vaultExportButton();
  var f = vaultFilter;
  // State order (newest change first); only the drawn rows are built.
  var found = [];
  var docs = vaultList('documents');
  for (var i = 0; i < docs.length; i++) {
    var d = docs[i];
    if (d && vaultPasses(d, f)) found.push(d);
  }
  return '<div class="vault-page">' +
    pageHead('Document Vault',
      'Store certificates, balance sheets, GST bills, electricity bills, EPFO/ESIC challans, land papers, loans and scanned PDFs in one searchable local vault.',
      tools) +
    '<div class="stats stats-5">' +
      statBox('Stored Documents', vaultFigure(stats.total), 'All categories') +
      statBox('Certificates Expiring', vaultFigure(stats.expiring), 'Within configured alert days', 'amber') +
      statBox('Expired Documents', vaultFigure(stats.expired), 'Immediate review', 'red') +
      statBox('Open Compliance Alerts', vaultFigure(stats.openAlerts), 'Automation issues', 'amber') +
      statBox('Imported Batches', vaultList('imports').length, 'ZIP and data packs', 'blue') +
    '</div>' +
    '<div class="panel vault-filter"><div class="vault-filter-grid">' +
      fText('Search', 'vaultQ', f.q, { ph: 'Title, GSTIN, document no, AI text', attrs: ' data-vault-enter' }) +
      fSelectRaw('Category', 'vaultCategory', '<option value="">All Categories</option>' + opts(VAULT_CATEGORIES, f.category)) +
      fSelectRaw('Status', 'vaultStatusFilter', '<option value="">All Status</option>' + opts(VAULT_FILTER_STATUSES, f.status)) +
      fText('FY / Month', 'vaultPeriod', f.period, { ph: '2024-25 or 2026-04', attrs: ' data-vault-enter' }) +
      '<div class="vault-filter-actions">' + primaryBtn('Clear', 'vaultClear', undefined, 'ghost') +
        primaryBtn('Search', 'vaultSearch') + vaultExportButton() + '</div>' +
    '</div></div>' +
    limitedTable('vault', [f.q, f.category, f.status, f.period].join('\n'),
      ['Document', 'Category', 'FY / Period', 'Document No.', 'Expiry / Due', 'Status', 'AI Check', 'Actions'],
      found, function (doc) { return vaultRow(doc, edit); }) +
    '</div>';
}

function vaultRow(d, edit) {
  var flags = plainText(d.aiFlags);
  var actions = (d.attachment ? actBtn('Open', 'vaultOpen', d.id) : '') + actBtn('Print', 'vaultPrint', d.id);
  if (edit) {
    actions += actBtn('AI', 'vaultAnalyze', d.id, 'gold') + actBtn('Edit', 'vaultEdit', d.id) +
      actBtn('Delete', 'vaultDelete', d.id, 'danger');
  }
  return [
    twoLine(esc(d.title), esc(plainText(d.subcategory) || plainText(d.originalName)), true),
    badge(d.category),
    esc(plainText(d.financialYear) || plainText(d.periodMonth) || '—'),
    dash(d.documentNo),
    dateCell(d.expiryDate || d.dueDate || d.documentDate),
    badge(vaultStatus(d)),
    flags ? '<span class="badge amber vault-ai" title="' + esc(flags) + '">Review</span>' : '<span class="badge green vault-ai">Ready</span>',
    '<div class="row-actions">' + actions + '</div>'
  ];
}

function vaultSearch() {
  vaultFilter = {
    q: val('vaultQ').toLowerCase(),
    category: val('vaultCategory'),
    status: val('vaultStatusFilter'),
    period: val('vaultPeriod')
  };
  renderPage();
}

function vaultClear() {
  vaultFilter = { q: '', category: '', status: '', period: '' };
  renderPage();
}

function vaultExport() {
  return downloadWithAuth('/api/vault/export', 'Document_Vault_Register.csv');
}

/* ------------------------------------------------------ document dialog */

// A date or month field. A stored value the browser's picker cannot hold is
// shown as text instead: the picker would drop it and the save erase it.
function vaultDateField(label, id, value, type) {
  var v = plainText(value);
  var fits = type === 'month' ? /^\d{4}-\d{2}$/.test(v) : /^\d{4}-\d{2}-\d{2}$/.test(v);
  return fText(label, id, v, { type: v === '' || fits ? type : 'text' });
}

function vaultModal(id) {
  var stored = id ? byId(vaultList('documents'), id) : null;
  var d = stored || { id: 0, category: 'Certificates & Licences', status: 'Stored', confidentiality: vaultConfidentiality() };
  var summary = plainText(d.aiSummary);
  var html = '<div class="grid g3">' +
    fSelect('Category', 'vdCategory', VAULT_CATEGORIES, d.category, { req: true }) +
    fText('Subcategory / Type', 'vdSubcategory', d.subcategory) +
    fSelect('Status', 'vdStatus', VAULT_DOCUMENT_STATUSES, d.status) +
    fText('Document Title', 'vdTitle', d.title, { req: true, ph: 'e.g. Factory Licence 2027', span: true }) +
    fText('Document No.', 'vdDocumentNo', d.documentNo) +
    vaultDateField('Document Date', 'vdDocumentDate', d.documentDate, 'date') +
    fText('Financial Year', 'vdFinancialYear', d.financialYear, { ph: '2024-25' }) +
    vaultDateField('Period Month', 'vdPeriodMonth', d.periodMonth, 'month') +
    fText('Party / Issuer', 'vdPartyName', d.partyName) +
    fText('Party GSTIN', 'vdPartyGSTIN', d.partyGSTIN) +
    fText('Amount', 'vdAmount', stored ? d.amount : '', { type: 'number', step: '0.01' }) +
    fSelect('Confidentiality', 'vdConfidentiality', VAULT_CONFIDENTIALITY, d.confidentiality) +
    vaultDateField('Issue Date', 'vdIssueDate', d.issueDate, 'date') +
    vaultDateField('Expiry Date', 'vdExpiryDate', d.expiryDate, 'date') +
    vaultDateField('Due Date', 'vdDueDate', d.dueDate, 'date') +
    fText('Tags', 'vdTags', d.tags, { ph: 'gst, certificate, bank', span: true }) +
    fArea('Notes', 'vdNotes', d.notes) +
    '<div class="file-box span-all"><label for="vdFile">PDF / Image / Word / Excel File</label>' +
      '<input id="vdFile" type="file" accept="' + VAULT_FILE_TYPES + '">' +
      (d.originalName ? '<div class="file-current">Current file: <b>' + esc(d.originalName) + '</b></div>' : '') +
    '</div></div>' +
    (summary ? '<div class="notice info vault-summary"><b>Local AI Summary</b><div>' + esc(summary) + '</div>' +
      '<div><b>Flags:</b> ' + esc(d.aiFlags) + '</div></div>' : '') +
    dialogActions(primaryBtn('Save Document', 'vaultSave', stored ? stored.id : 0));
  modal(stored ? 'Edit Document' : 'Add Document', html, true);
}

// Every key of a vault document, so that the server's strict decoding accepts it.
function vaultBlankDocument() {
  return {
    id: 0, category: '', subcategory: '', title: '', documentNo: '', documentDate: '', financialYear: '',
    periodMonth: '', partyName: '', partyGSTIN: '', amount: 0, issueDate: '', expiryDate: '', dueDate: '',
    status: '', confidentiality: '', tags: '', notes: '', attachment: '', originalName: '', folderPath: '',
    sha256: '', pages: 0, extractedText: '', aiSummary: '', aiFlags: '', source: '', importedAt: '', updatedAt: ''
  };
}

function vaultSave(b) {
  var stored = byId(vaultList('documents'), idOf(b)) || null;
  var body = vaultBlankDocument();
  body.id = stored ? Number(stored.id) : 0;
  body.category = val('vdCategory');
  body.subcategory = val('vdSubcategory');
  body.title = val('vdTitle');
  body.documentNo = val('vdDocumentNo');
  body.documentDate = val('vdDocumentDate');
  body.financialYear = val('vdFinancialYear');
  body.periodMonth = val('vdPeriodMonth');
  body.partyName = val('vdPartyName');
  body.partyGSTIN = val('vdPartyGSTIN');
  body.amount = num('vdAmount');
  body.issueDate = val('vdIssueDate');
  body.expiryDate = val('vdExpiryDate');
  body.dueDate = val('vdDueDate');
  body.status = val('vdStatus');
  body.confidentiality = val('vdConfidentiality');
  body.tags = val('vdTags');
  body.notes = val('vdNotes');
  // The server takes both as sent: an edit that sent them empty would lose
  // where an imported document came from.
  body.folderPath = stored ? plainText(stored.folderPath) : '';
  body.source = (stored && plainText(stored.source)) || 'Manual Entry';
  var file = chosenFile('vdFile');
  return saveRecord('vault-document', body, async function () {
    await refreshSilent();
    var id = body.id;
    if (!id) {
      // Equal updatedAt times come in no fixed order, so the newest record
      // is the one with the highest id.
      var rec = highestMatch(vaultList('documents'), function (x) {
        return x.title === body.title && x.source === 'Manual Entry';
      });
      id = rec ? Number(rec.id) : 0;
    }
    if (!file || !id) return;
    var fd = new FormData();
    fd.append('file', file);
    await api('/api/vault/upload?id=' + encodeURIComponent(id), { method: 'POST', body: fd });
    if (vaultPrefs().enableLocalAI) {
      try { await api('/api/vault/analyze/' + encodeURIComponent(id), { method: 'POST' }); } catch (e) { /* the file is kept; review later */ }
    }
  }, { path: '/api/vault/save/document', message: 'Document saved successfully' });
}

/* --------------------------------------------------- row and tool actions */

// A change from a button outside a dialog: the request, then the states
// read again, the page redrawn and the toast.
function vaultButtonRequest(b, path, message) {
  return busyButton(b, async function () {
    var reply;
    try {
      reply = await api(path, { method: 'POST' });
      await refreshSilent();
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    renderPage();
    toast(typeof message === 'function' ? message(reply || {}) : message);
  });
}

function vaultAnalyze(b) {
  return vaultButtonRequest(b, '/api/vault/analyze/' + encodeURIComponent(idOf(b)), function (r) {
    return plainText(r.flags) ? 'AI review completed with flags' : 'AI review completed';
  });
}

function runVaultAutomation(b) {
  return vaultButtonRequest(b, '/api/vault/run-automation', 'Compliance automation check completed');
}

function vaultOpenFile(id) {
  return openSecure('/api/vault/file/' + encodeURIComponent(id));
}

/* -------------------------------------------------------- import dialog */

function vaultImportModal() {
  var html = '<div class="notice info">Select your document ZIP. Folder names are automatically classified. A Quillmark manifest pack is also supported. Existing files are protected by SHA-256 duplicate checking.</div>' +
    '<div class="grid g2 form-gap">' +
      '<div class="field span-all"><label for="vaultPackFile" class="req">ZIP File</label>' +
      '<input id="vaultPackFile" type="file" accept=".zip"></div>' +
    '</div>' +
    '<div class="notice warn form-gap">Large balance-sheet and scanned-PDF packs can take several minutes. Keep the software open until the import result appears.</div>' +
    '<div class="vault-progress" id="vaultImportProgress" hidden>Import started. Please wait…</div>' +
    dialogActions(primaryBtn('Import & Classify', 'vaultImportPack'));
  modal('Import Document ZIP / Data Pack', html);
}

function vaultImportPack() {
  var file = chosenFile('vaultPackFile');
  if (!file) {
    toast('Select a ZIP file', 'error');
    return false;
  }
  var fd = new FormData();
  fd.append('file', file);
  var certificates = 0, reply = null;
  var progress = elById('vaultImportProgress');
  if (progress) progress.hidden = false;
  toast('Import started. Please wait…');
  return saveRecord('vault-pack', fd, async function () {
    // The documents are in; a failed certificate sync only adds none.
    try {
      certificates = countOf(((await api('/api/certificates/sync-vault', { method: 'POST' })) || {}).imported);
    } catch (e) {
      certificates = 0;
    }
  }, {
    path: '/api/vault/import-pack',
    message: function (r) {
      reply = r;
      return countOf(r && r.imported) + ' documents imported; ' + certificates + ' certificate(s) added to Certificate Tracker';
    }
  }).finally(function () {
    if (progress && progress.isConnected) progress.hidden = true;
    if (reply && countOf(reply.errors) > 0) vaultPackErrorsModal(reply);
  });
}

// The entries a pack could not bring in, the first few by name with why.
function vaultPackErrorsModal(r) {
  var list = asList(r.errorList);
  var rows = list.map(function (e) {
    return '<tr><td>' + esc(plainText(e && e.entry)) + '</td><td>' + esc(plainText(e && e.reason)) + '</td></tr>';
  }).join('');
  var more = countOf(r.errors) - list.length;
  modal('Import Problems', '<div class="notice warn">' + esc(countOf(r.errors) + ' file(s) of the pack were not imported.') +
    '</div><table class="data-table"><thead><tr><th>File</th><th>Reason</th></tr></thead><tbody>' + rows + '</tbody></table>' +
    (more > 0 ? '<p>' + esc('and ' + more + ' more') + '</p>' : ''));
}

/* ---------------------------------------------------------- scan dialog */

function vaultScanModal() {
  var windows = !state.vault || state.vault.scanner !== 'scanimage';
  var notice = windows
    ? 'Connect a WIA-compatible scanner to Windows. The Windows scan dialog will open after you continue.'
    : 'Connect a SANE-compatible scanner to this computer. The page is scanned at once with the scanner\'s own settings when you continue.';
  var html = '<div class="notice info">' + notice + '</div>' +
    '<div class="grid g2 form-gap">' +
      fSelect('Category', 'vsCategory', VAULT_CATEGORIES, 'Other Documents') +
      fText('Period Month', 'vsPeriodMonth', '', { type: 'month' }) +
      fText('Document Title', 'vsTitle', '', { req: true, ph: 'Scanned document title', span: 'all' }) +
      fArea('Notes', 'vsNotes', '') +
    '</div>' +
    '<div class="vault-progress" id="vaultScanProgress" hidden>Waiting for the scanner…</div>' +
    dialogActions(primaryBtn(windows ? 'Open Scanner' : 'Scan Now', 'vaultStartScan'));
  modal('Scan Paper Document', html);
}

// An empty title is sent as it is: the server names an untitled scan.
function vaultStartScan() {
  var body = vaultBlankDocument();
  body.category = val('vsCategory');
  body.subcategory = 'Scanned Document';
  body.title = val('vsTitle');
  body.documentDate = today();
  body.periodMonth = val('vsPeriodMonth');
  body.status = 'Stored';
  body.confidentiality = vaultConfidentiality();
  body.tags = 'scan';
  body.notes = val('vsNotes');
  body.source = 'Windows Scanner';
  var progress = elById('vaultScanProgress');
  if (progress) progress.hidden = false;
  return saveRecord('vault-scan', body, null,
    { path: '/api/vault/scan', message: 'Scanned document stored successfully' }).finally(function () {
    if (progress && progress.isConnected) progress.hidden = true;
  });
}

/* ------------------------------------------------------ automation page */

function automationPage() {
  var edit = vaultCanEdit();
  var stats = vaultStats();
  var rules = vaultList('rules');
  var open = vaultList('alerts').filter(function (a) { return a && a.status === 'Open'; });
  var lastCheck = state.vault && state.vault.lastCheck;
  var tools = edit ? primaryBtn('Run Check Now', 'vaultRunAutomation', undefined, '') + primaryBtn('+ Add Rule', 'vaultRuleAdd') : '';
  var alertRow = function (a) {
    return [
      badge(a.severity),
      twoLine(esc(a.title), esc(a.detail), true),
      dash(a.period),
      dateCell(a.createdAt),
      Number(a.documentId)
        ? actBtn('Open Document', 'vaultAlertOpen', a.documentId)
        : '<span class="muted">Missing File</span>'
    ];
  };
  var ruleRows = rules.map(function (r) {
    return [
      '<span class="strong">' + esc(r.name) + '</span>',
      esc(r.category),
      badge(r.frequency),
      'Day ' + esc(r.dueDay),
      esc(r.reminderDays) + ' day(s)',
      badge(r.enabled ? 'Enabled' : 'Disabled'),
      edit ? rowActions([actBtn('Edit', 'vaultRuleEdit', r.id), actBtn('Delete', 'vaultRuleDelete', r.id, 'danger')]) : '—'
    ];
  });
  return '<div class="vault-page">' +
    pageHead('Compliance Automation', 'Daily local checks for missing monthly documents, certificate expiry and due dates.', tools) +
    '<div class="stats stats-4">' +
      statBox('Open Alerts', open.length, 'Needs attention', 'red') +
      statBox('Automation Rules', rules.length, 'Monthly checks') +
      statBox('Last Check', lastCheck ? dateFmt(lastCheck) : 'Never', 'Daily task / manual run', 'blue') +
      statBox('Missing Monthly Files', vaultFigure(stats.missingMonthly), 'Electricity, EPFO, ESIC, GST', 'amber') +
    '</div>' +
    '<div class="panel"><div class="panel-head"><h3>Open Automation Alerts</h3></div>' +
      limitedTable('vaultAlerts', '', ['Severity', 'Issue', 'Period', 'Created', 'Action'], open, alertRow) + '</div>' +
    '<div class="panel"><div class="panel-head"><h3>Automation Rules</h3></div>' +
      tableCard(['Rule', 'Category', 'Frequency', 'Due Day', 'Reminder', 'Status', 'Actions'], ruleRows, ruleRows.length) +
    '</div></div>';
}

/* ---------------------------------------------------------- rule dialog */

function vaultRuleModal(id) {
  var stored = id ? byId(vaultList('rules'), id) : null;
  var r = stored || { id: 0, category: 'Electricity Bills', frequency: 'Monthly', enabled: true };
  var html = '<div class="grid g2">' +
    fText('Rule Name', 'vrName', r.name, { req: true, span: 'all' }) +
    fSelect('Document Category', 'vrCategory', VAULT_CATEGORIES, r.category, { req: true }) +
    fSelect('Frequency', 'vrFrequency', ['Monthly'], r.frequency) +
    fText('Due Day', 'vrDueDay', Number(r.dueDay) || 15, { type: 'number', min: 1, attrs: ' max="31" step="1"' }) +
    fText('Reminder Days', 'vrReminderDays', Number(r.reminderDays) || 5, { type: 'number', min: 0, step: '1' }) +
    fSelect('Status', 'vrStatus', ['Enabled', 'Disabled'], r.enabled ? 'Enabled' : 'Disabled') +
    fArea('Notes', 'vrNotes', r.notes) +
    '</div>' + dialogActions(primaryBtn('Save Rule', 'vaultRuleSave', stored ? stored.id : 0));
  modal(stored ? 'Edit Automation Rule' : 'Add Automation Rule', html);
}

function vaultRuleSave(b) {
  var body = {
    id: idOf(b), name: val('vrName'), category: val('vrCategory'), frequency: val('vrFrequency'),
    dueDay: Math.round(num('vrDueDay')), reminderDays: Math.round(num('vrReminderDays')),
    enabled: val('vrStatus') === 'Enabled', notes: val('vrNotes'), createdAt: '', updatedAt: ''
  };
  return saveRecord('vault-rule', body, null, { path: '/api/vault/save/rule', message: 'Automation rule saved' });
}

/* --------------------------------------------------------------- actions */

registerActions({
  vaultAdd: function () { vaultModal(0); },
  vaultEdit: function (b) { vaultModal(idOf(b)); },
  vaultSave: vaultSave,
  vaultAnalyze: vaultAnalyze,
  vaultDelete: function (b) {
    return del('document', idOf(b), { path: '/api/vault/delete/',
      question: 'Delete this document record and its stored file permanently?', message: 'Document deleted' });
  },
  vaultOpen: function (b) { return vaultOpenFile(idOf(b)); },
  vaultAlertOpen: function (b) { return vaultOpenFile(idOf(b)); },
  vaultPrint: function (b) { return printWindow('/api/vault/print/' + encodeURIComponent(idOf(b))); },
  vaultExport: vaultExport,
  vaultSearch: vaultSearch,
  vaultClear: vaultClear,
  vaultImport: function () { vaultImportModal(); },
  vaultImportPack: vaultImportPack,
  vaultScan: function () { vaultScanModal(); },
  vaultStartScan: vaultStartScan,
  vaultRunAutomation: runVaultAutomation,
  vaultRuleAdd: function () { vaultRuleModal(0); },
  vaultRuleEdit: function (b) { vaultRuleModal(idOf(b)); },
  vaultRuleSave: vaultRuleSave,
  vaultRuleDelete: function (b) {
    return del('rule', idOf(b), { path: '/api/vault/delete/', question: 'Delete this automation rule?', message: 'Rule deleted' });
  }
});

// Enter in the filter's text boxes searches, as the Search button does.
document.addEventListener('keydown', function (e) {
  var t = e.target;
  if (e.key !== 'Enter' || e.isComposing || !(t instanceof Element) || !t.hasAttribute('data-vault-enter')) return;
  e.preventDefault();
  vaultSearch();
});
