/* Party master page: parties with their bank details, the bank verification
   queue, the scanned register list, and the dialogs for adding and editing
   a party, viewing it, the manual match with Final Submit and the CSV
   import. Uses the shell's helpers (app.js); record data reaches the markup
   only through esc and the page's actions find records by their id. */
'use strict';

// The chosen tab: 'list' (the party master) or 'verify' (the queue).
var partyTab = 'list';

var PARTY_TYPES = ['Vendor / Supplier', 'Contractor', 'Customer', 'Transporter', 'Labour / Worker',
  'Staff / Employee', 'Consultant', 'Government Department', 'Other'];
var PARTY_STATUSES = ['Active', 'Inactive', 'On Hold', 'Blacklisted'];
var PARTY_SEARCH_FIELDS = ['code', 'partyType', 'name', 'contactPerson', 'mobile', 'alternateMobile', 'location',
  'village', 'district', 'accountHolderName', 'accountNumber', 'ifsc', 'bankName', 'branchName', 'gstin', 'pan',
  'verification', 'status', 'sourceReference'];

function partyCanEdit() {
  return roleIn(['Super Admin', 'Admin', 'Accounts']);
}

function partyIsFinal(p) {
  return !!(p && p.paymentAllowed && p.finalSubmitted);
}

// The digits of an account number with all but the last four hidden.
function maskAccount(v) {
  // Roles that do not keep parties get the numbers masked by the server already.
  if (plainText(v).indexOf('•') >= 0) return plainText(v);
  var digits = plainText(v).replace(/[^0-9]/g, '');
  if (!digits) return '—';
  if (digits.length <= 4) return digits;
  return '•'.repeat(Math.min(digits.length - 4, 8)) + digits.slice(-4);
}

function partyPayBadge(p) {
  return p && p.paymentAllowed
    ? '<span class="badge green">Payment Allowed</span>'
    : '<span class="badge red">Payment Blocked</span>';
}

function partyVerification(p) {
  return plainText(p.verification) || 'Manual Check Pending';
}

function partyIsBlacklisted(p) {
  return plainText(p && p.status).toLowerCase() === 'blacklisted';
}

// At most the last four digits: enough to tell which account is meant.
function partyLastFour(account) {
  var digits = String(account || '').replace(/[^0-9]/g, '');
  return digits ? '••••' + digits.slice(-4) : '';
}

// The snapshot of a bank field, else the working value.
function partyImported(p, importedKey, workingKey) {
  var v = plainText(p[importedKey]);
  return v !== '' ? v : plainText(p[workingKey]);
}

function partyList() {
  return asList(state.data && state.data.parties);
}

function partyById(id) {
  return byId(partyList(), id);
}

function partySub(text) {
  return text ? '<div class="muted small">' + esc(text) + '</div>' : '';
}

function partyButton(label, act, id, cls) {
  return '<button type="button" class="btn small' + (cls ? ' ' + cls : '') + '" data-act="' + act + '" data-id="' +
    esc(id) + '">' + esc(label) + '</button>';
}

/* ------------------------------------------------------------------ page */

function partyMasterPage() {
  var edit = partyCanEdit();
  var all = partyList();
  var sorted = all.slice().sort(function (a, b) { return plainText(a.name).localeCompare(plainText(b.name)); });
  var rows = filterRows(sorted, PARTY_SEARCH_FIELDS);
  var pending = all.filter(function (p) { return !partyIsFinal(p); }).length;
  var mismatched = all.filter(function (p) { return plainText(p.verification).indexOf('Mismatch') >= 0; }).length;

  var tools = edit
    ? searchBox('Search name, mobile, account, IFSC, location…') +
      '<button type="button" class="btn" data-act="partyExport">Export CSV</button>' +
      '<button type="button" class="btn" data-act="partyImport">Import CSV</button>' +
      '<button type="button" class="btn primary" data-act="partyAdd">+ Add Party</button>'
    : searchBox('Search parties…') + '<button type="button" class="btn" data-act="partyExport">Export CSV</button>';

  var html = pageHead('Party Master & Bank Verification',
    'CSV bank data is stored as a draft. An authorised user must independently re-enter and match the bank details before Final Submit enables payment.',
    tools);
  html += '<div class="tabs" role="tablist">' +
    '<button type="button" class="tab' + (partyTab === 'list' ? ' active' : '') + '" role="tab" data-act="partyTab" data-tab="list">Party Master</button>' +
    '<button type="button" class="tab' + (partyTab === 'verify' ? ' active' : '') + '" role="tab" data-act="partyTab" data-tab="verify">Bank Verification Queue <span class="tab-count">' + esc(pending) + '</span></button>' +
    '</div>';
  html += '<div class="stats">' +
    statBox('Total Parties', all.length, '', 'blue') +
    statBox('Final Verified', all.length - pending, '', 'green') +
    statBox('Payment Blocked', pending, '', 'red') +
    statBox('Mismatch Found', mismatched, '', 'amber') +
    '</div>';
  html += partyTab === 'verify' ? partyQueueTable(rows) : partyListTable(rows, edit);
  html += partyRegisterPanel(edit);
  return '<div class="party-page">' + html + '</div>';
}

