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

