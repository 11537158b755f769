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
  return saveRecord('vault-document', body, async function (reply) {
    var id = Number(reply && reply.id) || body.id;
    if (!file || !id) return;
    var fd = new FormData();
    fd.append('file', file);
    await api('/api/vault/upload?id=' + encodeURIComponent(id), { method: 'POST', body: fd });
    if (vaultPrefs().enableLocalAI) {
      try { await api('/api/vault/analyze/' + encodeURIComponent(id), { method: 'POST' }); } catch (e) { /* the file is kept; review later */ }
    }
  }, { path: '/api/vault/save/document', message: 'Document saved successfully',
    // The register lists the latest change first. A file's fields come with the states read behind it.
    patch: recordPatch(function () { return state.vault; }, 'documents', 'changed') });
}