function partyListTable(rows, edit) {
  return limitedTable('parties', String(pageSearch || ''), ['Code / Type', 'Party / Contact', 'Mobile / Location',
    'Account / Bank', 'IFSC', 'Verification', 'Payment Control', 'Actions'], rows, function (p) {
    var bank = [plainText(p.bankName), plainText(p.branchName)].filter(Boolean).join(' - ');
    var actions = partyButton('View', 'partyView', p.id);
    if (edit) {
      actions += partyButton('Verify', 'partyVerify', p.id, 'gold') + partyButton('Edit', 'partyEdit', p.id) +
        partyButton('Delete', 'partyDelete', p.id, 'danger');
    }
    return [
      '<b>' + esc(p.code) + '</b>' + partySub(plainText(p.partyType) || 'Party'),
      '<b>' + esc(p.name) + '</b>' + partySub(p.contactPerson),
      esc(plainText(p.mobile) || '—') + partySub(plainText(p.location) || plainText(p.village)),
      '<b>' + esc(maskAccount(p.accountNumber)) + '</b>' + partySub(bank),
      esc(plainText(p.ifsc) || '—'),
      partyResult(p),
      partyPayBadge(p),
      '<div class="party-actions">' + actions + '</div>'
    ];
  });
}

function partyResult(p) {
  return '<div class="party-result">' + badge(partyVerification(p)) + partySub(p.verificationResult) + '</div>';
}

function partyQueueTable(rows) {
  var queue = rows.filter(function (p) { return !partyIsFinal(p); });
  return '<div class="notice warn"><b>Payment safety:</b> CSV import never marks a party as verified. Account Holder, Account Number and IFSC must be re-entered independently. Payment remains blocked until Final Submit.</div>' +
    limitedTable('partyQueue', String(pageSearch || ''),
      ['Party', 'CSV / Imported Bank', 'Manual Re-entry', 'Match Result', 'Payment', 'Action'], queue, function (p) {
        return [
          '<b>' + esc(p.name) + '</b>' + partySub(plainText(p.code) + ' • ' + (plainText(p.importSource) || 'Manual entry')),
          esc(maskAccount(partyImported(p, 'importedAccountNumber', 'accountNumber'))) +
            partySub(partyImported(p, 'importedIfsc', 'ifsc')),
          esc(maskAccount(p.manualAccountNumber)) + partySub(plainText(p.manualIfsc) || 'Manual entry pending'),
          partyResult(p),
          partyPayBadge(p),
          partyButton('Open Manual Match', 'partyVerify', p.id, 'gold')
        ];
      });
}

function partyRegisterPanel(edit) {
  var sources = asList(state.data && state.data.partySources);
  if (!sources.length) return '';
  var table = tableCard(['Register', 'Pages', 'Status', 'Imported', 'Actions'], sources.map(function (s) {
    var actions = partyButton('Open PDF', 'partyOpenPdf', s.id);
    if (edit) actions += partyButton('Delete PDF', 'partyDeletePdf', s.id, 'danger');
    return [
      '<b>' + esc(s.title) + '</b>' + partySub(s.originalName),
      esc(s.pageCount || '—'),
      badge(plainText(s.reviewStatus) || 'Manual Review Required'),
      esc(dateFmt(s.importedAt)),
      '<div class="row-actions">' + actions + '</div>'
    ];
  }));
  return '<div class="panel party-registers"><div class="panel-head"><h3>Previously Uploaded Party Register PDFs</h3></div>' +
    '<p class="muted small">These PDFs are optional. Delete PDF removes only the scanned register and unlinks its page references; Party Master records remain safe.</p>' +
    table + '</div>';
}

