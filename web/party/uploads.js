/* ------------------------------------------- register upload and data pack */

function partyRegisterModal() {
  modal('Upload Scanned Party Register',
    '<p class="muted small">The scanned register is kept beside the party master for reference; it changes no party record.</p>' +
    '<div class="field"><label for="partyRegisterFile" class="req">Register File</label>' +
    '<input id="partyRegisterFile" type="file" accept=".pdf,.png,.jpg,.jpeg" required></div>' +
    '<div class="grid g2">' +
    '<div class="field"><label for="partyRegisterTitle">Title</label><input id="partyRegisterTitle" placeholder="e.g. Village register 2025"></div>' +
    '<div class="field"><label for="partyRegisterPages">Pages</label><input id="partyRegisterPages" type="number" min="0" step="1"></div>' +
    '</div>' +
    '<div class="field"><label for="partyRegisterNotes">Notes</label><textarea id="partyRegisterNotes" rows="2"></textarea></div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
    '<button type="button" class="btn primary" data-act="partyRegisterRun">Upload Register</button></div>');
}

function partyPackModal() {
  modal('Import Party Data Pack',
    '<div class="notice warn"><b>Safety workflow:</b> A data pack never permits payment: its new parties arrive payment-blocked, ' +
    'and a party whose bank details it changes is blocked again until manual re-entry and Final Submit.</div>' +
    '<div class="field"><label for="partyPackFile" class="req">Party Data Pack ZIP</label>' +
    '<input id="partyPackFile" type="file" accept=".zip" required></div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
    '<button type="button" class="btn primary" data-act="partyPackRun">Import Data Pack</button></div>');
}

// Posts the dialog's file with its fields; the dialog stays open with the
// server's message when the upload is refused.
async function partyUpload(button, path, inputId, missing, fields, done) {
  var input = elById(inputId);
  if (!input || !input.files || !input.files.length) { toast(missing, 'error'); return; }
  var fd = new FormData();
  fd.append('file', input.files[0]);
  Object.keys(fields).forEach(function (k) { fd.append(k, fields[k]); });
  await busyButton(button, async function () {
    try {
      var r = await api(path, { method: 'POST', body: fd });
      closeModal();
      await refreshSilent();
      renderPage();
      toast(done(r || {}), 'success');
    } catch (e) {
      toast(e.message, 'error');
    }
  });
}

function uploadPartyRegister(button) {
  return partyUpload(button, '/api/party-source/upload', 'partyRegisterFile', 'Select a register file',
    { title: val('partyRegisterTitle'), pageCount: val('partyRegisterPages'), notes: val('partyRegisterNotes') },
    function () { return 'Scanned register uploaded'; });
}

function importPartyPack(button) {
  return partyUpload(button, '/api/import/party-data-pack', 'partyPackFile', 'Select Party Data Pack ZIP', {},
    function (r) {
      return (r.partiesImported || 0) + ' party record(s) and ' + (r.sourcesImported || 0) + ' register(s) imported; ' +
        (r.duplicates || 0) + ' duplicate(s) skipped; ' + (r.errors || 0) + ' error(s)';
    });
}

