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
  // Closing the dialog, or signing out, gives the scan up: the request ends
  // and the server stops the scanner, which frees its turn.
  var stop = new AbortController();
  var layer = topModal();
  if (layer) layer.addEventListener('modal-closed', function () { stop.abort(); });
  return saveRecord('vault-scan', body, null,
    { path: '/api/vault/scan', message: 'Scanned document stored successfully', signal: stop.signal }).finally(function () {
    if (progress && progress.isConnected) progress.hidden = true;
  });
}