/* ----------------------------------------------------------- party dialog */

function partyField(id, label, value, attrs) {
  return '<div class="field"><label for="' + id + '"' + (attrs && attrs.required ? ' class="req"' : '') + '>' +
    esc(label) + '</label><input id="' + id + '" type="text" value="' + esc(value) + '"' +
    (attrs && attrs.placeholder ? ' placeholder="' + esc(attrs.placeholder) + '"' : '') +
    (attrs && attrs.numeric ? ' inputmode="numeric"' : '') +
    (attrs && attrs.max ? ' maxlength="' + attrs.max + '"' : '') +
    (attrs && attrs.noFill ? ' autocomplete="off"' : '') + '></div>';
}

function partySelect(id, label, items, value) {
  return '<div class="field"><label for="' + id + '">' + esc(label) + '</label><select id="' + id + '">' +
    opts(items, value) + '</select></div>';
}

function partyModal(id) {
  var stored = id ? partyById(id) : null;
  var p = stored || { partyType: 'Vendor / Supplier', status: 'On Hold', state: 'Bihar' };
  var proof = stored && plainText(stored.bankProof);
  var html = '<input type="hidden" id="pId" value="' + esc(stored ? stored.id : 0) + '">' +
    '<h4 class="form-section">Identity &amp; Contact</h4><div class="grid g3">' +
    partyField('pCode', 'Party Code', p.code, { placeholder: 'Auto if blank' }) +
    partySelect('pType', 'Party Type', PARTY_TYPES, p.partyType) +
    partyField('pName', 'Party Name', p.name, { required: true }) +
    partyField('pContact', 'Contact Person', p.contactPerson) +
    partyField('pMobile', 'Mobile Number', p.mobile, { numeric: true }) +
    partyField('pAltMobile', 'Alternate Mobile', p.alternateMobile, { numeric: true }) +
    partyField('pEmail', 'Email', p.email) +
    partyField('pPan', 'PAN', p.pan) +
    partyField('pGstin', 'GSTIN', p.gstin, { max: 15 }) +
    '</div><h4 class="form-section">Location &amp; Address</h4><div class="grid g3">' +
    partyField('pLocation', 'Location / Work Site', p.location) +
    partyField('pVillage', 'Village', p.village) +
    partyField('pPostOffice', 'Post Office', p.postOffice) +
    partyField('pPoliceStation', 'Police Station', p.policeStation) +
    partyField('pDistrict', 'District', p.district) +
    partyField('pState', 'State', plainText(p.state) || 'Bihar') +
    partyField('pPin', 'PIN Code', p.pin, { numeric: true, max: 6 }) +
    '</div><h4 class="form-section">Bank Details from Excel / Source</h4><div class="grid g3">' +
    partyField('pHolder', 'Account Holder Name', p.accountHolderName) +
    partyField('pAccount', 'Account Number', p.accountNumber) +
    partyField('pIfsc', 'IFSC Code', p.ifsc) +
    partyField('pBank', 'Bank Name', p.bankName) +
    partyField('pBranch', 'Branch Name', p.branchName) +
    partyField('pUpi', 'UPI ID', p.upiId) +
    '</div><div class="grid g3 form-gap">' +
    partySelect('pStatus', 'Party Status', PARTY_STATUSES, p.status) +
    partyField('pSourceRef', 'Source Reference', p.sourceReference, { placeholder: 'Excel file / project / register' }) +
    '<div class="field"><label for="pNotes">Notes</label><textarea id="pNotes" rows="2">' + esc(p.notes) + '</textarea></div>' +
    '</div><div class="file-box"><label for="pProof" class="lbl">Optional Bank Proof / Cancelled Cheque</label>' +
    '<input id="pProof" type="file" accept=".pdf,.png,.jpg,.jpeg">' +
    (proof ? '<div class="file-links">' + partyButton('Open proof', 'partyOpenProof', stored.id, 'ghost') +
      partyButton('Remove proof', 'partyRemoveProof', stored.id, 'danger') + '</div>' : '') +
    '</div><div class="notice warn">Saving or changing Account Holder, Account Number, IFSC, Bank or Mobile automatically blocks payment and requires a fresh manual match and Final Submit.</div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
    (stored ? partyButton('Manual Verify', 'partyVerifyFromEdit', stored.id, 'outline') : '') +
    '<button type="button" class="btn primary" data-act="partySave">Save Draft</button></div>';
  modal(stored ? 'Edit Party Details' : 'Add Party Details', html, true);
}

