/* ---------------------------------------------------------- document files */

function documentFilesPage() {
  return auditPage(documentFilesPageBody());
}

function documentFilesPageBody() {
  var counts = new Map();
  auditArr('letters').forEach(function (l) {
    var k = Number(l.documentFileId);
    counts.set(k, (counts.get(k) || 0) + 1);
  });
  var row = function (f) {
    return [
      '<span class="strong">' + dash(f.fileCode) + '</span>', esc(unitName(f.gstUnitId)), esc(contractorName(f.contractorId)),
      esc(f.fileName), esc(f.head), String(counts.get(Number(f.id)) || 0),
      rowActions([actBtn('Open', 'audFileOpen', f.id, 'outline')].concat(editDeleteButtons('audFileEdit', 'audFileDelete', f.id)))
    ];
  };
  return pageHead('Document File Master',
    'Create separate named files with a fixed document head for every GST company and contractor.',
    accountsCanEdit() ? primaryBtn('+ Create Document File', 'audFileAdd') : '') +
    limitedTable('audDocumentFiles', '', ['File Code', 'GST Company', 'Contractor', 'File Name', 'Document Head', 'Letters',
      'Actions'], auditArr('documentFiles'), row);
}

function firstActiveUnitId() {
  var u = activeUnits()[0];
  return u ? Number(u.id) : 0;
}

function fileModal(id) {
  var f = id ? byId(auditArr('documentFiles'), id) : null;
  var r = f || { id: 0, gstUnitId: firstActiveUnitId(), contractorId: 0 };
  var html = '<div class="grid g3">' +
    fSelectRaw('GST Company', 'dfUnit', unitOptions(r.gstUnitId), { req: true, attrs: ' data-change="audFileUnit"' }) +
    fSelectRaw('Contractor', 'dfContractor', contractorOptions(r.contractorId, r.gstUnitId)) +
    fText('File Code', 'dfCode', r.fileCode, { ph: 'Auto if blank' }) +
    fText('File Name', 'dfName', r.fileName, { req: true, ph: 'e.g. ABC Contractor Correspondence', span: true }) +
    fText('Document Head', 'dfHead', r.head, { req: true, ph: 'This heading will show inside the file' }) +
    fArea('Description', 'dfDesc', r.description) + '</div>' +
    dialogActions(primaryBtn('Save File', 'audFileSave', r.id));
  modal(f ? 'Edit Document File' : 'Create Document File', html, true);
}

function saveDocumentFile(b) {
  return auditSave('document-files', {
    id: idOf(b), gstUnitId: num('dfUnit'), contractorId: num('dfContractor'), fileCode: val('dfCode'),
    fileName: val('dfName'), head: val('dfHead'), description: val('dfDesc'), active: true, createdAt: '', updatedAt: ''
  });
}

