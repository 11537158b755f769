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
      problemBox('Certificates Expiring', vaultFigure(stats.expiring), 'Within configured alert days', 'amber') +
      problemBox('Expired Documents', vaultFigure(stats.expired), 'Immediate review', 'red') +
      problemBox('Open Compliance Alerts', vaultFigure(stats.openAlerts), 'Automation issues', 'amber') +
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