function partyBody(id, stored) {
  var keep = stored || {};
  return {
    id: id,
    code: val('pCode'), partyType: val('pType'), name: val('pName'), contactPerson: val('pContact'),
    mobile: val('pMobile'), alternateMobile: val('pAltMobile'), email: val('pEmail'),
    location: val('pLocation'), village: val('pVillage'), postOffice: val('pPostOffice'),
    policeStation: val('pPoliceStation'), district: val('pDistrict'), state: val('pState'), pin: val('pPin'),
    accountHolderName: val('pHolder'), accountNumber: val('pAccount'), ifsc: val('pIfsc'), bankName: val('pBank'),
    branchName: val('pBranch'), upiId: val('pUpi'), pan: val('pPan'), gstin: val('pGstin'),
    verification: '', status: val('pStatus'),
    // The dialog does not show the register link, so it sends back what is stored.
    sourceRegisterId: Number(keep.sourceRegisterId) || 0, sourcePage: Number(keep.sourcePage) || 0,
    sourceReference: val('pSourceRef'), bankProof: '',
    importedAccountHolderName: '', importedAccountNumber: '', importedIfsc: '', importedBankName: '',
    importedBranchName: '', importedMobile: '', importedLocation: '', importSource: '',
    manualAccountHolderName: '', manualAccountNumber: '', manualIfsc: '', manualBankName: '', manualBranchName: '',
    manualMobile: '', manualLocation: '',
    verificationResult: '', verificationNotes: '', verifiedBy: '', verifiedAt: '',
    finalSubmitted: false, paymentAllowed: false,
    notes: val('pNotes'), createdAt: '', updatedAt: ''
  };
}

async function saveParty(button) {
  var layer = topModal();
  var name = val('pName');
  if (!name) { toast('Party name is required', 'error'); return; }
  var id = Number(val('pId')) || 0;
  var body = partyBody(id, id ? partyById(id) : null);
  await busyButton(button, async function () {
    try {
      await api('/api/save/parties', { method: 'POST', body: body });
      await refreshSilent();
      var saved = id ? partyById(id) : null;
      if (!id) {
        var want = name.toLowerCase();
        partyList().forEach(function (p) {
          if (plainText(p.name).toLowerCase() === want && (!saved || Number(p.id) > Number(saved.id))) saved = p;
        });
      }
      // A retry after a failed upload then updates this party instead of adding another.
      var idField = elById('pId');
      if (saved && idField) idField.value = String(saved.id);
      var file = elById('pProof');
      if (saved && file && file.files && file.files.length) await uploadAttachment('parties', saved.id);
      if (layer && layer.isConnected) { if (topModal() === layer) closeModal(); else layer.remove(); }
      await refreshSilent();
      renderPage();
      toast('Party draft saved. Manual bank verification is required.');
    } catch (e) {
      toast(e.message, 'error');
    }
  });
}

async function removePartyBankProof(id) {
  if (!window.confirm(trText('Remove this bank proof file? Party details will remain.'))) return;
  try {
    await api('/api/party-bank-proof-delete/' + encodeURIComponent(id), { method: 'DELETE' });
    closeModal();
    await refreshSilent();
    renderPage();
    toast('Bank proof removed');
  } catch (e) {
    toast(e.message, 'error');
  }
}

/* ------------------------------------------------------------ view dialog */

