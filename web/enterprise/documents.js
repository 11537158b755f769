/* ------------------------------------------------------------ documents */

var ENT_DOC_SEARCH = ['title', 'documentNumber', 'referenceNumber', 'category', 'documentType', 'issuingAuthority',
  'relatedPerson', 'relatedCompany', 'tags', 'extractedText'];

function filteredEnterpriseDocs() {
  var f = entDocFilter;
  var q = String(f.q || '').toLowerCase();
  return entArr('documents').filter(function (d) {
    if (!d) return false;
    if (f.category && String(d.categoryId) !== f.category) return false;
    if (f.status && d.status !== f.status) return false;
    return !q || entSearchText('document', d, function (r) { return entJoin(r, ENT_DOC_SEARCH); }).indexOf(q) >= 0;
  });
}

function entDocRow(d) {
  var category = d.category || categoryLabel(d.categoryId);
  var versions = asList(d.versions).length || 1;
  return entRow([
    entMain(d.title, true) + entNote(d.documentType || d.originalName),
    esc(category), dash(d.documentNumber), dateCell(d.issueDate), dateCell(d.expiryDate), badge(d.status),
    badge((Number(d.ocrConfidence) || 0) + '%') + entNote(d.ocrStatus),
    esc(versions),
    rowActions([actBtn('Open', 'entDocOpen', d.id), actBtn('Print', 'entDocPrint', d.id)].concat(entCanEdit() ? [
      actBtn('New Version', 'entDocReplace', d.id, 'outline'), actBtn('Edit', 'entDocEdit', d.id),
      actBtn('Delete', 'entDocDelete', d.id, 'danger')
    ] : []))
  ]);
}

// key: the page's own row limit; both pages share the one filter.
function documentListPage(key, title, uploadLabel) {
  var f = entDocFilter;
  var filter = '<div class="panel" data-enter-submits><div class="grid g4">' +
    fText('Search OCR / Metadata', 'entDocQ', f.q, { span: true }) +
    fSelectRaw('Category', 'entDocCategory', '<option value=""' + (f.category ? '' : ' selected') + '>All Categories</option>' +
      categoryOpts(f.category), {}) +
    fSelectRaw('Status', 'entDocStatus', '<option value="">All Status</option>' +
      ENT_DOC_STATUSES.map(function (s) {
        return '<option value="' + esc(s) + '"' + (s === f.status ? ' selected' : '') + '>' + esc(s) + '</option>';
      }).join(''), {}) +
    '</div><div class="actions">' + primaryBtn('Clear', 'entDocClear', undefined, 'ghost') +
    primaryBtn('Search', 'entDocSearch') + '</div></div>';
  return pageHead(title, 'Versioned uploads with searchable extracted text, expiry tracking and manual review.',
    entExportBtn('documents') + (entCanEdit() ? primaryBtn('Scan Document', 'entDocScan', undefined, '') +
    primaryBtn(uploadLabel, 'entDocUpload') : '')) + filter +
    limitedTable(key, [f.q, f.category, f.status].join('\n'),
      ['Document', 'Category', 'Number', 'Issue', 'Expiry', 'Status', 'OCR', 'Versions', 'Actions'],
      filteredEnterpriseDocs(), entDocRow);
}

function entExportBtn(kind) {
  return '<button type="button" class="btn" data-act="entExport" data-kind="' + esc(kind) + '">Export</button>';
}

function documentMasterPage() {
  return documentListPage('docmaster', 'Document File Master', '+ Upload PDF');
}

function documentSearchPage() {
  return documentListPage('docsearch', 'Advanced Document Search', 'Upload PDF');
}

function entTakeDocFilter() {
  entDocFilter = { q: val('entDocQ'), category: val('entDocCategory'), status: val('entDocStatus') };
  renderPage();
}

async function enterpriseScanNotice(button) {
  return busyButton(button, async function () {
    try {
      var r = await api('/api/enterprise/scan?kind=document', { method: 'POST' });
      toast((r && r.message) || 'Scan completed');
    } catch (e) {
      toast(e.message, 'error');
    }
  });
}

function entDocCategoryName(id) {
  var c = byId(entArr('categories'), id);
  return c ? String(c.name || '') : '';
}

