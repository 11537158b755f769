/* ------------------------------------------------------------- CSV import */

function partyCSVModal() {
  modal('Import Party Bank Details CSV',
    '<div class="notice warn"><b>Safety workflow:</b> Imported records are saved as On Hold / Manual Check Pending. CSV import never permits payment. Manual re-entry and Final Submit are compulsory.</div>' +
    '<div class="field"><label for="partyCsvFile" class="req">CSV File</label><input id="partyCsvFile" type="file" accept=".csv" required></div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
    '<button type="button" class="btn primary" data-act="partyImportRun">Import as Draft</button></div>');
}

async function importPartyCSV(button) {
  var input = elById('partyCsvFile');
  if (!input || !input.files || !input.files.length) { toast('Select CSV file', 'error'); return; }
  var fd = new FormData();
  fd.append('file', input.files[0]);
  await busyButton(button, async function () {
    try {
      var r = await api('/api/import/parties', { method: 'POST', body: fd });
      closeModal();
      await refreshSilent();
      partyTab = 'verify';
      renderPage();
      var rowErrors = (r && r.rowErrors) || [];
      var text = (r && r.imported || 0) + ' party record(s) imported as payment-blocked drafts; ' +
        (r && r.skipped || 0) + ' skipped (no name); ' + (r && r.errors || 0) + ' error(s)';
      if (rowErrors.length) text += '. ' + rowErrors.slice(0, 3).join('; ') + (rowErrors.length > 3 ? '; …' : '');
      toast(text, rowErrors.length ? 'error' : 'success');
    } catch (e) {
      toast(e.message, 'error');
    }
  });
}