function partyView(id) {
  var p = partyById(id);
  if (!p) return;
  var bank = [plainText(p.bankName), plainText(p.branchName)].filter(Boolean).join(' - ');
  var row = function (label, value) {
    return '<dt>' + esc(label) + '</dt><dd>' + esc(plainText(value) || '—') + '</dd>';
  };
  var html = '<div class="party-view-head"><div><h3>' + esc(p.name) + '</h3><div class="muted">' +
    esc(plainText(p.code) + ' • ' + plainText(p.partyType)) + '</div></div>' + partyPayBadge(p) + '</div>' +
    '<div class="stats">' +
    statBox('Mobile', plainText(p.mobile) || '—', '') +
    statBox('Location', plainText(p.location) || plainText(p.village) || '—', '') +
    statBox('Verification', plainText(p.verification) || 'Pending', '') +
    '</div><h4 class="form-section">Final Bank Details</h4><dl class="summary">' +
    row('Account Holder', p.accountHolderName) + row('Account Number', p.accountNumber) + row('IFSC', p.ifsc) +
    row('Bank / Branch', bank) + '</dl>' +
    '<div class="notice ' + (p.paymentAllowed ? 'success' : 'error') + '"><b>Payment Control:</b> ' +
    (p.paymentAllowed ? 'Payment is allowed only to this final-submitted account.'
      : 'PAYMENT BLOCKED — complete manual match and Final Submit.') +
    (p.verificationResult ? '<div>' + esc(p.verificationResult) + '</div>' : '') + '</div>' +
    (plainText(p.bankProof) ? '<p>' + partyButton('Open Bank Proof', 'partyOpenProof', p.id, 'outline') + '</p>' : '') +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Close</button>' +
    (partyCanEdit() ? partyButton('Manual Verify', 'partyVerifyFromEdit', p.id, 'outline') +
      partyButton('Edit Draft', 'partyEditFromView', p.id, 'primary') : '') + '</div>';
  modal('Party Details', html, true);
}

/* ---------------------------------------------------- verification dialog */

function partyVerifyModal(id) {
  var p = partyById(id);
  if (!p) return;
  var shown = function (label, value) {
    return '<dt>' + esc(label) + '</dt><dd>' + esc(plainText(value) || '—') + '</dd>';
  };
  var verified = plainText(p.verifiedBy) || '—';
  if (p.verifiedAt) verified += ' ' + dateFmt(p.verifiedAt);
  var html = '<div class="party-view-head"><div><h3>' + esc(p.name) + '</h3><div class="muted">' +
    esc(plainText(p.code) + ' • Source: ' + (plainText(p.importSource) || 'Manual entry')) + '</div></div>' +
    partyPayBadge(p) + '</div>' +
    '<div class="notice warn"><b>Do not copy-paste from the imported column.</b> Re-enter details from cancelled cheque, passbook, bank confirmation or direct party confirmation. Payment stays blocked until Final Submit.</div>' +
    (partyIsBlacklisted(p) ? '<div class="notice error party-blacklisted"><b>Blacklisted party:</b> payment cannot be allowed. Details may be compared, but Final Submit is refused.</div>' : '') +
    // The values under check stay hidden and the re-entry starts empty, so
    // the person types them from the source document, not from the screen.
    '<div class="grid g2 verify-cols"><div class="panel"><h3>Imported / CSV Details</h3><dl class="summary">' +
    shown('Account No.', partyLastFour(partyImported(p, 'importedAccountNumber', 'accountNumber'))) +
    shown('Source', plainText(p.importSource) || 'Manual entry') +
    '</dl><div class="muted">The other imported values are not shown: re-enter them from the cheque, passbook or bank confirmation.</div></div>' +
    '<div class="panel"><h3>Independent Manual Re-entry</h3><div class="grid g2">' +
    partyField('vHolder', 'Account Holder Name', '', { required: true, noFill: true }) +
    partyField('vAccount', 'Account Number', '', { required: true, noFill: true }) +
    partyField('vIfsc', 'IFSC Code', '', { required: true, noFill: true }) +
    partyField('vBank', 'Bank Name', '', { noFill: true }) +
    partyField('vBranch', 'Branch Name', '', { noFill: true }) +
    partyField('vMobile', 'Mobile Number', '', { numeric: true, noFill: true }) +
    partyField('vLocation', 'Location', '', { noFill: true }) +
    '</div></div></div>' +
    '<div class="field form-gap"><label for="vNotes">Verification Notes / Confirmation Source</label>' +
    '<textarea id="vNotes" rows="2" placeholder="Example: Confirmed from cancelled cheque dated ..., called party on ...">' +
    esc(p.verificationNotes) + '</textarea></div>' +
    '<div class="notice info"><b>Current result:</b> ' + esc(plainText(p.verificationResult) || 'Not compared yet') +
    '<div><b>Verified By:</b> ' + esc(verified) + '</div></div>' +
    '<label class="check-line"><input type="checkbox" id="vConfirm"> I independently checked the party/account details and accept responsibility for Final Submit.</label>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
    '<button type="button" class="btn outline" data-act="partyCompare" data-id="' + esc(p.id) + '">Compare &amp; Save</button>' +
    '<button type="button" class="btn green" data-act="partyFinalSubmit" data-id="' + esc(p.id) + '"' +
    (partyIsBlacklisted(p) ? ' disabled' : '') + '>Final Submit Verified</button></div>';
  modal('Manual Bank Verification & Final Submit', html, true);
}