function documentUploadModal() {
  var html = '<div class="grid g3">' +
    fSelectRaw('Category', 'entDuCategory', categoryOpts(0), { req: true }) +
    fText('Document Type', 'entDuType', '', { ph: 'Licence, Agreement, Certificate…' }) +
    fText('Document Title', 'entDuTitle', '', { req: true }) +
    fText('Reference Number', 'entDuReference', '') +
    fText('Document Number', 'entDuNumber', '') +
    fText('Issuing Authority', 'entDuAuthority', '') +
    fText('Issue Date', 'entDuIssue', '', { type: 'date' }) +
    fText('Expiry Date', 'entDuExpiry', '', { type: 'date' }) +
    fSelect('Related Module', 'entDuModule', ENT_RELATED_MODULES, 'Company') +
    fText('Related Person', 'entDuPerson', '') +
    fText('Related Company', 'entDuCompany', '') +
    fText('Tags', 'entDuTags', '') +
    fArea('Description', 'entDuDescription', '') +
    entFile('PDF / Image / Office File', 'entDuFile', '.pdf,.png,.jpg,.jpeg,.docx,.xlsx,.csv,.txt', true) + '</div>' +
    dialogActions(primaryBtn('Upload & OCR Review', 'entDocUploadSend'));
  modal('Upload Document to File Master', html, true);
}

function uploadEnterpriseDocument(button) {
  var file = chosenFile('entDuFile');
  if (!file) { toast('Select a document file', 'error'); return; }
  var categoryId = val('entDuCategory');
  var fields = {
    categoryId: categoryId, category: entDocCategoryName(categoryId), documentType: val('entDuType'), title: val('entDuTitle'),
    referenceNumber: val('entDuReference'), documentNumber: val('entDuNumber'), issueDate: val('entDuIssue'),
    expiryDate: val('entDuExpiry'), issuingAuthority: val('entDuAuthority'), relatedPerson: val('entDuPerson'),
    relatedCompany: val('entDuCompany'), relatedModule: val('entDuModule'), description: val('entDuDescription'),
    tags: val('entDuTags')
  };
  var fd = new FormData();
  fd.append('file', file);
  Object.keys(fields).forEach(function (k) { fd.append(k, fields[k]); });
  return entCommit(button, function () { return entUpload('/api/enterprise/document/upload', fd); },
    'Document uploaded and indexed');
}

function documentEditModal(id) {
  var d = byId(entArr('documents'), id);
  if (!d) return;
  var html = '<div class="grid g3">' +
    fSelectRaw('Category', 'entDmCategory', categoryOpts(d.categoryId), {}) +
    fText('Document Type', 'entDmType', d.documentType) +
    fText('Title', 'entDmTitle', d.title) +
    fText('Document Number', 'entDmNumber', d.documentNumber) +
    fText('Reference Number', 'entDmReference', d.referenceNumber) +
    fText('Issuing Authority', 'entDmAuthority', d.issuingAuthority) +
    fText('Issue Date', 'entDmIssue', d.issueDate, { type: 'date' }) +
    fText('Expiry Date', 'entDmExpiry', d.expiryDate, { type: 'date' }) +
    fText('Related Person', 'entDmPerson', d.relatedPerson) +
    fText('Related Company', 'entDmCompany', d.relatedCompany) +
    fText('Related Module', 'entDmModule', d.relatedModule) +
    fText('Tags', 'entDmTags', d.tags) +
    fArea('Description', 'entDmDescription', d.description) + '</div>' +
    '<div class="notice info"><span>OCR: ' + esc(Number(d.ocrConfidence) || 0) + '% — ' + esc(d.ocrStatus) +
    '.</span> <span>The file and all previous versions remain unchanged.</span></div>' +
    dialogActions(primaryBtn('Save Metadata', 'entDocMetaSave', d.id));
  modal('Edit Document Metadata', html, true);
}

function saveDocumentMeta(button) {
  var d = byId(entArr('documents'), idOf(button));
  if (!d) return;
  var categoryId = Number(val('entDmCategory')) || 0;
  var body = Object.assign({}, d, {
    categoryId: categoryId, category: entDocCategoryName(categoryId) || d.category || '',
    documentType: val('entDmType'), title: val('entDmTitle'), documentNumber: val('entDmNumber'),
    referenceNumber: val('entDmReference'), issuingAuthority: val('entDmAuthority'), issueDate: val('entDmIssue'),
    expiryDate: val('entDmExpiry'), relatedPerson: val('entDmPerson'), relatedCompany: val('entDmCompany'),
    relatedModule: val('entDmModule'), tags: val('entDmTags'), description: val('entDmDescription')
  });
  return entCommit(button, function () { return entSave('document', body); }, 'Document metadata saved');
}