async function submitPartyVerification(id, finalSubmit) {
  var body = {
    manualAccountHolderName: val('vHolder'), manualAccountNumber: val('vAccount'), manualIfsc: val('vIfsc'),
    manualBankName: val('vBank'), manualBranchName: val('vBranch'), manualMobile: val('vMobile'),
    manualLocation: val('vLocation'), notes: val('vNotes'), finalSubmit: !!finalSubmit, confirmed: checked('vConfirm')
  };
  if (!body.manualAccountHolderName || !body.manualAccountNumber || !body.manualIfsc) {
    toast('Account Holder, Account Number and IFSC are required', 'error');
    return;
  }
  if (finalSubmit && !body.confirmed) {
    toast('Tick the independent verification confirmation before Final Submit', 'error');
    return;
  }
  try {
    var reply = await api('/api/party-verify/' + encodeURIComponent(id), { method: 'POST', body: body });
    closeModal();
    await refreshSilent();
    renderPage();
    if (reply && reply.paymentAllowed) toast('Final verification completed. Payment allowed.', 'success');
    else if (reply && reply.mandatoryMatched) toast('Details matched. Final Submit still pending.', 'info');
    else toast('Mismatch found. Payment remains blocked.', 'info');
  } catch (e) {
    toast(e.message, 'error');
  }
}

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

/* -------------------------------------------------------------- registers */

function partySource(id) {
  return byId(state.data && state.data.partySources, id);
}

async function deletePartySource(id) {
  var s = partySource(id);
  var title = s && plainText(s.title) ? plainText(s.title) : 'this register';
  if (!window.confirm(trText('Delete PDF') + ' "' + title + '"?\n\n' +
      trText('Party records will remain. Only PDF and source-page links will be removed.'))) return;
  try {
    var r = await api('/api/party-source-delete/' + encodeURIComponent(id), { method: 'DELETE' });
    await refreshSilent();
    renderPage();
    toast('PDF deleted; ' + ((r && r.unlinked) || 0) + ' party link(s) removed');
  } catch (e) {
    toast(e.message, 'error');
  }
}

/* ---------------------------------------------------------------- actions */

function partyActionId(b) {
  return Number(b.getAttribute('data-id')) || 0;
}

registerActions({
  partyTab: function (b) { partyTab = b.getAttribute('data-tab') === 'verify' ? 'verify' : 'list'; renderPage(); },
  partyExport: function () { return downloadExport('parties'); },
  partyImport: function () { partyCSVModal(); },
  partyImportRun: function (b) { return importPartyCSV(b); },
  partyAdd: function () { partyModal(0); },
  partyEdit: function (b) { partyModal(partyActionId(b)); },
  partyEditFromView: function (b) { closeModal(); partyModal(partyActionId(b)); },
  partySave: function (b) { return saveParty(b); },
  partyView: function (b) { partyView(partyActionId(b)); },
  partyVerify: function (b) { partyVerifyModal(partyActionId(b)); },
  partyVerifyFromEdit: function (b) { closeModal(); partyVerifyModal(partyActionId(b)); },
  partyCompare: function (b) { return submitPartyVerification(partyActionId(b), false); },
  partyFinalSubmit: function (b) { return submitPartyVerification(partyActionId(b), true); },
  partyDelete: function (b) { return del('parties', partyActionId(b)); },
  partyOpenProof: function (b) {
    var p = partyById(partyActionId(b));
    if (p && p.bankProof) return openSecure('/api/attachment/' + encodeURIComponent(p.bankProof));
    return undefined;
  },
  partyRemoveProof: function (b) { return removePartyBankProof(partyActionId(b)); },
  partyOpenPdf: function (b) {
    var s = partySource(partyActionId(b));
    if (s) return openSecure('/api/party-source/' + encodeURIComponent(plainText(s.attachment)));
    return undefined;
  },
  partyDeletePdf: function (b) { return deletePartySource(partyActionId(b)); }
});