function replaceDocumentModal(id) {
  var html = '<div class="notice warn">The old file will not be destroyed. It remains available in version history.</div>' +
    '<div class="grid g2">' + entFile('Replacement File', 'entDrFile', '', true) +
    fText('Change Reason', 'entDrReason', '', { ph: 'Renewed / corrected / revised copy', span: 'all' }) + '</div>' +
    dialogActions(primaryBtn('Create New Version', 'entDocReplaceSend', id));
  modal('Upload New Document Version', html);
}

function replaceDocument(button) {
  var file = chosenFile('entDrFile');
  if (!file) { toast('Select replacement file', 'error'); return; }
  var fd = new FormData();
  fd.append('file', file);
  fd.append('changeReason', val('entDrReason'));
  var path = '/api/enterprise/document/replace/' + encodeURIComponent(idOf(button));
  return entCommit(button, function () { return entUpload(path, fd); }, 'New document version stored');
}

function documentCategoriesPage() {
  var counts = new Map();
  entArr('documents').forEach(function (d) {
    if (d) counts.set(Number(d.categoryId), (counts.get(Number(d.categoryId)) || 0) + 1);
  });
  var rows = entArr('categories').filter(Boolean).map(function (c) {
    return [
      '<span class="strong">' + esc(c.name) + '</span>', esc(c.code), esc(counts.get(Number(c.id)) || 0),
      badge(c.active === false ? 'Inactive' : 'Active'),
      // Editors may change a category; only an admin removes one.
      rowActions([entCanEdit() ? actBtn('Edit', 'entCategoryEdit', c.id) : '',
        entAdmin() ? actBtn('Delete', 'entCategoryDelete', c.id, 'danger') : ''])
    ];
  });
  return pageHead('Document Categories', 'Categories that file every uploaded document; inactive ones are not offered for new uploads.',
    entAdmin() ? primaryBtn('+ Add Category', 'entCategoryAdd') : '') +
    tableCard(['Category', 'Code', 'Documents', 'Status', 'Actions'], rows, rows.length);
}

function categoryModal(id) {
  var c = id ? byId(entArr('categories'), id) : null;
  var r = c || { id: 0, active: true };
  var html = '<div class="grid g2">' +
    fText('Category Name', 'entCatName', r.name) + fText('Code', 'entCatCode', r.code) + '</div>' +
    '<div class="check-grid">' + entSwitch('entCatActive', 'Active category', r.active !== false) + '</div>' +
    dialogActions(primaryBtn('Save Category', 'entCategorySave', c ? c.id : 0));
  modal(c ? 'Edit Category' : 'Add Category', html);
}

function saveCategory(button) {
  var body = { id: idOf(button), name: val('entCatName'), code: val('entCatCode'), active: checked('entCatActive'),
    createdAt: '', updatedAt: '' };
  return entCommit(button, function () { return entSave('category', body); }, 'Category saved');
}

function documentExpiryPage() {
  var due = entArr('documents').filter(function (d) {
    return d && (d.expiryStatus === 'Expired' || d.expiryStatus === 'Expiring Soon');
  });
  // Soonest first; the dates are all YYYY-MM-DD here, so text order is date order.
  due.sort(function (a, b) {
    var x = String(a.expiryDate), y = String(b.expiryDate);
    return x < y ? -1 : x > y ? 1 : 0;
  });
  return pageHead('Document Expiry', 'Documents that have expired or expire soon, as of today.', '') +
    limitedTable('entDocExpiry', '', ['Document', 'Number', 'Expiry', 'Days', 'Status', 'Action'], due, function (d) {
      var days = daysUntil(d.expiryDate);
      return [
        esc(d.title), dash(d.documentNumber), dateCell(d.expiryDate),
        isFinite(days) && days !== 99999 ? esc(days + ' day(s)') : '—',
        badge(d.expiryStatus), entCanEdit() ? actBtn('Update / Renew', 'entDocEdit', d.id, 'outline') : ''
      ];
    });
}

